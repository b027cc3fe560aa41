#pragma once

// The encrypted channel of one connection after its handshake: one
// ChaCha20-Poly1305 (IETF) key per direction, the nonce implied by a
// per-direction record counter, empty associated data. A record is the
// ciphertext followed by the 16-byte tag; nothing else travels.
//
// Because the nonce is the record's position, a record that is lost,
// repeated, reordered or altered fails to open; the caller then ends the
// connection. There is no resynchronisation and no rekeying, and a counter
// never wraps.
//
// seal and open may be called from different threads: one lock guards both
// counters, and each counter moves under it together with its cipher call.

#include <array>
#include <cstdint>
#include <mutex>

#include "varelo/base/Result.h"
#include "varelo/link/Bytes.h"
#include "varelo/link/CryptoError.h"
#include "varelo/link/SecretKey.h"

namespace varelo {

// Four zero bytes, then the counter as unsigned 64-bit big-endian.
using ChannelNonce = std::array<std::uint8_t, 12>;
[[nodiscard]] ChannelNonce channelNonce(std::uint64_t counter);

class SecureChannel {
public:
    static constexpr std::size_t tagSize = 16;

    enum class SealError {
        // The cipher library refused the message.
        cipherFailed,
        // Every nonce of this direction is used up; sealing more would
        // repeat one.
        counterExhausted,
    };

    // On the host, sendKey is the Mac-to-phone key and receiveKey the
    // phone-to-Mac key; the phone holds them the other way round.
    SecureChannel(const SecretKey& sendKey, const SecretKey& receiveKey);
    // A channel whose counters start further on (tests of the counters' end).
    SecureChannel(const SecretKey& sendKey, const SecretKey& receiveKey, std::uint64_t sendCounter,
                  std::uint64_t receiveCounter);

    SecureChannel(const SecureChannel&) = delete;
    SecureChannel& operator=(const SecureChannel&) = delete;

    // Seals one plaintext under the next send counter.
    [[nodiscard]] Result<Bytes, SealError> seal(ByteView plaintext);
    // Opens the record expected next; any failure is decryptionFailed and
    // leaves the receive counter where it was.
    [[nodiscard]] Result<Bytes, CryptoError> open(ByteView record);

    // Records sealed and opened so far.
    [[nodiscard]] std::uint64_t sendCounter() const;
    [[nodiscard]] std::uint64_t receiveCounter() const;

private:
    const SecretKey sendKey_;
    const SecretKey receiveKey_;
    mutable std::mutex lock_;
    std::uint64_t sendCounter_ = 0;
    std::uint64_t receiveCounter_ = 0;
};

}  // namespace varelo
