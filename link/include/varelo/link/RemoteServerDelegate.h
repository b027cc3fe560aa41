#pragma once

// What the remote server tells the application. Every call runs on the main
// thread, after the event, one at a time and in the order the events
// happened; a report whose server or delegate is gone when its turn comes is
// dropped. The values carried are copies: nothing here needs a lock.

#include <cstdint>
#include <memory>
#include <string>

#include "varelo/link/PairingRequest.h"
#include "varelo/link/RemotePeer.h"
#include "varelo/link/RemoteServer.h"
#include "varelo/link/SecretKey.h"
#include "varelo/protocol/ClientMessage.h"

namespace varelo {

class RemoteServerDelegate {
public:
    virtual ~RemoteServerDelegate() = default;

    // Every state the server sets, even one equal to the last.
    virtual void serverStateChanged(const RemoteServer::State& state) = 0;
    // The port the listener last had could not be had again: it listens on
    // another. Reported before the state that carries the new port.
    virtual void listenerMoved(std::uint16_t wanted, std::uint16_t port) {
        (void)wanted;
        (void)port;
    }
    // A pairing reached its code: ask the user, answer through the request.
    virtual void pairingRequested(const std::shared_ptr<PairingRequest>& request) = 0;
    // The session of a request still waiting for the user's answer ended.
    virtual void pairingCancelled(const std::shared_ptr<PairingRequest>& request) = 0;
    // A pairing completed: the pairing store keeps the device and its new
    // secret, and the phone has been told it is accepted.
    virtual void paired(const std::string& deviceID, const std::string& deviceName) = 0;
    // A phone resumed and its channel is up.
    virtual void peerConnected(const std::shared_ptr<RemotePeer>& peer) = 0;
    // The connection of a phone reported by peerConnected closed.
    virtual void peerDisconnected(const std::shared_ptr<RemotePeer>& peer) = 0;
    // A message from a connected phone; ping never comes here (the session
    // answers it).
    virtual void received(const ClientMessage& message,
                          const std::shared_ptr<RemotePeer>& peer) = 0;
};

}  // namespace varelo
