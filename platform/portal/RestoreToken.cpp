#include "varelo/platform/portal/RestoreToken.h"

#include <array>
#include <cstdint>

namespace varelo {
namespace {

// The first byte says what follows.
constexpr std::uint8_t uuidKind = 1;  // 16 bytes of a lower-case UUID
constexpr std::uint8_t textKind = 2;  // a length byte, then the text
constexpr std::size_t maxText = Keychain::secretSize - 2;
// Where the dashes of "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" are.
constexpr std::array<std::size_t, 4> dashes{8, 13, 18, 23};
constexpr std::size_t uuidLength = 36;
constexpr std::string_view hexDigits = "0123456789abcdef";

bool isDash(std::size_t index) {
    for (std::size_t dash : dashes) {
        if (dash == index) {
            return true;
        }
    }
    return false;
}

std::optional<Keychain::Secret> packUuid(std::string_view token) {
    if (token.size() != uuidLength) {
        return std::nullopt;
    }
    Keychain::Secret secret;
    auto bytes = secret.mutableBytes();
    bytes[0] = uuidKind;
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (isDash(i)) {
            if (token[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const auto digit = hexDigits.find(token[i]);
        if (digit == std::string_view::npos) {
            return std::nullopt;
        }
        auto& byte = bytes[1 + nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? digit << 4 : byte | digit);
        ++nibble;
    }
    return secret;
}

std::string unpackUuid(const Keychain::Secret& secret) {
    std::string token;
    token.reserve(uuidLength);
    const auto bytes = secret.bytes();
    for (std::size_t i = 0; i < 16; ++i) {
        if (isDash(token.size())) {
            token += '-';
        }
        token += hexDigits[bytes[1 + i] >> 4];
        token += hexDigits[bytes[1 + i] & 0xF];
    }
    return token;
}

}  // namespace

std::optional<Keychain::Secret> packRestoreToken(std::string_view token) {
    if (token.empty()) {
        return std::nullopt;
    }
    if (auto uuid = packUuid(token)) {
        return uuid;
    }
    if (token.size() > maxText) {
        return std::nullopt;
    }
    Keychain::Secret secret;
    auto bytes = secret.mutableBytes();
    bytes[0] = textKind;
    bytes[1] = static_cast<std::uint8_t>(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        bytes[2 + i] = static_cast<std::uint8_t>(token[i]);
    }
    return secret;
}

std::optional<std::string> unpackRestoreToken(const Keychain::Secret& secret) {
    const auto bytes = secret.bytes();
    if (bytes[0] == uuidKind) {
        return unpackUuid(secret);
    }
    if (bytes[0] == textKind && bytes[1] > 0 && bytes[1] <= maxText) {
        std::string token(bytes[1], '\0');
        for (std::size_t i = 0; i < token.size(); ++i) {
            token[i] = static_cast<char>(bytes[2 + i]);
        }
        return token;
    }
    return std::nullopt;
}

}  // namespace varelo
