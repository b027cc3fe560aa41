#pragma once

// Whether a host still listens at an address: a bare TCP connection,
// closed as soon as it is made. The host never sees a handshake, so it
// counts nothing; it tells a host that closed our connection on purpose
// (its Disconnect button), and still listens, from one that went away.

#include <asio/io_context.hpp>
#include <functional>

#include "varelo/base/Executor.h"
#include "varelo/link/HostAddress.h"

namespace varelo::remote {

// How long the probe waits for the connection before it counts the host
// as gone.
inline constexpr auto probeLimit = std::chrono::seconds(2);

// Calls `answered` once, on the context's thread, with whether the
// connection was made.
void probeListener(asio::io_context& io, Executor& timers, const HostAddress& address,
                   std::function<void(bool listening)> answered);

}  // namespace varelo::remote
