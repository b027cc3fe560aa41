#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "varelo/platform/Edid.h"

namespace varelo {
namespace {

// A base block as monitors send it: "DEL" product 0xa0b1, serial 0x4c305a32,
// one timing, then a serial text, a name and a range descriptor.
std::vector<std::uint8_t> dellBlock() {
    std::vector<std::uint8_t> block(128, 0);
    const std::uint8_t head[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00,
                                 0x10, 0xac, 0xb1, 0xa0, 0x32, 0x5a, 0x30, 0x4c};
    std::memcpy(block.data(), head, sizeof head);
    block[54] = 0x56;  // a detailed timing: nonzero pixel clock
    block[55] = 0x5e;
    const auto descriptor = [&block](std::size_t at, std::uint8_t tag, const char* text) {
        block[at + 3] = tag;
        std::uint8_t field[13];
        std::memset(field, ' ', sizeof field);
        const std::size_t length = std::strlen(text);
        std::memcpy(field, text, length);
        if (length < sizeof field) {
            field[length] = 0x0a;
        }
        std::memcpy(&block[at + 5], field, sizeof field);
    };
    descriptor(72, 0xff, "8KCR123");
    descriptor(90, 0xfc, "DELL U2720Q");
    descriptor(108, 0xfd, "range");
    return block;
}

TEST(Edid, ReadsWhoMadeTheMonitorWhichUnitItIsAndItsName) {
    const auto edid = Edid::parse(dellBlock());
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->identity, "DEL:a0b1:4c305a32:8KCR123");
    EXPECT_EQ(edid->name, "DELL U2720Q");

    // With extension blocks after the base block: the same.
    auto longer = dellBlock();
    longer.resize(256, 0x02);
    EXPECT_EQ(Edid::parse(longer), edid);
}

TEST(Edid, KeepsOnlyPrintableAsciiOfTheName) {
    auto block = dellBlock();
    const std::uint8_t name[13] = {' ',  'A', 0xc9, 'B', 0x01, 'C', ' ',
                                   0x0a, 'x', 'x',  'x', 'x',  'x'};
    std::memcpy(&block[95], name, sizeof name);
    block[75] = 0x10;  // no serial text: that descriptor becomes a dummy
    const auto edid = Edid::parse(block);
    ASSERT_TRUE(edid);
    EXPECT_EQ(edid->name, "ABC");
    EXPECT_EQ(edid->identity, "DEL:a0b1:4c305a32");
}

// The name the menu shows, from the monitor name descriptor (tag 0xfc) of
// what a monitor sent; none where nothing usable names it.
TEST(Edid, TheMonitorsNameFromWhatItSent) {
    using Bytes = std::vector<std::uint8_t>;
    const auto withName = [](std::initializer_list<std::uint8_t> text) {
        auto block = dellBlock();
        std::fill(block.begin() + 95, block.begin() + 108, ' ');
        std::copy(text.begin(), text.end(), block.begin() + 95);
        return block;
    };
    const auto changed = [](auto change) {
        auto block = dellBlock();
        change(block);
        return block;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::optional<std::string> name;  // none: not an EDID at all
    };
    const Case cases[] = {
        {"a name ended by a line feed", dellBlock(), "DELL U2720Q"},
        {"thirteen letters, no line feed",
         withName({'P', 'H', 'L', ' ', '2', '7', '5', 'E', '1', 'S', 'X', 'Y', 'Z'}),
         "PHL 275E1SXYZ"},
        {"no name descriptor", changed([](Bytes& b) { b[93] = 0xfd; }), ""},
        {"a name tag in a timing, not a descriptor", changed([](Bytes& b) { b[90] = 0x01; }), ""},
        {"only spaces", withName({0x0a}), ""},
        {"Latin-1 and control bytes left out", withName({'B', 0xe9, 'n', 'Q', 0x07, 0x0a}),
         "BnQ"},
        {"UTF-8 left out", withName({0xc3, 0xa9, 'c', 'r', 'a', 'n', 0x0a}), "cran"},
        {"cut short in its last descriptor", changed([](Bytes& b) { b.resize(100); }),
         std::nullopt},
        {"garbage of the right length", Bytes(128, 0x5a), std::nullopt},
        {"nothing", Bytes{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto edid = Edid::parse(c.bytes);
        ASSERT_EQ(edid.has_value(), c.name.has_value());
        if (edid) {
            EXPECT_EQ(edid->name, *c.name);
        }
    }
}

TEST(Edid, RefusesWhatIsNotAnEdid) {
    auto block = dellBlock();
    EXPECT_FALSE(Edid::parse(std::span(block).first(127)));
    EXPECT_FALSE(Edid::parse({}));
    block[7] = 0xff;
    EXPECT_FALSE(Edid::parse(block));
}

}  // namespace
}  // namespace varelo
