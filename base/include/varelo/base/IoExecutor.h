#pragma once

// An executor over an Asio io_context. Sockets and timers that belong to the
// work it runs live on the same context, so they never need a lock.
//
// SerialExecutor runs the context on a thread of its own (the server, the
// monitor, the magnifier); MainLoopExecutor runs it on the thread that calls
// run() (the console front end's main loop).

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "varelo/base/Executor.h"

namespace varelo {

class IoExecutor : public Executor {
public:
    void post(Task task) override;
    TimerHandle postAfter(Duration delay, Task task) override;
    TimePoint now() const override { return Clock::now(); }
    bool runningHere() const override { return context_->get_executor().running_in_this_thread(); }

    asio::io_context& context() { return *context_; }

protected:
    IoExecutor();
    ~IoExecutor() override;

    // Shared with SerialExecutor's thread, which may outlive the executor by
    // the rest of the task that dropped it.
    std::shared_ptr<asio::io_context> context_ = std::make_shared<asio::io_context>(1);
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
};

class SerialExecutor final : public IoExecutor {
public:
    // The name labels the thread (at most 15 characters show in tools).
    explicit SerialExecutor(std::string name);
    // Stops the thread; tasks not yet run are dropped. Safe from one of its
    // own tasks (a task may hold the last reference to what owns it): the
    // thread then finishes that task and ends by itself instead of being
    // joined.
    ~SerialExecutor() override;

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::thread thread_;
};

class MainLoopExecutor final : public IoExecutor {
public:
    MainLoopExecutor() = default;
    MainLoopExecutor(const MainLoopExecutor&) = delete;
    MainLoopExecutor& operator=(const MainLoopExecutor&) = delete;

    // Runs tasks on the calling thread until quit() is called.
    void run();
    // Safe from any thread, including a signal-handling task.
    void quit();
};

}  // namespace varelo
