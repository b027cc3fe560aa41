// A phone floods laser moves through the real server on loopback while the
// main thread stands still: what waits for the main thread stays one move,
// the overlay lands on the last point, and the messages after the flood
// keep their place behind it.

#include <gtest/gtest.h>

#include "app/LiveHost.h"
#include "varelo/overlay/OverlayController.h"

namespace varelo::test {
namespace {

using namespace std::chrono_literals;

constexpr int moves = 100'000;

ClientMessage move(int i) {
    return {ClientMessage::PointerMove{0.1 + 0.8 * i / moves, 0.25 + 0.5 * (i % 2)}};
}

TEST(PointerFlood, AHundredThousandMovesLeaveOneWaitingAndEndAtTheLastPoint) {
    LiveHost host;
    ASSERT_TRUE(host.start());
    const auto phone = host.dial();
    ASSERT_TRUE(host.resume(*phone));
    ManualExecutor& main = host.harness.main;
    const auto& overlay = *host.harness.model->overlay();

    phone->send(ClientMessage{
        ClientMessage::PointerStart{{PointerTool::laser, PointerColor::red, 0.5, true}, 0.5, 0.5}});
    ASSERT_TRUE(host.flush(*phone));
    main.runPending();
    ASSERT_TRUE(overlay.active());
    const std::size_t idle = main.queued();  // the overlay's own frame and fades

    for (int i = 0; i < moves; ++i) {
        phone->send(move(i));
        if (i % 10'000 == 9'999) {
            ASSERT_TRUE(host.flush(*phone));  // so the phone's own queue stays small
        }
    }
    ASSERT_TRUE(host.flush(*phone));
    EXPECT_EQ(main.queued(), idle + 1) << "one move waits, whatever came before it";

    // The end of the gesture and a blank come after the last move: the move
    // is drawn first (a move after the end would be ignored), and the blank
    // is answered.
    phone->send(ClientMessage{ClientMessage::PointerEnd{}});
    phone->send(ClientMessage{ClientMessage::Blank{BlankScreen::black}});
    ASSERT_TRUE(host.flush(*phone));
    main.runPending();
    const ClientMessage lastMove = move(moves - 1);
    const auto& last = *lastMove.as<ClientMessage::PointerMove>();
    EXPECT_EQ(overlay.position(), pointer::mapPoint(last.x, last.y, overlay.scene().root));
    EXPECT_FALSE(overlay.active());
    EXPECT_EQ(overlay.blank(), BlankScreen::black);
    const auto& peer = host.harness.model->connectedPeers().at(0);
    const auto statuses = only<ServerMessage::Status>(host.harness.sent(peer));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().status.blank, BlankScreen::black);
}

}  // namespace
}  // namespace varelo::test
