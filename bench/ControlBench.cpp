// What a slide command costs the main thread between the decoded message and
// the XTest call returning (budget: 200 µs at the 99th percentile): telling
// the application in front, choosing its strokes, and posting them.
//
// The posting benchmarks type into the X display they are given, so they run
// only on a private test desktop: tests/env/with-x11 build/bench/bench/bench_control

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "Percentiles.h"
#include "varelo/control/AppDetection.h"
#include "varelo/control/CommandMapping.h"
#include "varelo/control/XTestKeyPoster.h"

namespace varelo {
namespace {

constexpr std::string_view slidesTitle = "Quarterly review 2024 - Google Slides - Chromium";
constexpr std::string_view otherTitle = "Re: quarterly numbers - Inbox - Mozilla Thunderbird";

void detectBrowserWithSlides(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(detectApp("Chromium", slidesTitle));
    }
}
BENCHMARK(detectBrowserWithSlides);

// The slowest title: all fourteen fragments tried and missed.
void detectBrowserWithoutSlides(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(detectApp("firefox-esr", otherTitle));
    }
}
BENCHMARK(detectBrowserWithoutSlides);

void actionForNext(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            actionForCommand(SlideCommand::next, PresentationApp::googleSlides, "Chromium"));
    }
}
BENCHMARK(actionForNext);

void actionForSlide128(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(actionForSlideNumber(128, PresentationApp::impress));
    }
}
BENCHMARK(actionForSlide128);

std::unique_ptr<XTestKeyPoster> privatePoster(benchmark::State& state) {
    if (std::getenv("VARELO_X11") == nullptr) {
        state.SkipWithError("types into the display: run under tests/env/with-x11");
        return nullptr;
    }
    auto poster = std::make_unique<XTestKeyPoster>();
    if (!poster->connected()) {
        state.SkipWithError("no X display");
        return nullptr;
    }
    return poster;
}

// Commands come at a person's pace. Back to back, tens of thousands a
// second, they would fill the server's queue and time its back-pressure
// instead; so each is followed by an untimed pause.
void pause(benchmark::State& state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    state.ResumeTiming();
}

// The whole main-thread road of "next" to Google Slides in Chromium: detect,
// map, post one stroke.
void commandToXTest(benchmark::State& state) {
    auto poster = privatePoster(state);
    if (!poster) {
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const PresentationApp app = detectApp("Chromium", slidesTitle);
        const SlideAction action = actionForCommand(SlideCommand::next, app, "Chromium");
        poster->postKeyStrokes(action.strokes());
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        pause(state);
    }
    bench::reportPercentiles(state, micros);
}
BENCHMARK(commandToXTest)->Iterations(5000);

// Start from the current slide in Google Slides: two modifiers around F5.
void postControlShiftF5(benchmark::State& state) {
    auto poster = privatePoster(state);
    if (!poster) {
        return;
    }
    const std::vector<KeyStroke> strokes{
        {KeyStroke::Key::f5, {KeyStroke::Modifiers::control, KeyStroke::Modifiers::shift}}};
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        poster->postKeyStrokes(strokes);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        pause(state);
    }
    bench::reportPercentiles(state, micros);
}
BENCHMARK(postControlShiftF5)->Iterations(5000);

// Go to slide 128: four strokes in one batch.
void postSlide128(benchmark::State& state) {
    auto poster = privatePoster(state);
    if (!poster) {
        return;
    }
    const SlideAction action = actionForSlideNumber(128, PresentationApp::impress);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        poster->postKeyStrokes(action.strokes());
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        pause(state);
    }
    bench::reportPercentiles(state, micros);
}
BENCHMARK(postSlide128)->Iterations(5000);

}  // namespace
}  // namespace varelo

BENCHMARK_MAIN();
