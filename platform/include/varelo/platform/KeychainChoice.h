#pragma once

// Picks the keychain once at start-up: the Secret Service when one answers
// within the timeout, else the private file, with a notice for the user.
//
// Secrets that went to the file while no keyring answered move into the
// keyring at the first start that finds one, and the file is deleted once
// all of them are there; otherwise those phones would have to pair again.
// A keyring that answers but is locked is still the one chosen (secrets
// never split between the two stores); the file then waits for a start that
// finds the keyring unlocked.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "varelo/base/Executor.h"
#include "varelo/platform/FileKeychain.h"

namespace varelo {

struct KeychainChoice {
    enum class Kind { secretService, privateFile };

    std::unique_ptr<Keychain> keychain;
    Kind kind;
    // What the menu and the console say once; none with the Secret Service.
    std::optional<std::string> notice;
};

// Probes the Secret Service once (logged; the notice too, once).
[[nodiscard]] KeychainChoice chooseKeychain(
    Duration probeTimeout = std::chrono::seconds(3),
    std::filesystem::path fallbackFile = FileKeychain::defaultPath());

}  // namespace varelo
