#pragma once

// What a RemoteClient reports to its owner, in order, on the thread that
// runs the client's io_context. Every report is posted, never made from
// inside a client call, so a report may call back into the client freely.
// Override what you need; the rest do nothing.

#include <optional>
#include <string>

#include "varelo/link/ClientHandshake.h"
#include "varelo/link/RemoteClientError.h"
#include "varelo/protocol/ServerMessage.h"

namespace varelo {

class RemoteClientDelegate {
public:
    virtual ~RemoteClientDelegate() = default;

    // Pairing reached its code: show it, ask whether the host shows the
    // same, and answer with RemoteClient::answerCode.
    virtual void confirmCode(const ClientHandshake::ConfirmCode& /*code*/) {}
    // Pairing is complete: keep the secret for this host. The connection
    // then closes (closed() without error); resume on a new one.
    virtual void paired(const ClientHandshake::Paired& /*host*/) {}
    // Resumed: the channel is up and host messages follow.
    virtual void connected(const std::string& /*hostID*/, const std::string& /*hostName*/) {}
    virtual void received(const ServerMessage& /*message*/) {}
    // The last report. No error when this side ended the connection: close(),
    // a code the user did not confirm, or a finished pairing.
    virtual void closed(const std::optional<RemoteClientError>& /*error*/) {}
};

}  // namespace varelo
