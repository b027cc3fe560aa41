#pragma once

// What the Wayland overlay tests and benchmarks work with on the headless
// sway of tests/env/with-sway: the host's Wayland connection on a manual
// executor, pumped by the test; the outputs' pixels as grim reads them; the
// window that has the focus; a click from a virtual pointer; and foot
// windows to click on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "varelo/base/ManualExecutor.h"
#include "varelo/platform/wayland/WaylandConnection.h"
#include "varelo/testing/ChildProcess.h"

namespace varelo::testing {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The background with-sway gives every output.
constexpr Rgb swayBackground{0x20, 0x40, 0x60};

// Within `tolerance` levels on each channel.
bool near(Rgb a, Rgb b, int tolerance = 4);
std::string describe(Rgb c);

// An output's pixels, read from grim's binary PPM.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    [[nodiscard]] Rgb at(int x, int y) const;
    // Parses "P6 width height 255" and the pixels; empty when it is not that.
    [[nodiscard]] static Capture fromPpm(const std::string& ppm);
};

class SwayTestDesktop {
public:
    // Fails the calling test loudly (throws) outside with-sway or when the
    // compositor cannot be reached.
    explicit SwayTestDesktop(ManualExecutor& main);
    ~SwayTestDesktop();
    SwayTestDesktop(const SwayTestDesktop&) = delete;
    SwayTestDesktop& operator=(const SwayTestDesktop&) = delete;

    [[nodiscard]] const std::shared_ptr<WaylandConnection>& connection() const {
        return connection_;
    }

    // Reads what the compositor sent within `wait`, dispatches it, and moves
    // the executor's clock on by `step`, running what falls due.
    void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(10),
              std::chrono::milliseconds step = std::chrono::milliseconds(10));
    // Pumps until the condition holds or `limit` passes.
    bool waitUntil(const std::function<bool()>& condition,
                   std::chrono::seconds limit = std::chrono::seconds(10));

    // What grim reads of the output; empty when grim fails.
    [[nodiscard]] Capture capture(const std::string& output = "HEADLESS-1") const;
    // Pumps until the pixel of the output is near `colour`; on failure says
    // what it was instead.
    [[nodiscard]] bool waitForPixel(int x, int y, Rgb colour, const std::string& output,
                                    std::string* seen = nullptr, int tolerance = 4);

    // The app_id of the window with the keyboard focus; empty for none.
    [[nodiscard]] std::string focusedAppId() const;
    // A foot terminal with this app_id, kept until the desktop goes; true
    // once sway shows it.
    bool openTerminal(const std::string& appId);
    // A left click at a point of the layout, from a virtual pointer.
    void click(int x, int y, int layoutWidth, int layoutHeight);

private:
    class Watch;

    ManualExecutor& main_;
    Watch* watch_ = nullptr;
    std::shared_ptr<WaylandConnection> connection_;
    std::vector<std::unique_ptr<test::ChildProcess>> terminals_;
};

}  // namespace varelo::testing
