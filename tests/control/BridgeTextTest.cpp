// What a bridge read, made fit for a phone: its texts and its numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/Printers.h"
#include "varelo/control/BridgeText.h"
#include "varelo/control/PresentationMonitor.h"

namespace varelo {
namespace {

using Reading = PresentationMonitor::Reading;

// Each text goes through both functions, which clean alike but differ in two ways: notes keep line
// breaks as \n where a title turns them into spaces, and a title is cut much shorter.
TEST(BridgeText, NotesAndTitlesAreCleanedTrimmedAndBounded) {
    const std::string longLine(5000, 'a');
    const std::string megabyte = std::string(1 << 20, 'x') + "\nend";
    // Only so much is looked at.
    const std::string dropped = std::string(1 << 20, '\x01') + "end";
    // 4093 bytes then "é": the cut falls inside the character.
    const std::string straddling = std::string(4092, 'b') + "\u00e9" + "tail";
    // No value for notes or title means that nothing visible was left after cleaning. An empty
    // string is not an accepted result.
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> notes;
        std::optional<std::string> title;
    };
    // Bounds count bytes, and "…" takes three of them: 4093 + 3 = 4096 for notes, 197 + 3 = 200
    // for titles. In the straddling row the two-byte "é" would be split at 4093, so it goes whole
    // and 4092 remain. With 4090 letters and five spaces, the cut leaves three spaces, which are
    // trimmed before the "…". Invalid UTF-8 gives one U+FFFD per bad byte. Some literals are split
    // because a hex escape would swallow a following letter such as b.
    const std::vector<Case> cases{
        {"plain", "Say hello", "Say hello", "Say hello"},
        {"empty", "", std::nullopt, std::nullopt},
        {"white space only", " \t\n\u2028\u3000 ", std::nullopt, std::nullopt},
        {"every line break", "a\r\nb\rc\vd\u2028e\u2029f\u0085g", "a\nb\nc\nd\ne\nf\ng",
         "a b c d e f g"},
        {"trimmed of Unicode spaces", "\u3000\t x y\u00a0\u2003\n", "x y", "x y"},
        {"tabs become spaces", "a\tb", "a b", "a b"},
        {"control characters go",
         std::string("a\x01") + "b\x1b[31mc\x7f" + "d\u0090e" + std::string(1, '\0') + "f",
         "ab[31mcdef", "ab[31mcdef"},
        {"reordering characters go",
         "\u202eevil\u202c \u200e\u200fx\u061c\u2066y\u2067\u2068\u2069\u202a\u202b\u202d",
         "evil xy", "evil xy"},
        {"invalid UTF-8 is replaced",
         "a\xff"
         "b\xc3(\xed\xa0\x80",
         "a\uFFFDb\uFFFD(\uFFFD\uFFFD\uFFFD", "a\uFFFDb\uFFFD(\uFFFD\uFFFD\uFFFD"},
        {"truncated sequence at the end", "ok\xe2\x82", "ok\uFFFD\uFFFD", "ok\uFFFD\uFFFD"},
        {"other scripts stay", "Привет, 世界 🎉", "Привет, 世界 🎉", "Привет, 世界 🎉"},
        {"long line", longLine, std::string(4093, 'a') + "…", std::string(197, 'a') + "…"},
        {"cut inside a character", straddling, std::string(4092, 'b') + "…",
         std::string(197, 'b') + "…"},
        {"a megabyte of notes", megabyte, std::string(4093, 'x') + "…",
         std::string(197, 'x') + "…"},
        {"a megabyte of dropped characters", dropped, std::nullopt, std::nullopt},
        {"spaces before the cut", std::string(4090, 'c') + "     more",
         std::string(4090, 'c') + "…", std::string(197, 'c') + "…"},
        {"exactly the bound", std::string(4096, 'd'), std::string(4096, 'd'),
         std::string(197, 'd') + "…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The megabyte of dropped characters must give no notes although "end" follows it: the
        // limit on what is looked at counts the input, not the characters that survive.
        EXPECT_EQ(bridgeText::notes(c.text), c.notes);
        EXPECT_EQ(bridgeText::title(c.text), c.title);
    }
}

TEST(BridgeText, BoundsHoldForAnyText) {
    // Pairs of bytes of every sort (controls, ASCII, leads and continuations
    // of UTF-8, bytes never in it) repeated past the bound: what comes out
    // stays within it, a title on one line.
    const std::vector<unsigned char> bytes{0x00, 0x0a, 0x0d, 0x20, 0x41, 0x7f, 0x80, 0x85,
                                           0xa0, 0xc2, 0xc3, 0xe2, 0xed, 0xf0, 0xf4, 0xff};
    // Sixteen values give 256 pairs. A byte such as 0xff grows to a three-byte U+FFFD, so a bound
    // checked on the input alone would not hold for the output.
    for (unsigned char high : bytes) {
        for (unsigned char low : bytes) {
            std::string text;
            // 2100 pairs make 4200 bytes, 104 more than the notes bound, so a pair that survives
            // cleaning has to be cut.
            for (int i = 0; i < 2100; ++i) {
                text.push_back(static_cast<char>(high));
                text.push_back(static_cast<char>(low));
            }
            const auto notes = bridgeText::notes(text);
            const auto title = bridgeText::title(text);
            // A pair such as two 0x00 bytes cleans to nothing, so a missing result is accepted
            // here. A result that is present must hold some text.
            if (notes) {
                EXPECT_LE(notes->size(), bridgeText::notesBound);
                EXPECT_FALSE(notes->empty());
            }
            if (title) {
                EXPECT_LE(title->size(), bridgeText::titleBound);
                EXPECT_EQ(title->find('\n'), std::string::npos);
            }
        }
    }
}

// Each number is judged for itself: a bad one is dropped and the rest of the reading stays. Slide
// 13 of 12 loses the slide but keeps the count, and a dropped count of -1 no longer limits slide
// 2. A count of 0 is valid. 10,000 slides pass and 100,001 do not. The bridge's last field, "Deck"
// in the first row, has no counterpart in the result.
TEST(ReadingFrom, KeepsOnlyNumbersThatMakeSense) {
    using Bridged = PresentationBridge::Reading;
    struct Case {
        std::string name;
        Bridged read;
        Reading reading;
    };
    const std::vector<Case> cases{
        {"a show", Bridged{3, 12, true, "Welcome", "Deck"}, Reading{3, 12, true, "Welcome"}},
        {"the editor", Bridged{1, 1, false, std::nullopt, std::nullopt},
         Reading{1, 1, false, std::nullopt}},
        {"nothing known", Bridged{}, Reading{}},
        {"slide 0", Bridged{0, 12, true, {}, {}}, Reading{std::nullopt, 12, true, {}}},
        {"slide beyond the count", Bridged{13, 12, true, {}, {}},
         Reading{std::nullopt, 12, true, {}}},
        {"negative count", Bridged{2, -1, false, {}, {}}, Reading{2, std::nullopt, false, {}}},
        {"an empty deck", Bridged{std::nullopt, 0, false, {}, {}},
         Reading{std::nullopt, 0, false, {}}},
        {"10,000 slides", Bridged{9999, 10000, true, {}, {}}, Reading{9999, 10000, true, {}}},
        {"absurd count", Bridged{5, 100001, true, {}, {}}, Reading{5, std::nullopt, true, {}}},
        {"absurd slide without a count", Bridged{100001, std::nullopt, true, {}, {}},
         Reading{std::nullopt, std::nullopt, true, {}}},
        {"largest numbers", Bridged{INT64_MAX, INT64_MAX, false, {}, {}}, Reading{}},
        {"notes cleaned", Bridged{1, 2, true, "\u202e one\r\ntwo \x07", {}},
         Reading{1, 2, true, "one\ntwo"}},
        {"blank notes", Bridged{1, 2, true, " \n ", {}}, Reading{1, 2, true, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PresentationMonitor::readingFrom(c.read), c.reading);
    }
}

}  // namespace
}  // namespace varelo
