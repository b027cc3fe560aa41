#include "varelo/base/IoExecutor.h"

#include <pthread.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <memory>

namespace varelo {

IoExecutor::IoExecutor() : work_(asio::make_work_guard(*context_)) {}

IoExecutor::~IoExecutor() = default;

void IoExecutor::post(Task task) {
    asio::post(*context_, std::move(task));
}

TimerHandle IoExecutor::postAfter(Duration delay, Task task) {
    auto timer = std::make_shared<asio::steady_timer>(*context_, delay);
    // A cancelled timer is woken on the executor's thread (Asio timers are not
    // thread-safe), so that its task and whatever the task holds are freed now
    // rather than when the delay would have run out.
    std::weak_ptr<asio::steady_timer> weakTimer = timer;
    auto release = [weakTimer] {
        if (auto held = weakTimer.lock()) {
            asio::post(held->get_executor(), [weakTimer] {
                if (auto waiting = weakTimer.lock()) {
                    waiting->cancel();
                }
            });
        }
    };
    auto [handle, guarded] = cancellable(std::move(task), std::move(release));
    timer->async_wait([timer, guarded = std::move(guarded)](const asio::error_code& error) {
        if (!error) {
            guarded();
        }
    });
    return handle;
}

SerialExecutor::SerialExecutor(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([context = context_, threadName = name_.substr(0, 15)] {
        pthread_setname_np(pthread_self(), threadName.c_str());
        context->run();
    });
}

SerialExecutor::~SerialExecutor() {
    work_.reset();
    context_->stop();
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Dropped by one of its own tasks: joining would wait for ourselves.
        // run() returns once that task does; the thread's share of the context
        // keeps it alive until then, and drops the tasks not yet run.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void MainLoopExecutor::run() {
    context_->restart();
    context_->run();
}

void MainLoopExecutor::quit() {
    work_.reset();
    context_->stop();
}

}  // namespace varelo
