#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "varelo/base/IoExecutor.h"

using namespace std::chrono_literals;

namespace varelo {
namespace {

TEST(SerialExecutor, RunsTasksInOrderOnItsOwnNamedThread) {
    SerialExecutor executor("varelo.test");
    std::vector<int> order;
    std::promise<std::string> threadName;
    for (int i = 0; i < 100; ++i) {
        executor.post([&order, i] { order.push_back(i); });
    }
    executor.post([&] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_TRUE(executor.runningHere());
        threadName.set_value(name);
    });
    EXPECT_EQ(threadName.get_future().get(), "varelo.test");
    EXPECT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_FALSE(executor.runningHere());
}

TEST(SerialExecutor, CancelledDelayedTaskDoesNotRun) {
    SerialExecutor executor("varelo.test");
    std::promise<void> done;
    bool cancelledRan = false;
    // Cancelling on the executor's thread before the delay passes.
    executor.post([&] {
        TimerHandle handle = executor.postAfter(20ms, [&] { cancelledRan = true; });
        handle.cancel();
        executor.postAfter(40ms, [&] { done.set_value(); });
    });
    done.get_future().get();
    EXPECT_FALSE(cancelledRan);
}

TEST(SerialExecutor, DestroyingItDropsTasksNotYetRun) {
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    {
        SerialExecutor executor("varelo.test");
        executor.postAfter(1h, [owned = std::move(owned)] {});
    }
    EXPECT_TRUE(watch.expired());
}

TEST(SerialExecutor, ATaskMayDropTheLastReferenceToItsOwnExecutor) {
    // A capture stream's task holding the last share of the stream, and so of
    // the stream's executor: the task finishes, the tasks not yet run are
    // dropped, and nothing waits for itself.
    auto executor = std::make_shared<SerialExecutor>("varelo.test");
    std::promise<void> droppedFreed;
    std::shared_ptr<int> dropped(new int(0), [&droppedFreed](int* value) {
        delete value;
        droppedFreed.set_value();
    });
    executor->postAfter(1h, [dropped = std::move(dropped)] {});
    std::promise<void> ours;  // the test's own share is gone
    std::promise<bool> finished;
    executor->post([oursGone = ours.get_future().share(), &finished, held = executor]() mutable {
        oursGone.wait();
        held.reset();
        finished.set_value(true);
    });
    executor.reset();
    ours.set_value();
    EXPECT_TRUE(finished.get_future().get());
    EXPECT_EQ(droppedFreed.get_future().wait_for(10s), std::future_status::ready);
}

TEST(MainLoopExecutor, RunsOnTheCallingThreadUntilQuit) {
    MainLoopExecutor executor;
    int runs = 0;
    executor.post([&] { ++runs; });
    executor.postAfter(1ms, [&] {
        ++runs;
        executor.quit();
    });
    executor.run();
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace varelo

namespace varelo {
namespace {

TEST(SerialExecutor, CancellingADelayedTaskFreesItAtOnce) {
    SerialExecutor executor("varelo.test");
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    std::promise<TimerHandle> posted;
    executor.post([&] { posted.set_value(executor.postAfter(1h, [owned = std::move(owned)] {})); });
    TimerHandle handle = posted.get_future().get();
    handle.cancel();
    std::promise<void> drained;
    executor.post([&] { drained.set_value(); });
    drained.get_future().get();
    std::promise<void> again;  // the cancellation itself is posted; let it run
    executor.post([&] { again.set_value(); });
    again.get_future().get();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace varelo
