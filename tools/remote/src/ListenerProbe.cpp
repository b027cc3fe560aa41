#include "ListenerProbe.h"

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <memory>

namespace varelo::remote {
namespace {

using asio::ip::tcp;

struct Probe {
    Probe(asio::io_context& io, std::function<void(bool)> then)
        : resolver(io), socket(io), answered(std::move(then)) {}

    void answer(bool listening) {
        if (!answered) {
            return;
        }
        limit.cancel();
        asio::error_code ignored;
        resolver.cancel();
        socket.close(ignored);
        std::exchange(answered, nullptr)(listening);
    }

    tcp::resolver resolver;
    tcp::socket socket;
    std::function<void(bool)> answered;
    TimerHandle limit;
};

}  // namespace

void probeListener(asio::io_context& io, Executor& timers, const HostAddress& address,
                   std::function<void(bool listening)> answered) {
    auto probe = std::make_shared<Probe>(io, std::move(answered));
    probe->limit = timers.postAfter(probeLimit, [probe] { probe->answer(false); });
    probe->resolver.async_resolve(
        address.host, std::to_string(address.port),
        [probe](const asio::error_code& error, const tcp::resolver::results_type& found) {
            if (error) {
                probe->answer(false);
                return;
            }
            asio::async_connect(probe->socket, found,
                                [probe](const asio::error_code& failed, const tcp::endpoint&) {
                                    probe->answer(!failed);
                                });
        });
}

}  // namespace varelo::remote
