#pragma once

// The layer shell's client glue, made C++-safe: its generated header names
// a parameter `namespace`, which C++ reserves. Include this instead of it.

#include <wayland-client.h>

#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
