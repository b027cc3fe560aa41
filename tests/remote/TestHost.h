#pragma once

// The real RemoteServer on its production threads (its queue a
// SerialExecutor running the sockets, reports on a second one, the pairing
// store's keychain calls on a third), with a delegate that plays the
// application: it records the secrets of paired phones, greets each connected phone with a welcome and a status, records
// what they send, and leaves each pairing request to the test. With
// Advertising::avahi it announces itself through the real Avahi advertiser
// (inside tests/env/with-avahi); otherwise through one that reports
// success at once.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "varelo/base/IoExecutor.h"
#include "varelo/link/PairingRequest.h"
#include "varelo/link/PairingStore.h"
#include "varelo/link/RemotePeer.h"
#include "varelo/link/RemoteServer.h"
#include "varelo/link/RemoteServerDelegate.h"
#include "varelo/testing/MemoryKeychain.h"

namespace varelo::test {

class TestHost {
public:
    enum class Advertising { immediate, avahi };

    static constexpr const char* hostID = "7A0C5E11-0000-4000-8000-00000000BEEF";
    static constexpr const char* hostName = "Stage Laptop";

    explicit TestHost(Advertising advertising = Advertising::immediate,
                      std::optional<std::uint16_t> port = std::nullopt);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Once the server advertises: its port, and "127.0.0.1:port".
    std::uint16_t port();
    std::string address();

    // What each connected phone gets first.
    HostInfo info;
    PresentationStatus status;

    void setAllowsPairing(bool allow);
    // Knows these phones as paired: a host that starts again keeps them.
    void keepPairings(const std::map<std::string, SecretKey>& secrets);
    // The host's user answers every pairing request at once this way (none:
    // each request waits for the test, in record().requests).
    void answerPairings(std::optional<PairingAnswer> answer);
    // The application's answer to each client message, on the main thread.
    void onMessage(std::function<void(const ClientMessage&, const RemotePeer&)> handler);

    // Waits (10 s at most) until the condition holds on what was recorded.
    struct Record {
        std::vector<std::shared_ptr<PairingRequest>> requests;
        std::map<std::string, SecretKey> secrets;  // device identifier -> secret
        std::map<std::string, std::string> names;  // device identifier -> name
        std::vector<std::string> received;         // messages as JSON, in order
        int connected = 0;
        int disconnected = 0;
    };
    [[nodiscard]] bool waitFor(const std::function<bool(const Record&)>& condition);
    Record record();

    // Sends to every connected phone, as the application does.
    void sendToAll(const ServerMessage& message);
    // Forgets a paired phone, as removing it in the menu does.
    void forget(const std::string& deviceID);
    // Closes a phone's connections, as the menu's Disconnect does.
    void disconnect(const std::string& deviceID);

private:
    class Delegate;

    std::shared_ptr<MemoryKeychain> keychain_ = std::make_shared<MemoryKeychain>();
    SerialExecutor keychainQueue_{"test.keychain"};
    SerialExecutor queue_{"test.server"};
    SerialExecutor main_{"test.main"};
    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<PairingStore> store_;
    std::shared_ptr<RemoteServer> server_;
    std::uint16_t port_ = 0;
};

}  // namespace varelo::test
