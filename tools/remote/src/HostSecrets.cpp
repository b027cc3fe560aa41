#include "HostSecrets.h"

#include "QuietLogs.h"
#include "varelo/platform/KeychainChoice.h"
#include "varelo/platform/XdgPaths.h"

namespace varelo::remote {
std::filesystem::path HostSecrets::fallbackPath() {
    return xdgDataHome() / "varelo-remote" / "secrets.json";
}

HostSecrets HostSecrets::open(Verbosity verbosity) {
    auto choice = [&] {
        const QuietLogs quiet(verbosity);
        return chooseKeychain(std::chrono::seconds(2), fallbackPath());
    }();
    std::optional<std::string> notice;
    if (choice.kind == KeychainChoice::Kind::privateFile) {
        notice = "No keyring answers: the secret is kept in " + fallbackPath().string() +
                 ", readable by this user only.";
    }
    return HostSecrets(std::move(choice.keychain), std::move(notice));
}

HostSecrets::HostSecrets(std::unique_ptr<Keychain> keychain, std::optional<std::string> notice)
    : keychain_(std::move(keychain)), notice_(std::move(notice)) {}

Result<std::optional<SecretKey>, std::string> HostSecrets::read(std::string_view hostID) {
    auto secret = keychain_->read(service, hostID);
    if (!secret) {
        return fail(std::string(secret.error() == KeychainError::locked
                                    ? "the keyring is locked; unlock it and try again"
                                    : "cannot read the secret from the keyring"));
    }
    if (!*secret) {
        return std::optional<SecretKey>();
    }
    return std::optional(SecretKey(**secret));
}

Result<void, std::string> HostSecrets::store(std::string_view hostID, std::string_view name,
                                             const SecretKey& secret) {
    const auto stored =
        keychain_->store(service, hostID, "varelo-remote: " + std::string(name), secret);
    if (!stored) {
        switch (stored.error()) {
            case KeychainError::invalidName:
                return fail(std::string("the host's identity cannot name a keyring item"));
            case KeychainError::locked:
                return fail(std::string("the keyring is locked; unlock it and try again"));
            case KeychainError::failed:
                break;
        }
        return fail(std::string("the keyring refused to store the secret"));
    }
    return {};
}

}  // namespace varelo::remote
