#include "remote/TestHost.h"

#include <asio/post.hpp>
#include <chrono>
#include <future>

#include "varelo/link/PairingStore.h"
#include "varelo/protocol/Json.h"
#include "varelo/testing/MemorySettingsStore.h"

using namespace std::chrono_literals;

namespace varelo::test {
namespace {

// Registers whatever it is asked to at once, on the server's queue.
class InstantAdvertiser final : public ServiceAdvertiser {
public:
    InstantAdvertiser(Executor& executor, std::weak_ptr<ServiceAdvertiserDelegate> delegate)
        : executor_(executor), delegate_(std::move(delegate)) {}
    void advertise(Service service) override {
        executor_.post([delegate = delegate_, name = service.name] {
            if (const auto d = delegate.lock()) {
                d->serviceRegistered(name);
            }
        });
    }
    void stop() override {}

private:
    Executor& executor_;
    std::weak_ptr<ServiceAdvertiserDelegate> delegate_;
};

}  // namespace

class TestHost::Delegate final : public RemoteServerDelegate {
public:
    explicit Delegate(TestHost& host) : host_(host) {}

    void serverStateChanged(const RemoteServer::State& state) override {
        update([&](Record&) { states.push_back(state); });
    }
    void pairingRequested(const std::shared_ptr<PairingRequest>& request) override {
        std::optional<PairingAnswer> answer;
        update([&](Record& r) {
            r.requests.push_back(request);
            answer = answerPairings;
        });
        if (answer) {
            request->respond(*answer);
        }
    }
    void pairingCancelled(const std::shared_ptr<PairingRequest>&) override {}
    // The store has kept the secret by now.
    void paired(const std::string& deviceID, const std::string& deviceName) override {
        const auto item = host_.keychain_->item(PairingStore::defaultService, deviceID);
        update([&](Record& r) {
            if (item) {
                r.secrets.insert_or_assign(deviceID, SecretKey(item->secret));
            }
            r.names[deviceID] = deviceName;
        });
    }
    void peerConnected(const std::shared_ptr<RemotePeer>& peer) override {
        peer->send(ServerMessage{ServerMessage::Welcome{host_.info}});
        peer->send(ServerMessage{ServerMessage::Status{host_.status}});
        update([&](Record& r) {
            ++r.connected;
            peers.push_back(peer);
        });
    }
    void peerDisconnected(const std::shared_ptr<RemotePeer>& peer) override {
        update([&](Record& r) {
            ++r.disconnected;
            std::erase(peers, peer);
        });
    }
    void received(const ClientMessage& message, const std::shared_ptr<RemotePeer>& peer) override {
        update([&](Record& r) { r.received.push_back(encode(message).value()); });
        std::function<void(const ClientMessage&, const RemotePeer&)> handler;
        {
            std::lock_guard lock(mutex);
            handler = onMessage;
        }
        if (handler) {
            handler(message, *peer);
        }
    }

    void update(const std::function<void(Record&)>& change) {
        {
            std::lock_guard lock(mutex);
            change(record);
        }
        changed.notify_all();
    }

    TestHost& host_;
    std::mutex mutex;
    std::condition_variable changed;
    Record record;
    std::vector<RemoteServer::State> states;
    std::vector<std::shared_ptr<RemotePeer>> peers;  // main thread only
    std::function<void(const ClientMessage&, const RemotePeer&)> onMessage;
    bool allowsPairing = true;
    std::optional<PairingAnswer> answerPairings;
};

TestHost::TestHost(Advertising advertising, std::optional<std::uint16_t> port)
    : delegate_(std::make_shared<Delegate>(*this)) {
    info.name = hostName;
    info.platform = "linux";
    info.appVersion = "0.1.0";
    info.displays = {{1, "LEFT", 1920, 1080, true}, {2, "RIGHT", 1920, 1080, false}};
    info.presentationDisplay = 1;
    status.app = PresentationApp::impress;
    status.appName = "LibreOffice Impress";
    status.isPlaying = true;
    status.slide = 1;
    status.slideCount = 12;

    RemoteServer::Environment environment{queue_.context(), queue_, main_,
                                          std::make_shared<MemorySettingsStore>()};
    if (advertising == Advertising::immediate) {
        environment.makeAdvertiser = [](Executor& executor,
                                        std::weak_ptr<ServiceAdvertiserDelegate> delegate) {
            return std::make_unique<InstantAdvertiser>(executor, std::move(delegate));
        };
    }
    server_ = RemoteServer::create(hostID, hostName, port, std::move(environment));
    const std::weak_ptr<Delegate> weak = delegate_;
    store_ = PairingStore::create(std::make_shared<MemorySettingsStore>(), keychain_,
                                  keychainQueue_, std::string(PairingStore::defaultService),
                                  PairingStore::defaultsKeyFor(PairingStore::defaultService));
    server_->setPairingStore(store_);
    server_->setAllowsPairing([weak] {
        const auto delegate = weak.lock();
        std::lock_guard lock(delegate->mutex);
        return delegate->allowsPairing;
    });
    std::promise<void> set;
    main_.post([&] {
        server_->setDelegate(delegate_);
        set.set_value();
    });
    set.get_future().wait();
    server_->start();
}

// The server goes on its own queue, as its sockets require.
TestHost::~TestHost() {
    std::promise<void> gone;
    asio::post(queue_.context(), [&] {
        server_.reset();
        gone.set_value();
    });
    gone.get_future().wait();
    std::promise<void> drained;
    main_.post([&] {
        delegate_->peers.clear();
        drained.set_value();
    });
    drained.get_future().wait();
}

std::uint16_t TestHost::port() {
    if (port_ == 0) {
        std::unique_lock lock(delegate_->mutex);
        delegate_->changed.wait_for(lock, 30s, [&] {
            return !delegate_->states.empty() &&
                   delegate_->states.back().as<RemoteServer::State::Advertising>();
        });
        if (!delegate_->states.empty()) {
            if (const auto* up = delegate_->states.back().as<RemoteServer::State::Advertising>()) {
                port_ = up->port;
            }
        }
    }
    return port_;
}

std::string TestHost::address() {
    return "127.0.0.1:" + std::to_string(port());
}

void TestHost::setAllowsPairing(bool allow) {
    std::lock_guard lock(delegate_->mutex);
    delegate_->allowsPairing = allow;
}

void TestHost::keepPairings(const std::map<std::string, SecretKey>& secrets) {
    // The server finds them in its keychain, as a restarted host would.
    for (const auto& [deviceID, secret] : secrets) {
        (void)keychain_->store(PairingStore::defaultService, deviceID, "Varelo pairing", secret);
    }
    delegate_->update([&](Record& r) { r.secrets.insert(secrets.begin(), secrets.end()); });
}

void TestHost::answerPairings(std::optional<PairingAnswer> answer) {
    std::lock_guard lock(delegate_->mutex);
    delegate_->answerPairings = answer;
}

void TestHost::onMessage(std::function<void(const ClientMessage&, const RemotePeer&)> handler) {
    std::lock_guard lock(delegate_->mutex);
    delegate_->onMessage = std::move(handler);
}

bool TestHost::waitFor(const std::function<bool(const Record&)>& condition) {
    std::unique_lock lock(delegate_->mutex);
    return delegate_->changed.wait_for(lock, 10s, [&] { return condition(delegate_->record); });
}

TestHost::Record TestHost::record() {
    std::lock_guard lock(delegate_->mutex);
    return delegate_->record;
}

void TestHost::sendToAll(const ServerMessage& message) {
    std::promise<void> sent;
    main_.post([&] {
        for (const auto& peer : delegate_->peers) {
            peer->send(message);
        }
        sent.set_value();
    });
    sent.get_future().wait();
}

void TestHost::forget(const std::string& deviceID) {
    std::promise<void> removed;
    store_->remove(deviceID, main_, [&](Result<void, PairingStore::Error>) { removed.set_value(); });
    removed.get_future().wait();
    delegate_->update([&](Record& r) { r.secrets.erase(deviceID); });
    server_->disconnectDevice(deviceID);
}

void TestHost::disconnect(const std::string& deviceID) {
    server_->disconnectDevice(deviceID);
}

}  // namespace varelo::test
