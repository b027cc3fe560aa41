/*
 * Feeds lists of monitor facts to describeMonitors() and checks the displays that come back: their
 * names, main and built-in flags, and identifiers. Small builders make facts for a real output or
 * a virtual monitor, and fixed rectangles decide which of them mirror each other. The identifier
 * gets the most attention, because it is stored in settings: it must stay the same when monitors
 * are listed in another order or others come and go. It must also be distinct within a list and
 * not 0.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "varelo/platform/MonitorFacts.h"

namespace varelo {
namespace {

// An empty name stands for an EDID that identifies the monitor but carries no readable model name.
Edid edid(std::string identity, std::string name = "") {
    return {std::move(identity), std::move(name)};
}

// An output is named after its connector, so the connector fills both of the first two fields.
// Make and model stay unset, as for a monitor known by its EDID or connector alone.
MonitorFacts output(std::string connector, DisplayBounds bounds,
                    std::optional<Edid> monitorEdid = std::nullopt,
                    MonitorRole role = MonitorRole::secondary) {
    return {connector, connector, std::move(monitorEdid), MonitorOrigin::output, role, bounds};
}

// A monitor set up by the user has a name of its own and no EDID. The connector may be empty when
// no output is tied to it.
MonitorFacts virtualMonitor(std::string name, DisplayBounds bounds, std::string connector = "") {
    return {std::move(name),     std::move(connector),   std::nullopt,
            MonitorOrigin::user, MonitorRole::secondary, bounds};
}

// Position, then size. The three stand side by side: `right` starts at 1920, where `left` ends,
// and `farRight` at 1920 + 2560 = 4480. Two monitors therefore mirror each other only when a test
// gives them the same rectangle.
constexpr DisplayBounds left{0, 0, 1920, 1080};
constexpr DisplayBounds right{1920, 0, 2560, 1440};
constexpr DisplayBounds farRight{4480, 0, 1280, 1024};

// Returns 0 for a name not in the list, a value the tests expect no display to have. With two
// displays of one name it finds the first, so it suits lists of distinct names.
std::uint32_t idOf(const std::vector<DisplayDescription>& displays, std::string_view name) {
    const auto found = std::find_if(displays.begin(), displays.end(),
                                    [name](const auto& display) { return display.name == name; });
    return found != displays.end() ? found->id : 0;
}

TEST(MonitorFacts, NamesComeFromTheEdidTheConnectorOrTheVirtualMonitor) {
    struct Case {
        MonitorFacts monitor;
        std::string name;
        bool builtIn;
    };
    // An output takes its EDID name if there is one, else its connector. An eDP, LVDS or DSI
    // connector, in capitals or not, overrides both with "Built-in Display". A virtual monitor
    // keeps its own name even on such a connector, as HALF does, but still counts as built in.
    const Case cases[] = {
        {output("DP-1", left, edid("DEL:a0b1:00000000", "DELL U2720Q")), "DELL U2720Q", false},
        {output("HDMI-1", left), "HDMI-1", false},
        {output("HDMI-1", left, edid("GSM:5b09:00000001")), "HDMI-1", false},
        {output("DisplayPort-0", left), "DisplayPort-0", false},
        {output("eDP-1", left, edid("BOE:0747:00000000", "NE135FBM-N41")), "Built-in Display",
         true},
        {output("LVDS1", left), "Built-in Display", true},
        {output("DSI-1", left), "Built-in Display", true},
        {output("edp-1", left), "Built-in Display", true},
        {virtualMonitor("LEFT", left, "screen"), "LEFT", false},
        {virtualMonitor("RIGHT", left), "RIGHT", false},
        {virtualMonitor("HALF", left, "eDP-1"), "HALF", true},
    };
    for (const auto& c : cases) {
        // Described alone, so whatever its role it must come out as the main display.
        const auto displays = describeMonitors({c.monitor});
        ASSERT_EQ(displays.size(), 1u) << c.name;
        EXPECT_EQ(displays[0].name, c.name) << c.monitor.connector;
        EXPECT_EQ(displays[0].builtIn, c.builtIn) << c.monitor.connector;
        EXPECT_EQ(displays[0].connector, c.monitor.connector) << "the small print";
        EXPECT_EQ(displays[0].bounds, left);
        EXPECT_TRUE(displays[0].main);
        EXPECT_NE(displays[0].id, 0u);
    }
}

TEST(MonitorFacts, MirrorsAreDroppedAndTheMainDisplayIsThePrimaryOne) {
    // No primary: the first is main.
    auto displays = describeMonitors({output("DP-1", left), output("DP-2", right)});
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_TRUE(displays[0].main);
    EXPECT_FALSE(displays[1].main);

    // The primary one, wherever it is listed.
    displays = describeMonitors(
        {output("DP-1", left), output("DP-2", right, std::nullopt, MonitorRole::primary)});
    // Being listed first counts only when no monitor is primary.
    EXPECT_FALSE(displays[0].main);
    EXPECT_TRUE(displays[1].main);

    // HDMI-1 shows what DP-1 shows: it is left out, and its primary role
    // passes to the display it mirrors.
    displays = describeMonitors({output("DP-1", left), output("DP-2", right),
                                 output("HDMI-1", left, std::nullopt, MonitorRole::primary)});
    // Three monitors in, two out: DP-1 and HDMI-1 share one rectangle and become one display under
    // the name listed first.
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].name, "DP-1");
    EXPECT_TRUE(displays[0].main);
    EXPECT_EQ(displays[1].name, "DP-2");
    EXPECT_FALSE(displays[1].main);
}

TEST(MonitorFacts, IdentifiersFollowTheMonitorNotItsPlaceInTheList) {
    const auto dell = edid("DEL:a0b1:4c305a32", "DELL U2720Q");
    const auto alone = describeMonitors({output("DP-1", left, dell)});
    const auto withOthers = describeMonitors(
        {output("HDMI-1", farRight), output("DP-1", left, dell), virtualMonitor("RIGHT", right)});
    // The same three monitors in reverse, so an identifier built from the position in the list
    // would differ for at least two of them.
    const auto reordered = describeMonitors(
        {virtualMonitor("RIGHT", right), output("DP-1", left, dell), output("HDMI-1", farRight)});
    const auto otherConnector = describeMonitors({output("DP-3", left, dell)});

    const auto id = alone[0].id;
    EXPECT_EQ(idOf(withOthers, "DELL U2720Q"), id);
    EXPECT_EQ(idOf(reordered, "DELL U2720Q"), id);
    EXPECT_EQ(idOf(reordered, "HDMI-1"), idOf(withOthers, "HDMI-1"));
    EXPECT_EQ(idOf(reordered, "RIGHT"), idOf(withOthers, "RIGHT"));
    EXPECT_EQ(otherConnector[0].id, id) << "the EDID names the monitor, not the connector";

    // Stored in settings from one version to the next: the hash must not
    // change. FNV-1a of "monitor:LEFT" and of "output:HDMI-1".
    EXPECT_EQ(describeMonitors({virtualMonitor("LEFT", left)})[0].id, 0x816840f4u);
    // With no EDID the connector is hashed, under a prefix other than the virtual monitor's, so a
    // virtual monitor named HDMI-1 would hash different text.
    EXPECT_EQ(describeMonitors({output("HDMI-1", left)})[0].id, 0xa2eae0fau);
}

TEST(MonitorFacts, IdenticalMonitorsAndHashCollisionsGetDistinctIdentifiers) {
    // Two units of one model that report the same EDID: the first connector
    // keeps the identifier the monitor has alone.
    const auto twin = edid("DEL:a0b1:00000000", "DELL P2419H");
    // The reference is taken on DP-2, yet below DP-1 is expected to have this identifier: it comes
    // from the EDID, and the connector only settles which twin keeps it.
    const auto alone = describeMonitors({output("DP-2", right, twin)});
    for (const auto& displays :
         {describeMonitors({output("DP-1", left, twin), output("DP-2", right, twin)}),
          describeMonitors({output("DP-2", right, twin), output("DP-1", left, twin)})}) {
        // Both twins have the same name, so they are told apart by rectangle: `left` is DP-1 in
        // both listings.
        const auto& first = displays[0].bounds == left ? displays[0] : displays[1];
        const auto& second = displays[0].bounds == left ? displays[1] : displays[0];
        EXPECT_EQ(first.id, alone[0].id);
        EXPECT_NE(second.id, first.id);
        // The replacement identifier must avoid 0 just as the hash does.
        EXPECT_NE(second.id, 0u);
    }

    // FNV-1a of "monitor:Z08504f56a" is 0, and "monitor:C02298b" and
    // "monitor:C0698b8" share one hash.
    const auto zero = describeMonitors({virtualMonitor("Z08504f56a", left)});
    EXPECT_NE(zero[0].id, 0u);
    // Here the name that sorts second is listed first. "C02298b" comes before "C0698b8" because of
    // the third character, 2 before 6.
    const auto colliding =
        describeMonitors({virtualMonitor("C0698b8", left), virtualMonitor("C02298b", right)});
    const auto swapped =
        describeMonitors({virtualMonitor("C02298b", right), virtualMonitor("C0698b8", left)});
    EXPECT_NE(colliding[0].id, colliding[1].id);
    EXPECT_EQ(idOf(colliding, "C02298b"), 0xc5d1aadfu) << "the first in name order keeps it";
    // The one that has to give way also gets the same replacement in either order, so its stored
    // identifier stays valid.
    EXPECT_EQ(idOf(swapped, "C0698b8"), idOf(colliding, "C0698b8"));
}

// A Wayland compositor reads the EDID itself and says make and model.
TEST(MonitorFacts, AMonitorTheCompositorDescribesIsNamedByModelAndKnownByConnectorAndModel) {
    // An output with make and model but no EDID, which is all a compositor passes on.
    auto described = [](std::string connector, DisplayBounds bounds, std::string make,
                        std::string model) {
        MonitorFacts facts = output(std::move(connector), bounds);
        facts.make = std::move(make);
        facts.model = std::move(model);
        return facts;
    };
    const auto twins = describeMonitors({described("DP-1", left, "Dell Inc.", "DELL P2419H"),
                                         described("DP-2", right, "Dell Inc.", "DELL P2419H")});
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].name, "DELL P2419H");
    EXPECT_EQ(twins[1].name, "DELL P2419H");
    EXPECT_EQ(twins[1].connector, "DP-2");
    // With the same make and model, only the connector can tell the twins apart, so it has to be
    // part of the identifier.
    EXPECT_NE(twins[0].id, twins[1].id);
    // Each keeps its identifier when the other is unplugged.
    EXPECT_EQ(describeMonitors({described("DP-2", right, "Dell Inc.", "DELL P2419H")})[0].id,
              twins[1].id);
    // Another monitor on the same connector is another display.
    EXPECT_NE(describeMonitors({described("DP-1", left, "LG", "LG ULTRAFINE")})[0].id, twins[0].id);
    // The built-in rule wins over the model here too, which also keeps a bare code such as
    // "0x0747" from being shown as a name.
    EXPECT_EQ(describeMonitors({described("eDP-1", left, "BOE", "0x0747")})[0].name,
              "Built-in Display");
}

}  // namespace
}  // namespace varelo
