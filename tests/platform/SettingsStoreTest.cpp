// Behaviour every settings store shares, run against the in-memory store and
// the file store alike.

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "varelo/platform/FileSettingsStore.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/testing/MemorySettingsStore.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

struct MemoryStore {
    std::unique_ptr<SettingsStore> make() { return std::make_unique<MemorySettingsStore>(); }
};

struct FileStore {
    test::TemporaryFolder folder;
    std::unique_ptr<SettingsStore> make() {
        return std::make_unique<FileSettingsStore>(folder / "varelo" / "settings.json");
    }
};

template <typename Maker>
class SettingsStoreTest : public ::testing::Test {
protected:
    Maker maker;
    std::unique_ptr<SettingsStore> made = maker.make();
};

using Stores = ::testing::Types<MemoryStore, FileStore>;
TYPED_TEST_SUITE(SettingsStoreTest, Stores);

TYPED_TEST(SettingsStoreTest, AFreshStoreAnswersDefaults) {
    SettingsStore& store = *this->made;
    store.registerDefault(settings::allowPairing, true);

    EXPECT_TRUE(store.boolean(settings::allowPairing));
    EXPECT_EQ(store.integer(settings::presentationDisplay), 0);
    EXPECT_EQ(store.unsigned32(settings::presentationDisplay), 0u);
    EXPECT_FALSE(store.boolean(settings::launchedBefore));
    EXPECT_FALSE(store.boolean(settings::noPeerToPeer));
    EXPECT_EQ(store.text(settings::hostID), std::nullopt);
    EXPECT_EQ(store.data("Orvanta.Varelo.devices.peers"), std::nullopt);
}

TYPED_TEST(SettingsStoreTest, AStoredValueOverridesTheDefaultUntilRemoved) {
    SettingsStore& store = *this->made;
    store.registerDefault(settings::allowPairing, true);

    ASSERT_TRUE(store.setBoolean(settings::allowPairing, false));
    EXPECT_FALSE(store.boolean(settings::allowPairing));

    ASSERT_TRUE(store.remove(settings::allowPairing));
    EXPECT_TRUE(store.boolean(settings::allowPairing));
    EXPECT_TRUE(store.remove("never.stored"));
}

TYPED_TEST(SettingsStoreTest, EveryKindOfValueReadsBackAsWritten) {
    SettingsStore& store = *this->made;
    const SettingsStore::Data binary{0x00, 0xFF, 0xC3, 0x28, 0x00, 0x7B};
    const std::string json = R"([{"id":"A","name":"Ana’s phone","pairedAt":7.5e8}])";

    ASSERT_TRUE(store.setBoolean("b", true));
    ASSERT_TRUE(store.setInteger("i", -42));
    ASSERT_TRUE(store.setInteger("max", std::numeric_limits<std::int64_t>::max()));
    ASSERT_TRUE(store.setText("t", "Ana’s téléphone 📱"));
    ASSERT_TRUE(store.setText("empty", ""));
    ASSERT_TRUE(store.setData("binary", binary));
    ASSERT_TRUE(store.setData("json", SettingsStore::Data(json.begin(), json.end())));

    EXPECT_TRUE(store.boolean("b"));
    EXPECT_EQ(store.integer("i"), -42);
    EXPECT_EQ(store.integer("max"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(store.text("t"), "Ana’s téléphone 📱");
    EXPECT_EQ(store.text("empty"), "");
    EXPECT_EQ(store.data("binary"), binary);
    EXPECT_EQ(store.data("json"), SettingsStore::Data(json.begin(), json.end()));
}

TYPED_TEST(SettingsStoreTest, ReadsOfAnotherKindFollowTheRules) {
    SettingsStore& store = *this->made;
    ASSERT_TRUE(store.setInteger("two", 2));
    ASSERT_TRUE(store.setBoolean("yes", true));
    ASSERT_TRUE(store.setText("text", "1"));
    ASSERT_TRUE(store.setData("data", {'1'}));

    EXPECT_TRUE(store.boolean("two"));  // non-zero integers are true
    EXPECT_EQ(store.integer("yes"), 1);
    EXPECT_FALSE(store.boolean("text"));
    EXPECT_EQ(store.integer("text"), 0);
    EXPECT_EQ(store.data("text"), std::nullopt);
    EXPECT_EQ(store.text("data"), std::nullopt);
}

TYPED_TEST(SettingsStoreTest, Unsigned32AcceptsOnlyItsRange) {
    SettingsStore& store = *this->made;
    struct Case {
        std::int64_t stored;
        std::optional<std::uint32_t> read;
    };
    for (const Case& c : {Case{0, 0u}, Case{69733382, 69733382u}, Case{4294967295, 4294967295u},
                          Case{4294967296, std::nullopt}, Case{-1, std::nullopt}}) {
        ASSERT_TRUE(store.setInteger(settings::presentationDisplay, c.stored));
        EXPECT_EQ(store.unsigned32(settings::presentationDisplay), c.read) << c.stored;
    }
    ASSERT_TRUE(store.setText(settings::presentationDisplay, "1"));
    EXPECT_EQ(store.unsigned32(settings::presentationDisplay), std::nullopt);
}

}  // namespace
}  // namespace varelo
