#pragma once

// The portal's restore token as a keychain secret. The token lets a later
// session start without the desktop's dialog, so it is kept as a secret,
// never in the log or the settings file. The keychain keeps 32 bytes an
// item; the portal's tokens are UUIDs (36 characters of text), which fit as
// their 16 bytes. A shorter token of another form fits as its text, after
// its length. Anything else cannot be kept, and the user is asked again at
// the next start.

#include <optional>
#include <string>
#include <string_view>

#include "varelo/platform/Keychain.h"

namespace varelo {

[[nodiscard]] std::optional<Keychain::Secret> packRestoreToken(std::string_view token);
// The token packed; none for a secret that holds none (wiped, or not ours).
[[nodiscard]] std::optional<std::string> unpackRestoreToken(const Keychain::Secret& secret);

}  // namespace varelo
