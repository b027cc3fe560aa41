#include "varelo/platform/portal/KeychainRestoreTokens.h"

#include "varelo/base/Log.h"
#include "varelo/platform/portal/RestoreToken.h"

namespace varelo {
namespace {

constexpr Logger log{"portal"};

}  // namespace

void KeychainRestoreTokens::load(std::function<void(std::optional<std::string>)> loaded) {
    queue_.post([&main = main_, keychain = keychain_, account = account_,
                 loaded = std::move(loaded)]() mutable {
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
    wipeBytes(token.data(), token.size());
    if (!secret) {
        log.info("{} is of a form not kept: it is asked for again next time", label_);
        return;
    }
    queue_.post(
        [keychain = keychain_, account = account_, label = label_, secret = std::move(*secret)] {
            if (!keychain->store(service, account, label, secret)) {
                log.error("{} could not be kept in the keychain", label);
            }
        });
}

void KeychainRestoreTokens::forget() {
    queue_.post([keychain = keychain_, account = account_, label = label_] {
        if (!keychain->remove(service, account)) {
            log.error("{} could not be removed from the keychain", label);
        }
    });
}

}  // namespace varelo
