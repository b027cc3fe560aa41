#include "varelo/link/SecureChannel.h"

#include <limits>

#include "Sodium.h"

namespace varelo {
namespace {

static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == SecureChannel::tagSize);
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == std::tuple_size_v<ChannelNonce>);
static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == SecretKey::size);

// The last counter value is never used, so a counter never wraps to a nonce
// it has already sealed or opened under.
constexpr std::uint64_t counterLimit = std::numeric_limits<std::uint64_t>::max();

}  // namespace

ChannelNonce channelNonce(std::uint64_t counter) {
    ChannelNonce nonce{};
    for (std::size_t i = 0; i < 8; ++i) {
        nonce[nonce.size() - 1 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }
    return nonce;
}

SecureChannel::SecureChannel(const SecretKey& sendKey, const SecretKey& receiveKey)
    : SecureChannel(sendKey, receiveKey, 0, 0) {}

SecureChannel::SecureChannel(const SecretKey& sendKey, const SecretKey& receiveKey,
                             std::uint64_t sendCounter, std::uint64_t receiveCounter)
    : sendKey_(sendKey),
      receiveKey_(receiveKey),
      sendCounter_(sendCounter),
      receiveCounter_(receiveCounter) {
    detail::ensureSodium();
}

Result<Bytes, SecureChannel::SealError> SecureChannel::seal(ByteView plaintext) {
    std::lock_guard guard(lock_);
    if (sendCounter_ == counterLimit) {
        return fail(SealError::counterExhausted);
    }
    const ChannelNonce nonce = channelNonce(sendCounter_);
    Bytes record(plaintext.size() + tagSize);
    unsigned long long recordSize = 0;
    static constexpr std::uint8_t none = 0;
    if (crypto_aead_chacha20poly1305_ietf_encrypt(
            record.data(), &recordSize, plaintext.empty() ? &none : plaintext.data(),
            plaintext.size(), nullptr, 0, nullptr, nonce.data(), sendKey_.bytes().data()) != 0 ||
        recordSize != record.size()) {
        return fail(SealError::cipherFailed);
    }
    ++sendCounter_;
    return record;
}

Result<Bytes, CryptoError> SecureChannel::open(ByteView record) {
    std::lock_guard guard(lock_);
    if (record.size() < tagSize || receiveCounter_ == counterLimit) {
        return fail(CryptoError::decryptionFailed);
    }
    const ChannelNonce nonce = channelNonce(receiveCounter_);
    Bytes plaintext(record.size() - tagSize);
    unsigned long long plaintextSize = 0;
    std::uint8_t none = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(
            plaintext.empty() ? &none : plaintext.data(), &plaintextSize, nullptr, record.data(),
            record.size(), nullptr, 0, nonce.data(), receiveKey_.bytes().data()) != 0 ||
        plaintextSize != plaintext.size()) {
        return fail(CryptoError::decryptionFailed);
    }
    ++receiveCounter_;
    return plaintext;
}

std::uint64_t SecureChannel::sendCounter() const {
    std::lock_guard guard(lock_);
    return sendCounter_;
}

std::uint64_t SecureChannel::receiveCounter() const {
    std::lock_guard guard(lock_);
    return receiveCounter_;
}

}  // namespace varelo
