// A slide command's road through the host on a real desktop, and what it
// adds to the time a presentation takes to change slides.
//
//  - slideFrameToXTest: from a sealed {"slide":{"_0":"next"}} frame in the
//    server's hands to the XTest call returning: opening and decoding it on
//    the server's thread, the hop to the main thread, and the slide driver
//    finding the application in front (already active) and posting its
//    stroke. Budget: 200 µs at the 99th percentile. Once with Impress in
//    front, once with Google Slides in Chromium (whose title is read).
//  - impressNextHostVersusDirect: LibreOffice Impress showing a slideshow;
//    the time from the command to the slide index changing (read over UNO),
//    through the host's road above and by posting the same key directly,
//    and their ratio (budget: under 1.2).
//
// They type into the display they are given, so they run only on a private
// test desktop:  tests/env/with-x11 build/bench/bench/bench_driver

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/control/DesktopSlideDriver.h"
#include "varelo/control/EwmhWindowSystem.h"
#include "varelo/control/PresentationBridges.h"
#include "varelo/control/XTestKeyPoster.h"
#include "varelo/link/SecureChannel.h"
#include "varelo/protocol/Json.h"

// Xlib last: its macros (None, Bool, Status) would rename other headers' names.
// clang-format off
#include "varelo/testing/AppsTesting.h"
#include "varelo/testing/TestWindows.h"
// clang-format on
#undef ClientMessage  // Xlib's event type, and the name of our message

namespace varelo {
namespace {

using Micros = std::chrono::duration<double, std::micro>;

bool onTestDesktop(benchmark::State& state) {
    if (std::getenv("VARELO_X11") == nullptr) {
        state.SkipWithError("types into the display: run under tests/env/with-x11");
        return false;
    }
    return true;
}

// The host as it runs: the server's queue, a main loop on a thread of its
// own, and the slide driver on it over the real window system and XTest.
class Host {
public:
    Host() : mainThread_([this] { main_.run(); }) {
        driver_ = DesktopSlideDriver::create({main_, windows_, keys_, bridges_});
    }
    ~Host() {
        // The driver belongs to the main thread: it goes there.
        std::promise<void> gone;
        main_.post([&] {
            driver_.reset();
            gone.set_value();
        });
        gone.get_future().wait();
        main_.quit();
        mainThread_.join();
    }

    [[nodiscard]] bool ready() const { return keys_.connected(); }

    // The two halves of deliver(), for seeing where the time goes: the hop
    // from the server's thread to the main thread and back to the caller
    // with nothing done; and perform() on the main thread alone.
    double hop() {
        std::promise<double> done;
        server_.post([&] {
            const auto arrived = std::chrono::steady_clock::now();
            main_.post([&, arrived] {
                done.set_value(Micros(std::chrono::steady_clock::now() - arrived).count());
            });
        });
        return done.get_future().get();
    }
    double performOnly() {
        std::promise<double> done;
        main_.post([&] {
            const auto start = std::chrono::steady_clock::now();
            const bool performed = driver_->perform(SlideCommand::next);
            done.set_value(performed ? Micros(std::chrono::steady_clock::now() - start).count()
                                     : 0);
        });
        return done.get_future().get();
    }

    // The phone's part, not timed: one sealed command.
    [[nodiscard]] Bytes sealedNext() {
        const std::string json =
            encode(ClientMessage{ClientMessage::Slide{SlideCommand::next}}).value();
        return phone_.seal(Bytes(json.begin(), json.end())).value();
    }

    // The host's part: from the frame in the server's hands to the XTest
    // call returning. Returns its duration; 0 if the command did not make it.
    double deliver(const Bytes& frame) {
        std::promise<double> done;
        server_.post([&] {
            const auto arrived = std::chrono::steady_clock::now();
            auto opened = host_.open(frame);
            if (!opened) {
                done.set_value(0);
                return;
            }
            auto message = decodeClientMessage(
                std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
            if (!message || message->as<ClientMessage::Slide>() == nullptr) {
                done.set_value(0);
                return;
            }
            const SlideCommand command = message->as<ClientMessage::Slide>()->command;
            main_.post([&, arrived, command] {
                const bool performed = driver_->perform(command);
                const Micros took = std::chrono::steady_clock::now() - arrived;
                done.set_value(performed ? took.count() : 0);
            });
        });
        return done.get_future().get();
    }

private:
    SecretKey phoneToHost_ = SecretKey::random();
    SecretKey hostToPhone_ = SecretKey::random();
    SecureChannel phone_{phoneToHost_, hostToPhone_};
    SecureChannel host_{hostToPhone_, phoneToHost_};
    SerialExecutor server_{"varelo.server"};
    MainLoopExecutor main_;
    EwmhWindowSystem windows_;
    XTestKeyPoster keys_;
    // None: the keys' path.
    PresentationBridges bridges_;
    std::shared_ptr<DesktopSlideDriver> driver_;
    std::thread mainThread_;
};

enum class Part { whole, hop, perform };

void hostShare(benchmark::State& state, const test::TestWindows::Spec& front,
               Part part = Part::whole) {
    if (!onTestDesktop(state)) {
        return;
    }
    test::TestWindows desktop;
    const Window window = desktop.ok() ? desktop.open(front) : 0;
    if (window == 0 ||
        !test::TestWindows::waitUntil([&] { return desktop.activeWindow() == window; })) {
        state.SkipWithError("the window in front did not come up");
        return;
    }
    Host host;
    if (!host.ready()) {
        state.SkipWithError("no XTEST");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const Bytes frame = host.sealedNext();
        const double took = part == Part::hop       ? host.hop()
                            : part == Part::perform ? host.performOnly()
                                                    : host.deliver(frame);
        if (took == 0) {
            state.SkipWithError("the command was not delivered");
            return;
        }
        state.SetIterationTime(took / 1e6);
        micros.push_back(took);
        // Commands come at a person's pace, not back to back.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    bench::reportPercentiles(state, micros, "", "us");
}

void slideFrameToXTestImpress(benchmark::State& state) {
    hostShare(state,
              {"libreoffice", "libreoffice-impress", "deck.odp - LibreOffice Impress", {}, 4242});
}
BENCHMARK(slideFrameToXTestImpress)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

void slideFrameToXTestGoogleSlides(benchmark::State& state) {
    hostShare(state,
              {"chromium", "Chromium", "Quarterly review - Google Slides - Chromium", {}, 4343});
}
BENCHMARK(slideFrameToXTestGoogleSlides)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

void hopToMainThread(benchmark::State& state) {
    hostShare(state, {"libreoffice", "libreoffice-impress", "deck.odp", {}, 4242}, Part::hop);
}
BENCHMARK(hopToMainThread)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

void performOnMainThread(benchmark::State& state) {
    hostShare(state, {"libreoffice", "libreoffice-impress", "deck.odp", {}, 4242}, Part::perform);
}
BENCHMARK(performOnMainThread)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// Impress's slide index changing after the command, read over UNO about
// every millisecond; the host's road and a direct XTest key alternate, so
// that both meet the same LibreOffice.
void impressNextHostVersusDirect(benchmark::State& state) {
    if (!onTestDesktop(state)) {
        return;
    }
    test::Impress impress;
    if (!impress.ready()) {
        state.SkipWithError(("Impress did not start: " + impress.lastAnswer()).c_str());
        return;
    }
    EwmhWindowSystem windows;
    XTestKeyPoster direct;
    Host host;
    const std::vector<KeyStroke> right{KeyStroke::Key::right};
    const std::vector<KeyStroke> home{KeyStroke::Key::home};
    const auto frontIs = [&](const std::string& identity) {
        return test::TestWindows::waitUntil([&] {
            const auto front = windows.frontmostApplication();
            return front && front->bundleIdentifier == identity;
        });
    };
    if (!frontIs("libreoffice-impress")) {
        state.SkipWithError("Impress is not in front");
        return;
    }
    direct.postKeyStrokes(std::vector<KeyStroke>{KeyStroke::Key::f5});
    if (!impress.showStarted() || !frontIs("LibreOffice 7.4")) {
        state.SkipWithError(("the show did not start: " + impress.lastAnswer()).c_str());
        return;
    }

    std::vector<double> hostMillis;
    std::vector<double> directMillis;
    const auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::chrono::nanoseconds(std::chrono::seconds(ts.tv_sec)) +
               std::chrono::nanoseconds(ts.tv_nsec);
    };
    for (auto _ : state) {
        for (int round = 0; round < state.range(0); ++round) {
            for (int slide = 1; slide < 5; ++slide) {
                const bool throughHost = (round + slide) % 2 == 0;
                const Bytes frame = throughHost ? host.sealedNext() : Bytes();
                const std::string wanted = "playing " + std::to_string(slide) + " 5";
                // The reader is told first, and is polling before the key goes.
                impress.startWaiting(wanted, std::chrono::seconds(5));
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                const auto sent = now();
                bool delivered = true;
                if (throughHost) {
                    delivered = host.deliver(frame) > 0;
                } else {
                    direct.postKeyStrokes(right);
                }
                const auto changed = impress.finishWaiting(std::chrono::seconds(10));
                if (!changed || !delivered) {
                    const std::string why =
                        std::string(throughHost ? "through the host" : "direct") +
                        (delivered ? "" : ", not delivered") + ", no change to " + wanted + ": " +
                        impress.lastAnswer();
                    state.SkipWithError(why.c_str());
                    return;
                }
                const double millis =
                    std::chrono::duration<double, std::milli>(*changed - sent).count();
                (throughHost ? hostMillis : directMillis).push_back(millis);
            }
            direct.postKeyStrokes(home);
            impress.waitFor("playing 0 5");
        }
    }
    bench::reportPercentiles(state, hostMillis, "host_", "ms");
    bench::reportPercentiles(state, directMillis, "direct_", "ms");
    std::sort(hostMillis.begin(), hostMillis.end());
    std::sort(directMillis.begin(), directMillis.end());
    if (!hostMillis.empty() && !directMillis.empty()) {
        state.counters["ratio_p50"] =
            hostMillis[hostMillis.size() / 2] / directMillis[directMillis.size() / 2];
    }
}
BENCHMARK(impressNextHostVersusDirect)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varelo

BENCHMARK_MAIN();
