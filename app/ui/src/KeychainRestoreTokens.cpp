#include "varelo/ui/KeychainRestoreTokens.h"

#include <cctype>

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"magnifier"};
constexpr std::uint8_t uuidForm = 1;
constexpr std::string_view label = "Varelo: the desktop's screen cast permission";

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;  // the portal writes UUIDs in lower case; others are not kept
}

}  // namespace

std::optional<Keychain::Secret> KeychainRestoreTokens::pack(std::string_view token) {
    // 8-4-4-4-12 hexadecimal digits.
    if (token.size() != 36) {
        return std::nullopt;
    }
    Keychain::Secret secret;
    auto bytes = secret.mutableBytes();
    bytes[0] = uuidForm;
    std::size_t out = 1;
    for (std::size_t i = 0; i < token.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (token[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(token[i]);
        const int low = hexValue(token[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[out++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return secret;
}

std::optional<std::string> KeychainRestoreTokens::unpack(const Keychain::Secret& secret) {
    const auto bytes = secret.bytes();
    if (bytes[0] != uuidForm) {
        return std::nullopt;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (std::size_t i = 1; i <= 16; ++i) {
        if (i == 5 || i == 7 || i == 9 || i == 11) {
            token += '-';
        }
        token += digits[bytes[i] >> 4];
        token += digits[bytes[i] & 0xf];
    }
    return token;
}

void KeychainRestoreTokens::load(std::function<void(std::optional<std::string>)> loaded) {
    queue_.post([&main = main_, keychain = keychain_, loaded = std::move(loaded)]() mutable {
        std::optional<std::string> token;
        auto read = keychain->read(service, account);
        if (read && read.value()) {
            token = unpack(*read.value());
        }
        main.post([loaded = std::move(loaded), token = std::move(token)]() mutable {
            loaded(std::move(token));
        });
    });
}

void KeychainRestoreTokens::save(std::string token) {
    auto secret = pack(token);
    wipeBytes(token.data(), token.size());
    if (!secret) {
        log.info(
            "the desktop's screen cast permission is of a form not kept: it is asked for "
            "again next time");
        return;
    }
    queue_.post([keychain = keychain_, secret = std::move(*secret)] {
        if (!keychain->store(service, account, label, secret)) {
            log.error("the screen cast permission could not be kept in the keychain");
        }
    });
}

void KeychainRestoreTokens::forget() {
    queue_.post([keychain = keychain_] {
        if (!keychain->remove(service, account)) {
            log.error("the screen cast permission could not be removed from the keychain");
        }
    });
}

}  // namespace varelo
