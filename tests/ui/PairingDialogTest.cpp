// The pairing dialog as the model shows it: the phone's name as plain text,
// the code in two groups of three, Return allows, Don't Allow and Escape
// refuse, and a phone that leaves closes it without an answer. Its buttons
// stay shut for a moment on the model's manual clock each time it appears
// or moves, and Space never allows. (How it keeps out of a running
// slideshow's way on a real desktop: PairingDialogX11Test.)

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "ui/UiTesting.h"
#include "varelo/testing/AppTesting.h"
#include "varelo/ui/PairingDialog.h"

namespace varelo::ui {
namespace {

using namespace std::chrono_literals;
using test::AppHarness;
using test::processUntil;

class PairingDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.launchedBefore();
        harness.start();
        harness.model->setPairingPromptView(view);
    }

    std::shared_ptr<PairingRequest> request(std::string name, std::string code = "042917") {
        return std::make_shared<PairingRequest>(
            std::move(name), std::move(code),
            [this](PairingAnswer answer) { answers.push_back(answer); });
    }

    // The server's report, then the main executor's turn.
    PairingDialog* ask(const std::shared_ptr<PairingRequest>& pairing) {
        harness.model->pairingRequested(pairing);
        harness.main.runPending();
        return view->dialog();
    }

    // The question asked and its moment waited out.
    PairingDialog* askAndWait(const std::shared_ptr<PairingRequest>& pairing) {
        PairingDialog* dialog = ask(pairing);
        harness.main.advance(AnswerGuard::moment);
        return dialog;
    }

    AppHarness harness;
    std::optional<DisplayBounds> presenter = DisplayBounds{0, 0, 1440, 900};
    std::shared_ptr<QtPairingPromptView> view =
        std::make_shared<QtPairingPromptView>(harness.main, [this] { return presenter; });
    std::vector<PairingAnswer> answers;
};

TEST_F(PairingDialogTest, ShowsTheNameAsPlainTextAndTheCodeInTwoGroups) {
    const auto pairing = request("<i>Ana</i>", "007123");
    PairingDialog* dialog = ask(pairing);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->messageLabel()->text(),
              QString::fromUtf8("Allow “<i>Ana</i>” to control your presentations?"));
    EXPECT_EQ(dialog->codeLabel()->text(), "007 123");
    const QFontMetrics digits(dialog->codeLabel()->font());
    for (const char digit : std::string("123456789")) {
        EXPECT_EQ(digits.horizontalAdvance(QChar(digit)), digits.horizontalAdvance(QChar('0')))
            << "digits of one width, so the groups line up";
    }
    EXPECT_EQ(dialog->allowButton()->text(), "Allow");
    EXPECT_EQ(dialog->denyButton()->text(), QString::fromUtf8("Don’t Allow"));
    EXPECT_TRUE(dialog->allowButton()->isDefault());
    EXPECT_TRUE(answers.empty());
}

TEST_F(PairingDialogTest, EachWayOfClosingGivesOneAnswer) {
    struct Case {
        const char* what;
        std::function<void(PairingDialog&)> close;
        PairingAnswer expected;
    };
    const Case cases[] = {
        {"Return", [](PairingDialog& d) { QTest::keyClick(&d, Qt::Key_Return); },
         PairingAnswer::allow},
        {"Return on a focused Don’t Allow",
         [](PairingDialog& d) { QTest::keyClick(d.denyButton(), Qt::Key_Return); },
         PairingAnswer::deny},
        {"Allow", [](PairingDialog& d) { d.allowButton()->click(); }, PairingAnswer::allow},
        {"Don’t Allow", [](PairingDialog& d) { d.denyButton()->click(); }, PairingAnswer::deny},
        {"Escape", [](PairingDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
         PairingAnswer::deny},
        {"the window's close button", [](PairingDialog& d) { d.close(); }, PairingAnswer::deny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers.clear();
        PairingDialog* dialog = askAndWait(request("Ana"));
        ASSERT_TRUE(dialog);
        c.close(*dialog);
        EXPECT_EQ(answers, std::vector{c.expected});
        EXPECT_FALSE(harness.model->pairingPrompt());
        EXPECT_TRUE(processUntil([&] { return view->dialog() == nullptr; }))
            << "the dialog is gone";
    }
}

// Centred within a pixel: the margins on either side differ by one at most.
bool centred(const QRect& window, const QRect& display) {
    return display.contains(window) &&
           std::abs((window.left() - display.left()) - (display.right() - window.right())) <= 1 &&
           std::abs((window.top() - display.top()) - (display.bottom() - window.bottom())) <= 1;
}

// Every way of answering, tried while the buttons are shut.
void tryEverything(PairingDialog& d) {
    QTest::keyClick(&d, Qt::Key_Return);
    QTest::keyClick(&d, Qt::Key_Enter);
    QTest::keyClick(&d, Qt::Key_Escape);
    QTest::keyClick(&d, Qt::Key_Space);
    QTest::keyClick(&d, Qt::Key_A);
    QTest::mouseClick(d.allowButton(), Qt::LeftButton);
    QTest::mouseClick(d.denyButton(), Qt::LeftButton);
}

TEST_F(PairingDialogTest, TheButtonsTakeNoAnswerForAMomentEachTimeItAppearsOrMoves) {
    PairingDialog* dialog = ask(request("Ana"));
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->answerable());
    EXPECT_FALSE(dialog->allowButton()->isEnabled()) << "greyed, for all to see";
    EXPECT_FALSE(dialog->denyButton()->isEnabled());
    EXPECT_TRUE(centred(dialog->geometry(), QRect(0, 0, 1440, 900)))
        << "centred on the presenter's display";

    tryEverything(*dialog);
    harness.main.advance(AnswerGuard::moment - 1ms);
    tryEverything(*dialog);
    EXPECT_TRUE(answers.empty());
    EXPECT_FALSE(dialog->answerable());

    harness.main.advance(1ms);
    EXPECT_TRUE(dialog->answerable());
    EXPECT_TRUE(dialog->allowButton()->isEnabled());
    EXPECT_TRUE(dialog->denyButton()->isEnabled());
    EXPECT_EQ(dialog->focusWidget(), dialog->allowButton());

    // The presenter's display changes: the dialog goes there, shut again.
    presenter = DisplayBounds{1440, 0, 1920, 1080};
    view->displaysChanged();
    EXPECT_TRUE(centred(dialog->geometry(), QRect(1440, 0, 1920, 1080)));
    EXPECT_FALSE(dialog->answerable());
    tryEverything(*dialog);
    EXPECT_TRUE(answers.empty());
    // The same display reported again moves nothing and shuts nothing.
    harness.main.advance(AnswerGuard::moment);
    view->displaysChanged();
    EXPECT_TRUE(dialog->answerable());

    // Hidden and shown again (brought back): shut again.
    dialog->hide();
    dialog->show();
    EXPECT_FALSE(dialog->answerable());
    harness.main.advance(AnswerGuard::moment);
    QTest::mouseClick(dialog->allowButton(), Qt::LeftButton);
    EXPECT_EQ(answers, std::vector{PairingAnswer::allow});
}

TEST_F(PairingDialogTest, SpaceNeverAllows) {
    PairingDialog* dialog = askAndWait(request("Ana"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->answerable());
    dialog->allowButton()->setFocus();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(dialog->allowButton(), Qt::Key_Space);
        QTest::keyClick(dialog, Qt::Key_Space);
        harness.main.advance(10s);
    }
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(view->dialog(), dialog);
    QTest::keyClick(dialog->allowButton(), Qt::Key_Return);
    EXPECT_EQ(answers, std::vector{PairingAnswer::allow}) << "Return still does";
}

TEST_F(PairingDialogTest, APhoneThatLeavesClosesItsDialogWithoutAnAnswer) {
    const auto ana = request("Ana");
    PairingDialog* dialog = ask(ana);
    ASSERT_TRUE(dialog);

    // A second phone meanwhile is refused; the first dialog stays.
    const auto ben = request("Ben");
    harness.model->pairingRequested(ben);
    EXPECT_EQ(answers, std::vector{PairingAnswer::deny});
    harness.main.runPending();
    EXPECT_EQ(view->dialog(), dialog);

    harness.model->pairingCancelled(ana);
    EXPECT_TRUE(processUntil([&] { return view->dialog() == nullptr; }));
    EXPECT_EQ(answers.size(), 1u) << "Ana got no answer";
    EXPECT_FALSE(harness.model->pairingPrompt());
}

}  // namespace
}  // namespace varelo::ui
