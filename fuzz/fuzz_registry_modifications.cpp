// Arbitrary bytes read as a LibreOffice registry file.
//
// The scanner either refuses the text or finds items whose bytes lie inside
// it, each starting with "<item" and ending with '>'. Where Varelo's item
// may be added (none there, nobody else's), the text with it added must read
// again with ours found, and with it taken out again with none found.
// Anything else traps.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "varelo/platform/LibreOfficePipeItem.h"
#include "varelo/platform/RegistryModifications.h"

namespace {

using varelo::LibreOfficePipeItem;
using varelo::RegistryModifications;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto registry = RegistryModifications::scan(text);
    if (!registry) {
        check(!registry.error().empty());
        return 0;
    }
    for (const auto& item : registry->items()) {
        check(item.begin < item.end && item.end <= text.size());
        check(text.substr(item.begin, 5) == "<item" && text[item.end - 1] == '>');
    }
    check(registry->insertAt() <= text.size());
    if (LibreOfficePipeItem::find(*registry) != LibreOfficePipeItem::Found::none) {
        return 0;
    }
    const std::string added = LibreOfficePipeItem::added(text, *registry);
    const auto withOurs = RegistryModifications::scan(added);
    check(withOurs.ok() && LibreOfficePipeItem::find(*withOurs) == LibreOfficePipeItem::Found::ours);
    const std::string removed = LibreOfficePipeItem::removed(added, *withOurs);
    const auto without = RegistryModifications::scan(removed);
    check(without.ok() && LibreOfficePipeItem::find(*without) == LibreOfficePipeItem::Found::none);
    check(without->items().size() == registry->items().size());
    return 0;
}
