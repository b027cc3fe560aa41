/*
 * Checks that a burst of screen change signals reaches the observer as one call, made later on an
 * executor. Time moves only when a test advances the executor, so the 100 ms wait is exact and
 * costs nothing. The fixture owns both the notifier and the observer, which lets tests drop either
 * while a report is pending. The last test checks the fake display service's reporting in the same
 * way.
 */
#include <gtest/gtest.h>

#include "varelo/base/ManualExecutor.h"
#include "varelo/platform/ScreenChangeNotifier.h"
#include "varelo/testing/FakeDisplayService.h"

namespace varelo {
namespace {

using std::chrono::milliseconds;

struct CountingObserver : ScreenChangeObserver {
    void screensChanged() override { ++calls; }
    int calls = 0;
};

class ScreenChangeNotifierTest : public ::testing::Test {
protected:
    ManualExecutor executor;
    // The test's pointer is meant to be the only owner, so that resetting it destroys the
    // observer.
    std::shared_ptr<CountingObserver> observer = std::make_shared<CountingObserver>();
    std::shared_ptr<ScreenChangeNotifier> notifier =
        ScreenChangeNotifier::create(executor, milliseconds(100));

    void SetUp() override { notifier->setObserver(observer); }
};

TEST_F(ScreenChangeNotifierTest, ABurstOfChangesIsReportedOnceAfterItSettles) {
    notifier->signal();
    executor.advance(milliseconds(60));
    notifier->signal();
    notifier->signal();
    EXPECT_EQ(observer->calls, 0);
    // 60 + 40 = 100 ms since the first signal: the wait runs from there, and the signals at 60 ms
    // neither extend it nor add a report.
    executor.advance(milliseconds(40));
    EXPECT_EQ(observer->calls, 1);
    executor.advance(milliseconds(500));
    EXPECT_EQ(observer->calls, 1);

    // A change after the report is a report of its own.
    notifier->signal();
    executor.advance(milliseconds(100));
    EXPECT_EQ(observer->calls, 2);
}

TEST_F(ScreenChangeNotifierTest, AChangeWhileTheObserverReadsIsNotLost) {
    struct Rereading : ScreenChangeObserver {
        void screensChanged() override {
            if (++calls == 1) {
                // Signalled from inside the report, so the notifier must already count the first
                // burst as over, or this one would be swallowed.
                notifier->signal();  // the screens change again as we read them
            }
        }
        std::shared_ptr<ScreenChangeNotifier> notifier;
        int calls = 0;
    };
    auto rereading = std::make_shared<Rereading>();
    rereading->notifier = notifier;
    notifier->setObserver(rereading);
    notifier->signal();
    executor.advance(milliseconds(100));
    executor.advance(milliseconds(100));
    EXPECT_EQ(rereading->calls, 2);
    rereading->notifier.reset();
}

TEST_F(ScreenChangeNotifierTest, NothingReachesAnObserverOrANotifierThatIsGone) {
    notifier->signal();
    // Shows whether the pending report keeps the observer alive, without doing so itself.
    std::weak_ptr<CountingObserver> watched = observer;
    observer.reset();
    executor.advance(milliseconds(100));
    EXPECT_TRUE(watched.expired());

    auto second = std::make_shared<CountingObserver>();
    notifier->setObserver(second);
    notifier->signal();
    // Drops the fixture's hold on the notifier while its report still waits on the executor;
    // running that must do nothing.
    notifier.reset();
    executor.advance(milliseconds(100));
    EXPECT_EQ(second->calls, 0);
}

TEST(FakeDisplayService, NewDisplaysAreReportedAsAScreenChange) {
    ManualExecutor executor;
    const DisplayDescription laptop{7, "Built-in Display", {0, 0, 1512, 982}, true, true};
    const DisplayDescription projector{9, "EPSON PJ", {1512, 0, 1920, 1080}, false, false};
    FakeDisplayService service(executor, {laptop});
    auto observer = std::make_shared<CountingObserver>();
    service.setObserver(observer);

    service.setDisplays({laptop, projector});
    EXPECT_EQ(observer->calls, 0) << "reported on the executor, not inside the call";
    // Runs what is already due, without moving the time on.
    executor.runPending();
    EXPECT_EQ(observer->calls, 1);
    EXPECT_EQ(service.displays(), (std::vector{laptop, projector}));
}

}  // namespace
}  // namespace varelo
