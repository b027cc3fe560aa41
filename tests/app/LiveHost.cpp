#include "app/LiveHost.h"

#include "varelo/link/ClientHandshake.h"

namespace varelo::test {

using namespace std::chrono_literals;

::testing::AssertionResult LiveHost::start() {
    AppModel& model = harness.start();
    bool kept = false;
    model.store()->save(deviceID, deviceName, secret, harness.main,
                        [&](Result<void, PairingStore::Error> saved) { kept = saved.ok(); });
    harness.runKeychain();
    if (!kept) {
        return ::testing::AssertionFailure() << "the phone's secret was not kept";
    }
    if (!runUntil([&] { return model.server()->port() != 0; })) {
        return ::testing::AssertionFailure() << "the server did not listen";
    }
    return ::testing::AssertionSuccess();
}

std::unique_ptr<TestPhone> LiveHost::dial(const asio::ip::address& address) {
    return std::make_unique<TestPhone>(
        harness.io, asio::ip::tcp::endpoint(address, harness.model->server()->port()),
        ClientHandshake::resume({deviceID, deviceName}, harness.serverHostID, secret),
        harness.serverQueue);
}

bool LiveHost::resume(TestPhone& phone) {
    const std::size_t before = harness.model->connectedPeers().size();
    phone.hello();
    return runUntil([&] { return harness.model->connectedPeers().size() > before; });
}

bool LiveHost::flush(TestPhone& phone) {
    const std::size_t answers = phone.messages.size();
    phone.send(ClientMessage{ClientMessage::Ping{}});
    return runLinkUntil([&] { return phone.messages.size() > answers; });
}

bool LiveHost::runUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    return run(done, limit, Main::runs);
}

bool LiveHost::runLinkUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    return run(done, limit, Main::waits);
}

bool LiveHost::run(const std::function<bool()>& done, std::chrono::seconds limit, Main main) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        harness.io.restart();
        std::size_t ran = harness.io.poll();
        ran += harness.serverQueue.runPending();
        if (main == Main::runs) {
            ran += harness.main.runPending();
        }
        if (ran == 0) {
            harness.io.restart();
            harness.io.run_one_for(1ms);
        }
    }
    return true;
}

}  // namespace varelo::test
