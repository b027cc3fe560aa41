#pragma once

// Secure storage of 32-byte secrets, one item per service and account, each
// with a label a person can read in the keyring's own tools. On Linux it is
// the Secret Service (SecretServiceKeychain), or a private file where no
// keyring answers (FileKeychain); chooseKeychain() picks one at start-up.
//
// Secrets never appear in logs or error values; every copy wipes itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "varelo/base/Result.h"
#include "varelo/base/SecretBytes.h"

namespace varelo {

enum class KeychainError {
    // A service or account name the store cannot key by: not UTF-8, or
    // with a zero character, which would cut it short and name another item.
    invalidName,
    // The store did not answer or refused the operation.
    failed,
    // The keyring keeps its items locked and was not unlocked: its user
    // dismissed the unlock prompt, or none could be shown. The item may well
    // exist; it is not "absent".
    locked,
};

class Keychain {
public:
    static constexpr std::size_t secretSize = 32;
    using Secret = SecretBytes<secretSize>;

    virtual ~Keychain() = default;

    // Stores the secret, replacing the item of the same service and account.
    [[nodiscard]] virtual Result<void, KeychainError> store(std::string_view service,
                                                            std::string_view account,
                                                            std::string_view label,
                                                            const Secret& secret) = 0;
    // The stored secret; none when there is no item or it does not hold
    // exactly 32 bytes.
    [[nodiscard]] virtual Result<std::optional<Secret>, KeychainError> read(
        std::string_view service, std::string_view account) = 0;
    // Deletes the item. Deleting an item that does not exist succeeds.
    [[nodiscard]] virtual Result<void, KeychainError> remove(std::string_view service,
                                                             std::string_view account) = 0;

    // Whether a name can key an item in every realisation.
    [[nodiscard]] static bool validName(std::string_view name);
};

}  // namespace varelo
