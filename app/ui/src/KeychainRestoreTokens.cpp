/*
 * Keeps the screen cast's restore token in the keychain, packed as a secret. Keychain calls run as
 * jobs on queue_, and load's answer comes back on main_; a failed read and a missing entry both
 * arrive as no token.
 */
#include "varelo/ui/KeychainRestoreTokens.h"

#include "varelo/base/Log.h"
#include "varelo/platform/portal/RestoreToken.h"

namespace varelo {
namespace {

constexpr Logger log{"magnifier"};
constexpr std::string_view label = "Varelo: the desktop's screen cast permission";

}  // namespace

void KeychainRestoreTokens::load(std::function<void(std::optional<std::string>)> loaded) {
    // The job captures the keychain and not this object, so it does not need the object to live
    // until it runs; main_ is captured by reference and must.
    queue_.post([&main = main_, keychain = keychain_, loaded = std::move(loaded)]() mutable {
        std::optional<std::string> token;
        auto read = keychain->read(service, account);
        if (read && read.value()) {
            token = unpackRestoreToken(*read.value());
        }
        main.post([loaded = std::move(loaded), token = std::move(token)]() mutable {
            loaded(std::move(token));
        });
    });
}

void KeychainRestoreTokens::save(std::string token) {
    auto secret = packRestoreToken(token);
    // The plain token is wiped as soon as it is packed, before the early return, so both paths
    // leave none in this string.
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
