// How long a new virtual keyboard's keymap needs before its first key
// reaches the focused client whole. Run on with-sway's desktop:
//
//   tests/env/with-sway build/.../bench/keyboard_settle_harness [TRIALS] [MS...]
//
// For each settle time (milliseconds; 0 1 2 5 10 20 50 100 unless given),
// TRIALS times (10 unless given): a fresh poster, and so a fresh keyboard,
// types "pflbw" into one foot terminal at once; the line says how many
// bursts arrived whole, cut short (the first keys lost) or not at all.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "varelo/base/IoExecutor.h"
#include "varelo/control/VirtualKeyboardKeyPoster.h"
#include "varelo/testing/ChildProcess.h"
#include "varelo/testing/SwayTesting.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

using namespace std::chrono_literals;
using Key = KeyStroke::Key;

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(int argc, char** argv) {
    std::string why;
    if (!test::onSway(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    const int trials = argc > 1 ? std::atoi(argv[1]) : 10;
    std::vector<int> settles;
    for (int i = 2; i < argc; ++i) {
        settles.push_back(std::atoi(argv[i]));
    }
    if (settles.empty()) {
        settles = {0, 1, 2, 5, 10, 20, 50, 100};
    }

    MainLoopExecutor loop;
    auto connection = test::connectWithoutWatch(loop, &why);
    if (!connection) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // VARELO_DESK_KEYBOARD=1: the seat has a keyboard before foot starts,
    // as a desktop with a keyboard plugged in has.
    std::unique_ptr<test::DeskKeyboard> desk;
    if (const char* wanted = std::getenv("VARELO_DESK_KEYBOARD"); wanted && *wanted == '1') {
        desk = std::make_unique<test::DeskKeyboard>(connection);
    }

    test::TemporaryFolder folder("varelo-settle");
    const auto file = folder / "typed";
    test::ChildProcess terminal;
    if (!terminal.start({"/usr/bin/foot", "-a", "varelo-settle", "sh", "-c",
                         "stty raw -echo && exec cat > \"$1\"", "sh", file.string()},
                        test::desktopEnvironment())) {
        std::fprintf(stderr, "foot did not start\n");
        return 1;
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) {
        (void)terminal.pump(20ms);
    }
    if (!test::focusWindow("varelo-settle", 10s)) {
        std::fprintf(stderr, "foot's window never showed\n");
        return 1;
    }

    const std::vector<KeyStroke> burst{Key::letter(U'p'), Key::letter(U'f'), Key::letter(U'l'),
                                       Key::letter(U'b'), Key::letter(U'w')};
    std::printf("settle_ms whole cut lost (of %d)\n", trials);
    for (int settle : settles) {
        int whole = 0;
        int cut = 0;
        int lost = 0;
        for (int trial = 0; trial < trials; ++trial) {
            const std::size_t before = contents(file).size();
            const Duration wait = std::chrono::milliseconds(settle);
            auto poster = VirtualKeyboardKeyPoster::create(connection, {wait, wait});
            poster->postKeyStrokes(burst);
            // Whatever arrives comes within this.
            const auto deadline =
                std::chrono::steady_clock::now() + 300ms + std::chrono::milliseconds(settle);
            while (std::chrono::steady_clock::now() < deadline) {
                loop.context().run_for(5ms);
                (void)connection->roundtrip();
            }
            const std::string got = contents(file).substr(before);
            if (got == "pflbw") {
                ++whole;
            } else if (got.empty()) {
                ++lost;
            } else {
                ++cut;
            }
            poster.reset();
            (void)connection->roundtrip();
        }
        std::printf("%9d %5d %3d %4d\n", settle, whole, cut, lost);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace
}  // namespace varelo

int main(int argc, char** argv) {
    return varelo::run(argc, argv);
}
