// From a slide command's key to the page it turns, in Zathura on headless
// sway: our virtual keyboard (one kept for the run) against wtype, a process
// per key, measured the same way in the same run. Run on with-sway's
// desktop:
//
//   tests/env/with-sway build/.../bench/key_to_page_harness [ROUNDS]
//
// Each round (20 unless given) times, in turn: our poster's Page Down (the
// key Zathura's table uses for next) or Page Up at the last page, and
// `wtype -s 50 -k Next` (or Prior), 50 ms being what wtype needs after making
// its keyboard not to lose the key; and counts how often plain `wtype -k`
// loses it. Each time runs from the post (or the process's start) to the
// page number Zathura shows on the session bus changing. The seat has a
// keyboard of its own, as a desktop with one plugged in.

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "varelo/base/IoExecutor.h"
#include "varelo/control/VirtualKeyboardKeyPoster.h"
#include "varelo/testing/ChildProcess.h"
#include "varelo/testing/SwayTesting.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto patience = 5s;

class Zathura {
public:
    explicit Zathura(pid_t pid)
        : bus_(sdbus::createSessionBusConnection()),
          proxy_(sdbus::createProxy(*bus_, "org.pwmt.zathura.PID-" + std::to_string(pid),
                                    "/org/pwmt/zathura")) {}

    // The page shown (from 0); none while Zathura does not answer.
    std::optional<std::uint32_t> page() { return property("pagenumber"); }
    std::optional<std::uint32_t> pages() { return property("numberofpages"); }

private:
    std::optional<std::uint32_t> property(const std::string& name) {
        try {
            return proxy_->getProperty(name).onInterface("org.pwmt.zathura").get<std::uint32_t>();
        } catch (const sdbus::Error&) {
            return std::nullopt;
        }
    }

    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> proxy_;
};

// Milliseconds from `start` until the page is no longer `from`; none when it
// did not change within the patience.
std::optional<double> untilPageLeaves(Zathura& zathura, std::uint32_t from,
                                      SteadyClock::time_point start) {
    while (SteadyClock::now() - start < patience) {
        const auto page = zathura.page();
        if (page && *page != from) {
            return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        }
        // Not a busy loop: on two cores it would slow Zathura and sway.
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

struct Series {
    const char* name;
    std::vector<double> times;
    int lost = 0;

    void add(std::optional<double> time) {
        if (time) {
            times.push_back(*time);
        } else {
            ++lost;
        }
    }
    double at(double q) const {
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))];
    }
    void print() const {
        if (times.empty()) {
            std::printf("%-22s no page turned, %d lost\n", name, lost);
            return;
        }
        std::printf("%-22s median %7.1f ms  p90 %7.1f ms  (%zu turned, %d lost)\n", name, at(0.5),
                    at(0.9), times.size(), lost);
    }
};

std::optional<double> byWtype(Zathura& zathura, std::uint32_t from, bool forward, bool pause) {
    std::vector<std::string> argv{"/usr/bin/wtype"};
    if (pause) {
        argv.insert(argv.end(), {"-s", "50"});
    }
    argv.insert(argv.end(), {"-k", forward ? "Next" : "Prior"});
    test::ChildProcess wtype;
    const auto start = SteadyClock::now();
    if (!wtype.start(argv, test::desktopEnvironment())) {
        return std::nullopt;
    }
    const auto time = untilPageLeaves(zathura, from, start);
    (void)wtype.wait(5s);
    return time;
}

int run(int argc, char** argv) {
    std::string why;
    if (!test::onSway(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    MainLoopExecutor loop;
    auto connection = test::connectWithoutWatch(loop, &why);
    if (!connection) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    test::DeskKeyboard desk(connection);

    test::TemporaryFolder folder("varelo-page");
    const auto deck = folder / "deck.pdf";
    std::filesystem::copy_file(VARELO_DECK, deck);
    test::ChildProcess viewer;
    if (!viewer.start({"/usr/bin/zathura", deck.string()}, test::desktopEnvironment())) {
        std::fprintf(stderr, "zathura did not start\n");
        return 1;
    }
    Zathura zathura(viewer.pid());
    const auto deadline = SteadyClock::now() + 30s;
    while (!zathura.pages() && SteadyClock::now() < deadline) {
        (void)viewer.pump(50ms);
    }
    const auto pages = zathura.pages();
    if (!pages || *pages < 2 || !test::focusWindow("org.pwmt.zathura", 10s)) {
        std::fprintf(stderr, "zathura never showed the deck: %s\n", viewer.err().c_str());
        return 1;
    }

    auto poster = VirtualKeyboardKeyPoster::create(connection);
    // The keyboard settles; the seat's answer comes with a round trip.
    for (int turn = 0; turn < 20; ++turn) {
        loop.context().run_for(5ms);
        (void)connection->roundtrip();
    }
    // Zathura draws each page the first time it shows it, slowly under
    // load: once through the deck and back, untimed.
    for (const auto key : {KeyStroke::Key::pageDown, KeyStroke::Key::pageUp}) {
        for (std::uint32_t turn = 1; turn < *pages; ++turn) {
            const auto page = zathura.page();
            const std::vector<KeyStroke> stroke{key};
            poster->postKeyStrokes(stroke);
            (void)untilPageLeaves(zathura, page.value_or(0), SteadyClock::now());
        }
    }

    Series ours{"virtual keyboard", {}, 0};
    Series paused{"wtype -s 50", {}, 0};
    Series plain{"wtype (no pause)", {}, 0};
    // VARELO_ONLY_OURS=1 leaves wtype out.
    const char* only = std::getenv("VARELO_ONLY_OURS");
    std::vector<Series*> measured{&ours, &paused, &plain};
    if (only != nullptr && *only == '1') {
        measured = {&ours};
    }
    for (int round = 0; round < rounds; ++round) {
        for (Series* series : measured) {
            const auto page = zathura.page();
            if (!page) {
                std::fprintf(stderr, "zathura stopped answering\n");
                return 1;
            }
            const bool forward = *page + 1 < *pages;
            if (series == &ours) {
                const std::vector<KeyStroke> key{forward ? KeyStroke::Key::pageDown
                                                         : KeyStroke::Key::pageUp};
                const auto start = SteadyClock::now();
                poster->postKeyStrokes(key);
                ours.add(untilPageLeaves(zathura, *page, start));
            } else {
                series->add(byWtype(zathura, *page, forward, series == &paused));
            }
            // What the compositor said meanwhile, and a moment for Zathura.
            loop.context().run_for(50ms);
            (void)connection->roundtrip();
        }
    }
    ours.print();
    paused.print();
    plain.print();
    if (!ours.times.empty() && !paused.times.empty()) {
        std::printf("median ratio wtype -s 50 / virtual keyboard: %.1f\n",
                    paused.at(0.5) / ours.at(0.5));
    }
    return 0;
}

}  // namespace
}  // namespace varelo

int main(int argc, char** argv) {
    return varelo::run(argc, argv);
}
