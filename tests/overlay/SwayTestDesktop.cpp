#include "SwayTestDesktop.h"

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "varelo/base/ReadableWatch.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

extern char** environ;

namespace varelo::testing {
namespace {

using namespace std::chrono_literals;

// A command's standard output; empty when it fails.
std::string output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string out;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        out.append(chunk, got);
    }
    return pclose(pipe) == 0 ? out : std::string();
}

// The node of sway's tree that has the focus, searched depth first.
const nlohmann::json* focused(const nlohmann::json& node) {
    if (node.value("focused", false)) {
        return &node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
            for (const auto& child : node[children]) {
                if (const auto* found = focused(child)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

bool hasAppId(const nlohmann::json& node, const std::string& appId) {
    if (node.contains("app_id") && node["app_id"].is_string() && node["app_id"] == appId) {
        return true;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (node.contains(children)) {
            for (const auto& child : node[children]) {
                if (hasAppId(child, appId)) {
                    return true;
                }
            }
        }
    }
    return false;
}

nlohmann::json tree() {
    const std::string text = output("swaymsg -t get_tree");
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text, nullptr, false);
}

std::uint32_t nowMs() {
    return std::uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

}  // namespace

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

std::string describe(Rgb c) {
    if (c.red < 0) {
        return "nothing";
    }
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

Rgb Capture::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return {-999, -999, -999};  // near nothing
    }
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Capture Capture::fromPpm(const std::string& ppm) {
    std::istringstream in(ppm);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    if (!in || magic != "P6" || maximum != 255 || width <= 0 || height <= 0) {
        return {};
    }
    const auto start = std::size_t(in.tellg()) + 1;  // one blank after the header
    const std::size_t length = std::size_t(width) * std::size_t(height) * 3;
    if (ppm.size() < start + length) {
        return {};
    }
    Capture capture{width, height, {}};
    capture.rgb.assign(ppm.begin() + std::ptrdiff_t(start),
                       ppm.begin() + std::ptrdiff_t(start + length));
    return capture;
}

// Readiness the test looks for when it pumps, on its own thread: the
// manual executor's.
class SwayTestDesktop::Watch final : public ReadableWatch {
public:
    Watch(SwayTestDesktop& desktop, int fd) : desktop_(desktop), fd_(fd) { desktop_.watch_ = this; }
    ~Watch() override {
        if (desktop_.watch_ == this) {
            desktop_.watch_ = nullptr;
        }
    }
    void wait(std::function<void()> ready) override { ready_ = std::move(ready); }
    void cancel() override { ready_ = nullptr; }

    void poll(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        if (!ready_ || ::poll(&p, 1, int(wait.count())) <= 0) {
            return;
        }
        std::exchange(ready_, nullptr)();
    }

private:
    SwayTestDesktop& desktop_;
    int fd_;
    std::function<void()> ready_;
};

SwayTestDesktop::SwayTestDesktop(ManualExecutor& main) : main_(main) {
    if (std::getenv("VARELO_SWAY") == nullptr) {
        throw std::runtime_error("run this under tests/env/with-sway");
    }
    auto connected = WaylandConnection::connect(
        main_, [this](int fd) { return std::make_unique<Watch>(*this, fd); });
    if (!connected) {
        throw std::runtime_error("no compositor: " + connected.error());
    }
    connection_ = std::move(connected).value();
}

SwayTestDesktop::~SwayTestDesktop() = default;

void SwayTestDesktop::pump(std::chrono::milliseconds wait, std::chrono::milliseconds step) {
    connection_->flush();
    if (watch_ != nullptr) {
        watch_->poll(wait);
    }
    main_.runPending();
    if (step > 0ms) {
        main_.advance(step);
    }
}

bool SwayTestDesktop::waitUntil(const std::function<bool()>& condition,
                                std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        for (int i = 0; i < 5; ++i) {
            pump();
        }
        if (condition()) {
            return true;
        }
    }
    return false;
}

Capture SwayTestDesktop::capture(const std::string& name) const {
    return Capture::fromPpm(output("grim -t ppm -o '" + name + "' -"));
}

bool SwayTestDesktop::waitForPixel(int x, int y, Rgb colour, const std::string& name,
                                   std::string* seen, int tolerance) {
    Rgb last{-1, -1, -1};
    const bool found = waitUntil([&] {
        last = capture(name).at(x, y);
        return near(last, colour, tolerance);
    });
    if (seen != nullptr) {
        *seen = describe(last);
    }
    return found;
}

std::string SwayTestDesktop::focusedAppId() const {
    const nlohmann::json whole = tree();
    const auto* node = focused(whole);
    if (node == nullptr || !node->contains("app_id") || !(*node)["app_id"].is_string()) {
        return {};
    }
    return (*node)["app_id"];
}

bool SwayTestDesktop::openTerminal(const std::string& appId) {
    auto terminal = std::make_unique<test::ChildProcess>();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    if (!terminal->start({"/usr/bin/foot", "-a", appId, "/bin/sleep", "600"}, env)) {
        return false;
    }
    terminals_.push_back(std::move(terminal));
    return waitUntil([&] { return hasAppId(tree(), appId); });
}

void SwayTestDesktop::click(int x, int y, int layoutWidth, int layoutHeight) {
    auto* seat = static_cast<wl_seat*>(connection_->bind(wl_seat_interface, 1));
    auto* manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        connection_->bind(zwlr_virtual_pointer_manager_v1_interface, 1));
    if (seat == nullptr || manager == nullptr) {
        throw std::runtime_error("the compositor offers no virtual pointer");
    }
    auto* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), std::uint32_t(x), std::uint32_t(y),
                                            std::uint32_t(layoutWidth),
                                            std::uint32_t(layoutHeight));
    zwlr_virtual_pointer_v1_frame(pointer);
    constexpr std::uint32_t leftButton = 0x110;  // BTN_LEFT
    zwlr_virtual_pointer_v1_button(pointer, nowMs(), leftButton, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, nowMs(), leftButton, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    connection_->roundtrip();
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_seat_destroy(seat);
    connection_->roundtrip();
}

}  // namespace varelo::testing
