#pragma once

// One running capture read from a PipeWire video node: the screen-cast
// portal's stream, on the PipeWire connection the portal opened for us.
//
// PipeWire runs its own thread (a pw_thread_loop). We offer 32-bit BGRx,
// BGRA, RGBx and RGBA in memory we can map; each buffer the node fills is
// held only until the capture's executor has copied it, in a frame's order
// (blue first), into memory of our own, and then given back. Frames are let
// through at most 30 a second, whatever the node's own pace; buffers beyond
// that go back at once. A buffer the node marks corrupted is an incomplete
// sample, an empty one idle.
//
// The stream stops by itself, saying why, when the node goes away or
// PipeWire fails.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "varelo/base/IoExecutor.h"
#include "varelo/base/Result.h"
#include "varelo/overlay/DisplayCapture.h"

namespace varelo {

class PipeWireStream final : public CaptureStream {
public:
    static constexpr Duration frameInterval = std::chrono::nanoseconds(33'333'334);  // 30 a second
    // One frame being filled, one on its way, one in the lens.
    static constexpr std::size_t poolSize = 3;

    // Connects to PipeWire over `remote` (taken over, closed in any case)
    // and asks for the node's frames. An empty PipeWire socket name
    // instead of a descriptor (remote < 0) connects to the user's daemon.
    [[nodiscard]] static Result<std::shared_ptr<PipeWireStream>, std::string> open(
        int remote, std::uint32_t node, std::shared_ptr<SerialExecutor> executor,
        CaptureCallbacks callbacks);
    ~PipeWireStream() override;
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // From any thread but PipeWire's own; no sample is passed on after it
    // returns.
    void stop() override;

    // What the threads share, and PipeWire's callbacks; in the source.
    struct State;
    struct Listeners;

private:
    explicit PipeWireStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace varelo
