// The pairing question's logic: one question at a time, shown after the
// server's report, answered once, and never answered for a phone that left.

#include <gtest/gtest.h>

#include <vector>

#include "varelo/app/PairingPrompter.h"
#include "varelo/base/ManualExecutor.h"
#include "varelo/testing/AppTesting.h"

namespace varelo {
namespace {

using Request = test::RecordedRequest;

struct RecordingView final : PairingPromptView {
    void showPairingPrompt(const std::shared_ptr<PairingPrompt>& prompt) override {
        shown.push_back(prompt);
    }
    void pairingPromptCancelled(const std::shared_ptr<PairingPrompt>& prompt) override {
        cancelled.push_back(prompt);
    }
    std::vector<std::shared_ptr<PairingPrompt>> shown;
    std::vector<std::shared_ptr<PairingPrompt>> cancelled;
};

class PairingPrompterTest : public ::testing::Test {
protected:
    void SetUp() override { prompter->setView(view); }

    ManualExecutor main;
    std::shared_ptr<PairingPrompter> prompter = PairingPrompter::create(main);
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
};

TEST_F(PairingPrompterTest, TheQuestionOpensAfterTheReportAndTheFirstAnswerCounts) {
    for (const PairingAnswer choice : {PairingAnswer::allow, PairingAnswer::deny}) {
        Request ana("Ana");
        const auto shownBefore = view->shown.size();
        prompter->requested(ana.request);
        EXPECT_EQ(view->shown.size(), shownBefore) << "not while the server's report runs";
        ASSERT_TRUE(prompter->current());
        main.runPending();
        ASSERT_EQ(view->shown.back(), prompter->current());
        EXPECT_EQ(view->shown.back()->groupedCode(), "042 917") << "leading zero kept";

        view->shown.back()->answer(choice);
        view->shown.back()->answer(PairingAnswer::allow);
        EXPECT_EQ(ana.answers, std::vector{choice});
        EXPECT_FALSE(prompter->current());
    }
}

TEST_F(PairingPrompterTest, ASecondRequestIsRefusedAtOnceAndTheFirstStays) {
    Request ana("Ana"), ben("Ben");
    prompter->requested(ana.request);
    main.runPending();
    prompter->requested(ben.request);
    EXPECT_EQ(ben.answers, std::vector{PairingAnswer::deny});
    main.runPending();
    ASSERT_EQ(view->shown.size(), 1u);
    EXPECT_EQ(prompter->current()->deviceName(), "Ana");

    prompter->cancelled(ben.request);
    EXPECT_TRUE(view->cancelled.empty()) << "Ben's request was never the one asked";
    view->shown[0]->answer(PairingAnswer::allow);
    EXPECT_EQ(ana.answers, std::vector{PairingAnswer::allow});
}

TEST_F(PairingPrompterTest, APhoneThatLeavesEndsItsQuestionAndItsAnswerIsDiscarded) {
    Request ana("Ana");
    prompter->requested(ana.request);
    main.runPending();
    prompter->cancelled(ana.request);
    ASSERT_EQ(view->cancelled.size(), 1u);
    EXPECT_TRUE(view->cancelled[0]->cancelled());
    EXPECT_FALSE(prompter->current());

    view->shown[0]->answer(PairingAnswer::allow);
    EXPECT_TRUE(ana.answers.empty());

    Request ben("Ben");
    prompter->requested(ben.request);
    main.runPending();
    EXPECT_EQ(view->shown.size(), 2u) << "the next phone is asked";
}

TEST_F(PairingPrompterTest, ARequestGoneBeforeItsQuestionOpenedIsNeverAsked) {
    Request ana("Ana");
    prompter->requested(ana.request);
    prompter->cancelled(ana.request);
    main.runPending();
    EXPECT_TRUE(view->shown.empty());
    EXPECT_TRUE(view->cancelled.empty());
    EXPECT_TRUE(ana.answers.empty());
    EXPECT_FALSE(prompter->current()) << "it does not block the next phone";
}

TEST_F(PairingPrompterTest, WithoutAFrontEndTheRequestIsDenied) {
    view.reset();
    Request ana("Ana");
    prompter->requested(ana.request);
    main.runPending();
    EXPECT_EQ(ana.answers, std::vector{PairingAnswer::deny});
    EXPECT_FALSE(prompter->current());
}

}  // namespace
}  // namespace varelo
