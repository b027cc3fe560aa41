#pragma once

// LibreOffice Impress, read and driven over UNO by a helper process of ours
// (varelo-impress-helper), so that none of LibreOffice's libraries loads into
// the host. LibreOffice offers UNO only when its profile turns on the named
// pipe (ooSetupConnectionURL pipe,name=varelo;urp;...), which it opens as
// /tmp/OSL_PIPE_<uid>_<name> whatever TMPDIR says.
//
// The helper is started when Impress is asked something and that socket is
// there, and stopped after a while of no questions. It costs the host at
// most one answer: each request has a time-out; a helper that writes a line
// too long or not a message is killed (logged once) and one that ends or
// stops answering is dropped; either way every request it held fails, and
// the next helper starts only after a back-off of 1, 2, 4 ... 30 seconds,
// which a helper's good answer resets.
//
// The helper's pipes are served on an executor of the bridge's own; every
// answer and change comes on the main executor, whose clock times the
// requests, the back-off and the idle stop.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "varelo/base/Executor.h"
#include "varelo/control/PresentationBridge.h"

namespace varelo {

class HelperProcess;
class SerialExecutor;

class ImpressBridge final : public PresentationBridge,
                            public std::enable_shared_from_this<ImpressBridge> {
public:
    // The longest line taken from the helper: a reading with the most notes
    // the helper sends (64 KiB, each byte escaped at most twice) fits.
    static constexpr std::size_t lineLimit = 256 * 1024;

    struct Environment {
        Executor& main;
        // The helper's program and any arguments of its own; the bridge adds
        // "--pipe NAME".
        std::vector<std::string> helper;
        // The pipe's name: "varelo" unless a test names its own.
        std::string pipeName = "varelo";
        // Where LibreOffice puts its pipe's socket.
        std::string pipeFolder = "/tmp";
        Duration answerLimit = std::chrono::seconds(2);
        Duration idleLimit = std::chrono::minutes(1);
    };

    [[nodiscard]] static std::shared_ptr<ImpressBridge> create(Environment environment);
    ~ImpressBridge() override;
    ImpressBridge(const ImpressBridge&) = delete;
    ImpressBridge& operator=(const ImpressBridge&) = delete;

    [[nodiscard]] bool handles(const RunningApplication& application) const override;
    // Impress, while LibreOffice offers its pipe and no failure holds the
    // next helper back: a pipe a killed LibreOffice left behind is tried
    // again only as the back-off allows.
    [[nodiscard]] std::optional<RunningApplication> reachableApplication() override;
    void read(const RunningApplication& application, ReadingHandler done) override;
    void perform(const RunningApplication& application, Command command,
                 CommandHandler done) override;
    void setOnChanged(std::function<void()> handler) override;

    // The helper's process while one runs.
    [[nodiscard]] std::optional<pid_t> helperProcess() const;
    // The socket LibreOffice opens for the pipe.
    [[nodiscard]] std::string pipePath() const;

private:
    using Handler = std::variant<ReadingHandler, CommandHandler>;
    struct Pending {
        Handler done;
        TimerHandle timeOut;
    };

    explicit ImpressBridge(Environment environment);

    void request(const RunningApplication& application, std::optional<Command> command,
                 Handler done);
    [[nodiscard]] bool ensureHelper();
    [[nodiscard]] bool pipeOffered() const;
    void heard(std::uint64_t generation, const std::string& line);
    void ended(std::uint64_t generation, bool lineTooLong);
    void timedOut(std::int64_t id);
    // Drops the helper: kills it, fails what it held with `error`, and holds
    // the next start back.
    void dropHelper(Error error);
    void checkIdle();
    void answer(Handler done, Error error);

    Environment environment_;
    std::unique_ptr<SerialExecutor> io_;
    std::shared_ptr<HelperProcess> helper_;
    // Which helper an event from the pipes' executor belongs to.
    std::uint64_t generation_ = 0;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, Pending> pending_;
    std::function<void()> onChanged_;
    // The back-off: failures since the last good answer, and the earliest
    // time the next helper may start.
    int failures_ = 0;
    TimePoint notBefore_{};
    TimePoint lastAsked_{};
    TimerHandle idleCheck_;
    bool badLineLogged_ = false;
    // The running helper said LibreOffice has gone, so its end is no news.
    bool saidGone_ = false;
};

}  // namespace varelo
