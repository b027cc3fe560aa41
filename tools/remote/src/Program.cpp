#include "Program.h"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <asio/signal_set.hpp>

#include "HostFinder.h"
#include "HostSecrets.h"
#include "HostSession.h"
#include "KeysCommand.h"
#include "KnownHosts.h"
#include "LinesCommand.h"
#include "MessageText.h"
#include "OneShotCommand.h"
#include "PairCommand.h"
#include "PhoneIdentity.h"
#include "QuietLogs.h"
#include "WatchCommand.h"

namespace varelo::remote {
namespace {

constexpr std::string_view kServiceType = "_varelo._tcp";
// How long a command looks for its host on the network.
constexpr auto kFindLimit = std::chrono::seconds(3);

Discovery networkDiscovery(Duration limit, Verbosity verbosity) {
    return [limit, verbosity] {
        const QuietLogs quiet(verbosity);
        return ServiceBrowser::discover(std::string(kServiceType), limit);
    };
}

// Ctrl-C, a terminal closing, or a request to stop: the command decides
// what that means. A suspension (Ctrl-Z) gives the terminal back first.
class Signals {
public:
    Signals(Run& run, std::function<void()> interrupted, std::function<void()> resumed = {})
        : interrupts_(run.loop.context(), SIGINT, SIGTERM, SIGHUP),
          suspend_(run.loop.context()),
          interrupted_(std::move(interrupted)),
          resumed_(std::move(resumed)) {
        waitForInterrupt();
        if (resumed_) {
            suspend_.add(SIGTSTP);
            waitForSuspend();
        }
    }

    std::function<void()> beforeSuspend;

private:
    void waitForInterrupt() {
        interrupts_.async_wait([this](const asio::error_code& error, int) {
            if (!error) {
                interrupted_();
                waitForInterrupt();
            }
        });
    }
    void waitForSuspend() {
        suspend_.async_wait([this](const asio::error_code& error, int) {
            if (error) {
                return;
            }
            if (beforeSuspend) {
                beforeSuspend();
            }
            ::kill(::getpid(), SIGSTOP);
            resumed_();
            waitForSuspend();
        });
    }

    asio::signal_set interrupts_;
    asio::signal_set suspend_;
    std::function<void()> interrupted_;
    std::function<void()> resumed_;
};

int runDiscover(const Invocation& invocation, const Command::Discover& discover) {
    Console console;
    const auto found = networkDiscovery(discover.timeout, invocation.verbosity)();
    if (!found) {
        console.error(found.error());
        return exitFailure;
    }
    if (found->empty()) {
        console.print("No Varelo host found on the network.");
        return exitOk;
    }
    const auto known = KnownHosts::load(KnownHosts::defaultPath());
    struct Row {
        std::string name, address, port, id, paired;
    };
    std::vector<Row> rows{{"NAME", "ADDRESS", "PORT", "ID", ""}};
    for (const auto& service : *found) {
        const auto id = service.txt.find("id");
        const std::string hostID = id == service.txt.end() ? "" : id->second;
        const bool paired = known && !hostID.empty() && known->withID(hostID);
        rows.push_back({printable(service.instance.name), service.address,
                        std::to_string(service.port), printable(hostID), paired ? "paired" : ""});
    }
    std::size_t name = 0, address = 0, port = 0, id = 0;
    for (const auto& row : rows) {
        name = std::max(name, row.name.size());
        address = std::max(address, row.address.size());
        port = std::max(port, row.port.size());
        id = std::max(id, row.id.size());
    }
    for (const auto& row : rows) {
        std::string line =
            fmt::format("{:<{}}  {:<{}}  {:<{}}  {:<{}}  {}", row.name, name, row.address, address,
                        row.port, port, row.id, id, row.paired);
        line.erase(line.find_last_not_of(' ') + 1);
        console.print(line);
    }
    return exitOk;
}

int runPair(const Invocation& invocation, const Command::Pair& pair) {
    Run run;
    const auto target =
        chooseHostToPair(pair.host, networkDiscovery(kFindLimit, invocation.verbosity));
    if (!target) {
        run.console.error(target.error());
        return exitFailure;
    }
    const auto identity =
        PhoneIdentity::loadOrCreate(PhoneIdentity::defaultPath(), PhoneIdentity::computerName());
    if (!identity) {
        run.console.error(identity.error());
        return exitFailure;
    }
    auto secrets = HostSecrets::open(invocation.verbosity);
    auto command =
        std::make_shared<PairCommand>(run, *target, *identity, secrets, KnownHosts::defaultPath(),
                                      InputReader::create(run.loop.context()));
    Signals signals(run, [&] { command->interrupted(); });
    command->start();
    run.loop.run();
    return run.exitStatus;
}

// Every other command: find the paired host, resume, hand over to the command.
int runWithHost(const Invocation& invocation) {
    Run run;
    const auto knownFile = KnownHosts::defaultPath();
    const auto known = KnownHosts::load(knownFile);
    if (!known) {
        run.console.error(known.error());
        return exitFailure;
    }
    if (known->empty()) {
        run.console.error(
            "not paired with any host; run varelo-remote pair HOST (varelo-remote discover "
            "lists the hosts nearby)");
        return exitFailure;
    }
    const auto identity =
        PhoneIdentity::loadOrCreate(PhoneIdentity::defaultPath(), PhoneIdentity::computerName());
    if (!identity) {
        run.console.error(identity.error());
        return exitFailure;
    }
    const auto target = choosePairedHost(*known, invocation.host,
                                         networkDiscovery(kFindLimit, invocation.verbosity));
    if (!target) {
        run.console.error(target.error());
        return exitFailure;
    }
    auto secrets = HostSecrets::open(invocation.verbosity);
    const auto secret = secrets.read(target->host.hostID);
    if (!secret) {
        run.console.error(secret.error());
        return exitFailure;
    }
    if (!*secret) {
        run.console.error("no secret is kept for " + printable(target->host.name) +
                          "; run varelo-remote pair again");
        return exitFailure;
    }

    std::optional<RawTerminal> terminal;
    std::shared_ptr<InputReader> input;
    std::shared_ptr<HostCommand> command;
    std::shared_ptr<KeysCommand> keys;
    if (std::holds_alternative<Command::Interactive>(invocation.command)) {
        input = InputReader::create(run.loop.context());
        if (::isatty(STDIN_FILENO)) {
            // Output that nobody reads any more (a closed pipe) must not end
            // the program before it gives the terminal back.
            ::signal(SIGPIPE, SIG_IGN);
            terminal.emplace(STDIN_FILENO);
            keys = std::make_shared<KeysCommand>(run, input, *terminal);
            command = keys;
        } else {
            command = std::make_shared<LinesCommand>(run, input);
        }
    } else if (std::holds_alternative<Command::Watch>(invocation.command)) {
        command = std::make_shared<WatchCommand>(run);
    } else {
        command = std::make_shared<OneShotCommand>(
            run, invocation.command,
            HoldInput(InputReader::create(run.loop.context()), ::isatty(STDIN_FILENO) == 1));
    }

    // The host answered here: remember where, for next time.
    auto reached = [knownFile, previous = target->host,
                    first = known->hosts().front().hostID](const KnownHost& at) {
        if (at != previous || first != at.hostID) {
            (void)KnownHosts::remember(knownFile, at);
        }
    };
    const auto session = HostSession::create(
        run, *target, {identity->deviceID, identity->deviceName}, **secret, std::move(reached));

    const std::weak_ptr<HostCommand> weak = command;
    Signals signals(
        run,
        [weak] {
            if (const auto c = weak.lock()) {
                c->interrupted();
            }
        },
        keys ? std::function<void()>([keys] { keys->resumed(); }) : std::function<void()>());
    if (terminal) {
        signals.beforeSuspend = [&terminal] { terminal->restore(); };
    }
    session->start(command);
    run.loop.run();
    return run.exitStatus;
}

}  // namespace

int run(const Invocation& invocation) {
    return std::visit(
        [&](const auto& command) {
            using C = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<C, Command::Discover>) {
                return runDiscover(invocation, command);
            } else if constexpr (std::is_same_v<C, Command::Pair>) {
                return runPair(invocation, command);
            } else {
                return runWithHost(invocation);
            }
        },
        invocation.command);
}

}  // namespace varelo::remote
