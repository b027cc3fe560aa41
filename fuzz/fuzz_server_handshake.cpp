// Arbitrary message sequences fed to the host's handshake. The input is a
// script of steps: raw JSON from the fuzzer, the next message of an honest
// phone (as sent, or with one byte changed), and either person's answer.
// The honest phone lets the fuzzer reach the later stages, whose proofs it
// could never guess. The handshake may never crash, leak or hang, and it
// must keep its promises: nothing after the end, at most one outcome, and a
// channel that talks to the phone's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

#include "varelo/link/ClientHandshake.h"
#include "varelo/link/ServerHandshake.h"
#include "varelo/protocol/Json.h"

namespace varelo {
namespace {

SecretKey fixedKey(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i);
    }
    return SecretKey(bytes);
}

std::array<std::uint8_t, 32> fixedNonce(std::uint8_t seed) {
    std::array<std::uint8_t, 32> nonce{};
    nonce.fill(seed);
    return nonce;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return done() ? 0 : data_[at_++]; }
    std::string text(std::size_t length) {
        const std::size_t take = std::min(length, size_ - at_);
        std::string out(reinterpret_cast<const char*>(data_ + at_), take);
        at_ += take;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class Run {
public:
    Run(ClientHello::Mode mode, bool known)
        : secret_(fixedKey(0xa0)),
          known_(known),
          server_("C0FFEE00-1234-4ABC-8DEF-0123456789AB", "Fuzz Mac",
                  KeyPair::fromPrivateKey(fixedKey(0x20)), fixedNonce(0x60)),
          client_(mode == ClientHello::Mode::resume
                      ? ClientHandshake::resume(phone, "C0FFEE00-1234-4ABC-8DEF-0123456789AB",
                                                secret_, randomness())
                      : ClientHandshake::pair(phone, std::nullopt, randomness())) {
        fromPhone(client_.start());
    }

    void step(Script& script) {
        switch (script.byte() % 6) {
            case 0:  // raw JSON of up to 512 bytes
                deliver(script.text(script.byte() * 2u));
                break;
            case 1:  // the honest phone's next message
                if (!outbox_.empty()) {
                    deliver(takeNext());
                }
                break;
            case 2:  // the same, one byte changed
                if (!outbox_.empty()) {
                    std::string json = takeNext();
                    const std::size_t at = script.byte() % json.size();
                    json[at] = static_cast<char>(json[at] ^ (script.byte() | 1));
                    deliver(json);
                }
                break;
            case 3:
                fromHost(server_.approve(PairingAnswer::allow));
                break;
            case 4:
                fromHost(server_.approve(PairingAnswer::deny));
                break;
            case 5:
                fromPhone(client_.confirm(PairingAnswer::allow));
                break;
        }
    }

private:
    static inline const ClientHandshake::Identity phone{"5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6",
                                                        "Fuzz Phone"};

    static ClientHandshake::Randomness randomness() {
        return {KeyPair::fromPrivateKey(fixedKey(0x00)), fixedNonce(0x40), fixedNonce(0x80)};
    }

    std::string takeNext() {
        std::string json = std::move(outbox_.front());
        outbox_.pop_front();
        return json;
    }

    void deliver(const std::string& json) {
        const auto message = decodeHandshakeMessage(json);
        if (!message.ok()) {
            return;
        }
        const bool wasFinished = server_.isFinished();
        const auto events = server_.handle(message.value());
        if (wasFinished) {
            check(!events.ok() &&
                  events.error() == HandshakeFailure{HandshakeError::unexpectedMessage});
        }
        if (events.ok()) {
            fromHost(events.value());
        }
    }

    void fromHost(const ServerHandshake::Events& events) {
        // Once an outcome is reached the handshake says nothing more.
        check(!(outcome_ && !events.empty()));
        for (const auto& event : events) {
            if (const auto* send = std::get_if<ServerHandshake::Send>(&event)) {
                check(encode(send->message).ok());
                const auto reply = client_.handle(send->message);
                if (reply.ok()) {
                    fromPhone(reply.value());
                }
            } else if (const auto* lookup = std::get_if<ServerHandshake::LookUpSecret>(&event)) {
                // The store answers at once.
                fromHost(server_.secretFound(known_ && lookup->deviceID == phone.deviceID
                                                 ? std::optional(secret_)
                                                 : std::nullopt));
            } else if (std::holds_alternative<ServerHandshake::SavePairing>(event)) {
                fromHost(server_.pairingSaved());
            } else if (const auto* established =
                           std::get_if<ServerHandshake::Established>(&event)) {
                check(!outcome_);
                outcome_ = "established";
                hostChannel_ = established->channel;
            } else if (std::holds_alternative<ServerHandshake::Paired>(event)) {
                check(!outcome_);
                outcome_ = "paired";
            }
        }
        // The host established only with a phone that could prove the
        // secret; if the honest phone did too, their channels talk.
        if (hostChannel_ && phoneChannel_ && !checkedChannels_) {
            checkedChannels_ = true;
            const auto record = phoneChannel_->seal(textBytes("{\"ping\":{}}"));
            check(record.ok() && hostChannel_->open(record.value()).ok());
        }
    }

    void fromPhone(const ClientHandshake::Events& events) {
        for (const auto& event : events) {
            if (const auto* send = std::get_if<ClientHandshake::Send>(&event)) {
                const auto json = encode(send->message);
                check(json.ok());
                outbox_.push_back(json.value());
            } else if (const auto* established =
                           std::get_if<ClientHandshake::Established>(&event)) {
                phoneChannel_ = established->channel;
            }
        }
    }

    const SecretKey secret_;
    const bool known_;
    ServerHandshake server_;
    ClientHandshake client_;
    std::deque<std::string> outbox_;
    std::optional<std::string> outcome_;
    std::shared_ptr<SecureChannel> hostChannel_;
    std::shared_ptr<SecureChannel> phoneChannel_;
    bool checkedChannels_ = false;
};

}  // namespace
}  // namespace varelo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varelo;
    Script script(data, size);
    const std::uint8_t setup = script.byte();
    Run run((setup & 1) != 0 ? ClientHello::Mode::pair : ClientHello::Mode::resume,
            (setup & 2) != 0);
    for (int steps = 0; steps < 64 && !script.done(); ++steps) {
        run.step(script);
    }
    return 0;
}
