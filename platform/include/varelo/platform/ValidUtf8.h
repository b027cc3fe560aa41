#pragma once

// Text from outside (the X server, /etc/machine-info) on its way to people
// and to DNS-SD, which both need UTF-8.

#include <string>
#include <string_view>

namespace varelo {

// The text with every byte that does not start a valid UTF-8 sequence (an
// overlong form, a surrogate, a code above U+10FFFF, a stray or cut-off
// byte) replaced by U+FFFD.
[[nodiscard]] std::string validUtf8(std::string_view text);

}  // namespace varelo
