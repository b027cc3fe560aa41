// Reading a LibreOffice registry file's items without an XML library, and
// adding or taking out Varelo's pipe item with every other byte kept.

#include <gtest/gtest.h>

#include <string>

#include "varelo/platform/LibreOfficePipeItem.h"
#include "varelo/platform/RegistryModifications.h"

namespace varelo {
namespace {

// Every complete file below is this, some items and `tail`. The root declares the `oor` prefix
// that the items use, so items are not readable without it.
const std::string head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
const std::string tail = "</oor:items>\n";

// No line break at the end, so the result can be compared directly with the bytes of a scanned
// item. The value goes in unescaped, which lets a test pass in broken text.
std::string item(const std::string& path, const std::string& name, const std::string& value) {
    return "<item oor:path=\"" + path + "\"><prop oor:name=\"" + name +
           "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>";
}

// One file with four differently built items. Each item's range is checked against the original
// bytes, and its path and values against their decoded form.
TEST(RegistryModifications, FindsEachItemWithItsBytesAndDecodedValues) {
    const std::string first = item("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
    // The value mixes the forms that need decoding: a named entity, a decimal and a hexadecimal
    // character number, and a CDATA section whose "<b>" is text and not a tag.
    const std::string picked = item(
        "/org.openoffice.Office.Common/History/PickList/"
        "org.openoffice.Office.Common:ItemList['file:///home/ana/Q%20&amp;%20A.odp']",
        "Title", "Q &amp; A &#8212; &#x201C;draft&#x201D; <![CDATA[<b>]]>");
    const std::string nested =
        "<item oor:path=\"/org.openoffice.Office.Views/Windows\"><node oor:name=\"swriter\" "
        "oor:op=\"replace\"><prop oor:name=\"Visible\"><value xsi:nil=\"true\"/></prop></node>"
        "</item>";
    // Single quotes around the path and a comment before the property are both valid XML and must
    // not disturb the reading.
    const std::string list =
        "<item oor:path='/org.openoffice.Office.Common/Misc'><!-- colours -->"
        "<prop oor:name=\"RecentColors\" oor:op=\"fuse\"><value><it>255</it><it>0</it></value>"
        "</prop></item>";
    // Starts with a three-byte UTF-8 byte order mark. Offsets count from the start of the text
    // including it; leaving it out would shift every range by three.
    const std::string text =
        "\xEF\xBB\xBF" + head + first + "\n" + picked + "\n" + nested + "\n" + list + "\n" + tail;

    const auto registry = RegistryModifications::scan(text);
    ASSERT_TRUE(registry) << registry.error();
    const auto& items = registry->items();
    ASSERT_EQ(items.size(), 4u);
    // `begin` is the item's first byte and `end` the one after its last, so the range leaves out
    // the line break that follows.
    EXPECT_EQ(text.substr(items[0].begin, items[0].end - items[0].begin), first);
    EXPECT_EQ(text.substr(items[1].begin, items[1].end - items[1].begin), picked);
    // XML escapes are decoded in attributes too, so "&amp;" becomes "&", but "%20" belongs to the
    // address and stays.
    EXPECT_EQ(items[1].path,
              "/org.openoffice.Office.Common/History/PickList/"
              "org.openoffice.Office.Common:ItemList['file:///home/ana/Q%20&%20A.odp']");
    ASSERT_EQ(items[1].properties.size(), 1u);
    EXPECT_EQ(items[1].properties[0].value, "Q & A \u2014 \u201Cdraft\u201D <b>");
    // A <prop> inside a <node> is not the item's own.
    EXPECT_TRUE(items[2].properties.empty());
    // The node still counts as a child, so an item holding more than properties can be told from
    // an empty one.
    EXPECT_EQ(items[2].children, 1u);
    EXPECT_EQ(items[3].properties[0].name, "RecentColors");
    // A list's entries are elements of their own, not the value's text.
    EXPECT_EQ(items[3].properties[0].value, "");
    // The place for a new item is right before the root's end tag.
    EXPECT_EQ(text.substr(registry->insertAt()), tail);
}

TEST(RegistryModifications, RefusesWhatIsNotAWellFormedRegistryFile) {
    // A valid file to cut up or add to, so that each case built from it is wrong in one way only.
    const std::string whole = head + item("/a", "b", "c") + "\n" + tail;
    // Cutting three bytes leaves "</oor:item", an unfinished end tag. "&nbsp;" is not one of the
    // five entities XML defines itself, and character number 0 is not allowed. A document type is
    // refused even though XML permits it. The root counts by its namespace: without the prefix, or
    // with the prefix bound to another address, it is a different element.
    const std::string cases[] = {
        "",
        " \n ",
        whole.substr(0, whole.size() / 2),  // cut short, as by a full disk
        whole.substr(0, whole.size() - 3),
        head + "<item oor:path=\"/a\"><prop oor:name=\"b\"></item></prop>\n" + tail,
        head + item("/a", "b", "Q & A") + "\n" + tail,
        head + item("/a", "b", "&nbsp;") + "\n" + tail,
        head + item("/a", "b", "&#0;") + "\n" + tail,
        head + "<item oor:path=/a></item>\n" + tail,
        head + "<item oor:path=\"/a\" oor:path=\"/b\"></item>\n" + tail,
        head + "<item oor:path=\"a<b\"></item>\n" + tail,
        head + "<item oor:path=\"/a\"></item >x</item>\n" + tail,
        "<!DOCTYPE oor:items [<!ENTITY e \"x\">]>\n" + whole,
        whole + "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\"/>\n",
        whole + "trailing words\n",
        "words first\n" + whole,
        "<?xml version=\"1.0\"?>\n<items xmlns:oor=\"http://openoffice.org/2001/registry\"/>\n",
        "<?xml version=\"1.0\"?>\n<oor:items xmlns:oor=\"http://example.com/other\"/>\n",
        head + "<!-- never closed\n" + tail,
        head + "<![CDATA[ never closed\n" + tail,
        "\x89PNG\r\n\x1a\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const auto registry = RegistryModifications::scan(text);
        EXPECT_FALSE(registry);
        // Guards the read of the error, since the check above lets the test go on after a failure.
        if (!registry) {
            EXPECT_FALSE(registry.error().empty()) << "says why";
        }
    }
}

// The setting is ours only if every item that sets this property has our value and sets nothing
// else. Path, property and value are compared after decoding, so quotes and a missing `oor:op`
// make no difference.
TEST(LibreOfficePipeItem, TellsOursFromSomeoneElsesSetting) {
    using Found = LibreOfficePipeItem::Found;
    const std::string ours(LibreOfficePipeItem::text);
    const std::string path(LibreOfficePipeItem::path);
    const std::string url(LibreOfficePipeItem::property);
    const std::string other = item("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
    // An empty value counts as someone else's, since it is a choice and not an absence. One
    // foreign item next to ours outweighs it, and an extra property makes the item more than the
    // one we write.
    const struct {
        const char* what;
        std::string items;
        Found found;
    } cases[] = {
        {"nothing set", other, Found::none},
        {"the same property elsewhere", item("/org.openoffice.Setup/Other", url, "x"), Found::none},
        {"ours", other + "\n" + ours, Found::ours},
        {"ours written by hand with single quotes and no op",
         "<item oor:path='" + path + "'><prop oor:name='" + url + "'><value>" +
             std::string(LibreOfficePipeItem::value) + "</value></prop></item>",
         Found::ours},
        {"a socket of someone else's", item(path, url, "socket,host=localhost,port=2002;urp;"),
         Found::others},
        {"emptied on purpose", item(path, url, ""), Found::others},
        {"ours next to someone else's", ours + "\n" + item(path, url, "pipe,name=other;urp;"),
         Found::others},
        {"our value in an item that sets more",
         "<item oor:path=\"" + path + "\"><prop oor:name=\"" + url + "\"><value>" +
             std::string(LibreOfficePipeItem::value) +
             "</value></prop><prop oor:name=\"Other\"><value>1</value></prop></item>",
         Found::others},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Goes through a real scan, so find() is tried on what the reader delivers and not on
        // items made by hand.
        const auto registry = RegistryModifications::scan(head + c.items + "\n" + tail);
        ASSERT_TRUE(registry) << registry.error();
        EXPECT_EQ(LibreOfficePipeItem::find(*registry), c.found);
    }
}

// Adds the item to files of different shapes, reads each result again, and then removes the item
// from a file where it appears twice.
TEST(LibreOfficePipeItem, AddingAndRemovingKeepEveryOtherByte) {
    const std::string ours(LibreOfficePipeItem::text);
    const std::string a = item("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
    const std::string z = item("/org.openoffice.Setup/Product", "ooSetupLastVersion", "7.4");
    // The item always gets a line of its own. Without line breaks, one is put before it as well as
    // after. A self-closing root is split into a start and an end tag around it. With Windows line
    // ends it goes after the last "\r\n", ahead of the end tag's indent, and ends in a plain "\n".
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"one item a line", head + a + "\n" + z + "\n" + tail,
         head + a + "\n" + z + "\n" + ours + "\n" + tail},
        {"no line breaks",
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">" + a + "</oor:items>",
         "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">" + a + "\n" + ours +
             "\n</oor:items>"},
        {"no items yet", head + tail, head + ours + "\n" + tail},
        {"a root that closes itself",
         "<?xml version=\"1.0\"?>\n<oor:items "
         "xmlns:oor=\"http://openoffice.org/2001/registry\"/>\n",
         "<?xml version=\"1.0\"?>\n<oor:items "
         "xmlns:oor=\"http://openoffice.org/2001/registry\">\n" +
             ours + "\n</oor:items>\n"},
        {"Windows line ends", head + a + "\r\n  </oor:items>\r\n",
         head + a + "\r\n" + ours + "\n  </oor:items>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = RegistryModifications::scan(c.before);
        ASSERT_TRUE(before) << before.error();
        // The scan holds offsets into this very text, so the two must be passed as a pair; a scan
        // of other text would put the item in the wrong place.
        const std::string added = LibreOfficePipeItem::added(c.before, *before);
        EXPECT_EQ(added, c.after);
        // The first scan no longer fits the longer text, so the result is scanned anew. That also
        // shows it is still well formed.
        const auto after = RegistryModifications::scan(added);
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ(LibreOfficePipeItem::find(*after), LibreOfficePipeItem::Found::ours);
    }

    // LibreOffice sorted the file on exit: ours now sits between two of its
    // own, and taking it out leaves the rest as LibreOffice wrote it.
    const std::string sorted = head + a + "\n" + ours + "\n" + z + "\n" + ours + "\n" + tail;
    const auto registry = RegistryModifications::scan(sorted);
    ASSERT_TRUE(registry);
    // Both copies go, each with its line break, including the one between two other items. What
    // remains is exactly the file without ours.
    EXPECT_EQ(LibreOfficePipeItem::removed(sorted, *registry), head + a + "\n" + z + "\n" + tail);

    // The file made from nothing must pass the same reader as an existing one, or the next read of
    // the profile would find it damaged.
    const auto fresh = RegistryModifications::scan(LibreOfficePipeItem::newFile());
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(LibreOfficePipeItem::find(*fresh), LibreOfficePipeItem::Found::ours);
}

}  // namespace
}  // namespace varelo
