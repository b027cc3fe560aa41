/*
 * Picks where secrets live: the Secret Service if it opens within the probe timeout, otherwise a
 * private file. When the keyring opens and the fallback file exists, the file's secrets are first
 * copied over, and the file is erased only once every one of them was stored. The outcome of that
 * move does not affect the choice: the keyring is returned either way.
 */
#include "varelo/platform/KeychainChoice.h"

#include "varelo/base/Log.h"
#include "varelo/platform/SecretServiceKeychain.h"

namespace varelo {
namespace {

constexpr Logger log{"keychain"};

void moveIntoKeyring(FileKeychain& file, Keychain& keyring) {
    const auto items = file.items();
    // Counts successful stores only. If 2 of 5 items are stored when the third meets a locked
    // keyring, the log reports 5 - 2 = 3 left.
    std::size_t moved = 0;
    for (const auto& item : items) {
        auto stored = keyring.store(item.service, item.account, item.label, item.secret);
        if (!stored && stored.error() == KeychainError::locked) {
            // One unlock prompt is enough: the rest waits for a start that
            // finds the keyring open. The keyring stays the store meanwhile,
            // so no secret goes to the file beside it.
            log.info("the keyring is locked; {} secrets stay in {} until a later start",
                     items.size() - moved, file.path().string());
            return;
        }
        if (stored) {
            ++moved;
        }
    }
    if (moved != items.size()) {
        log.error("moved {} of {} secrets from {} into the keyring; the file stays", moved,
                  items.size(), file.path().string());
        return;
    }
    if (file.erase()) {
        log.info("moved {} secrets from {} into the keyring", moved, file.path().string());
    }
}

}  // namespace

KeychainChoice chooseKeychain(Duration probeTimeout, std::filesystem::path fallbackFile) {
    if (auto keyring = SecretServiceKeychain::open(probeTimeout)) {
        log.info("secrets are kept in the Secret Service");
        std::error_code error;
        // With the error_code overload a failed check counts as "no file", so the move is skipped
        // instead of throwing.
        if (std::filesystem::exists(fallbackFile, error)) {
            FileKeychain file(fallbackFile);
            moveIntoKeyring(file, **keyring);
        }
        return {std::move(keyring).value(), KeychainChoice::Kind::secretService, std::nullopt};
    }
    log.info("{} ({})", FileKeychain::notice, fallbackFile.string());
    return {std::make_unique<FileKeychain>(std::move(fallbackFile)),
            KeychainChoice::Kind::privateFile, std::string(FileKeychain::notice)};
}

}  // namespace varelo
