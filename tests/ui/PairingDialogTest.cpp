// The pairing dialog as the model shows it: the phone's name as plain text,
// the code in two groups of three, Return allows, Don't Allow and Escape
// refuse, and a phone that leaves closes it without an answer.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/UiTesting.h"
#include "varelo/testing/AppTesting.h"
#include "varelo/ui/PairingDialog.h"

namespace varelo::ui {
namespace {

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

    AppHarness harness;
    std::shared_ptr<QtPairingPromptView> view = std::make_shared<QtPairingPromptView>();
    std::vector<PairingAnswer> answers;
};

TEST_F(PairingDialogTest, ShowsTheNameAsPlainTextAndTheCodeInTwoGroups) {
    const auto pairing = request("<i>Ana</i>", "007123");
    PairingDialog* dialog = ask(pairing);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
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
        {"Allow", [](PairingDialog& d) { d.allowButton()->click(); }, PairingAnswer::allow},
        {"Don’t Allow", [](PairingDialog& d) { d.denyButton()->click(); }, PairingAnswer::deny},
        {"Escape", [](PairingDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
         PairingAnswer::deny},
        {"the window's close button", [](PairingDialog& d) { d.close(); }, PairingAnswer::deny},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answers.clear();
        PairingDialog* dialog = ask(request("Ana"));
        ASSERT_TRUE(dialog);
        c.close(*dialog);
        EXPECT_EQ(answers, std::vector{c.expected});
        EXPECT_FALSE(harness.model->pairingPrompt());
        EXPECT_TRUE(processUntil([&] { return view->dialog() == nullptr; }))
            << "the dialog is gone";
    }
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
