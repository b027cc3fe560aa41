#include "varelo/control/XkbKeyLookup.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace varelo {
namespace {

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

const char* orNull(const std::string& name) {
    return name.empty() ? nullptr : name.c_str();
}

// How the level is reached: without modifiers, with Shift alone, or
// otherwise (none).
std::optional<bool> shiftFor(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                             xkb_level_index_t level, xkb_mod_mask_t shift) {
    xkb_mod_mask_t masks[16];
    const std::size_t count =
        xkb_keymap_key_get_mods_for_level(keymap, key, layout, level, masks, std::size(masks));
    std::optional<bool> found;
    for (std::size_t i = 0; i < count; ++i) {
        if (masks[i] == 0) {
            return false;
        }
        if (masks[i] == shift) {
            found = true;
        }
    }
    return found;
}

using Context = std::unique_ptr<xkb_context, ContextDeleter>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;

Context newContext() {
    Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (context) {
        // xkbcommon logs on its own; its complaints about a keymap's odd
        // keysyms are not ours to show.
        xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    }
    return context;
}

// Where each keysym is on the layout: unshifted levels first, so that a
// keysym on both kinds gets the plain one; within a pass the lowest key code
// wins (emplace keeps it).
std::unordered_map<std::uint32_t, XkbKey> keysOf(xkb_keymap* keymap, xkb_layout_index_t layout) {
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const xkb_mod_mask_t shift = shiftIndex == XKB_MOD_INVALID ? 0 : 1u << shiftIndex;
    // XKB key codes are evdev codes plus 8.
    const xkb_keycode_t first = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), 8);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    std::unordered_map<std::uint32_t, XkbKey> keys;
    for (const bool wantShift : {false, true}) {
        for (xkb_keycode_t key = first; key <= last; ++key) {
            // A key with fewer layouts than the keymap wraps around to one it has.
            const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
            if (layouts == 0) {
                continue;
            }
            const xkb_layout_index_t own = layout < layouts ? layout : 0;
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, own);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const auto shifted = shiftFor(keymap, key, own, level, shift);
                if (!shifted || *shifted != wantShift) {
                    continue;
                }
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap, key, own, level, &syms);
                // A level with several keysyms types them all; not one of them.
                if (count == 1) {
                    keys.emplace(syms[0], XkbKey{key - 8, wantShift});
                }
            }
        }
    }
    return keys;
}

}  // namespace

Result<XkbKeyLookup, std::string> XkbKeyLookup::compile(const XkbNames& names) {
    const Context context = newContext();
    if (!context) {
        return fail(std::string("xkbcommon could not start"));
    }
    const xkb_rule_names rules{orNull(names.rules), orNull(names.model), orNull(names.layout),
                               orNull(names.variant), orNull(names.options)};
    const Keymap keymap(
        xkb_keymap_new_from_names(context.get(), &rules, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return fail(std::string("no XKB keymap for the layout \"") +
                    (names.layout.empty() ? "(default)" : names.layout) + "\"");
    }
    return XkbKeyLookup(keysOf(keymap.get(), 0));
}

Result<XkbKeyLookup, std::string> XkbKeyLookup::compile(std::string_view keymapText,
                                                        std::uint32_t layout) {
    const Context context = newContext();
    if (!context) {
        return fail(std::string("xkbcommon could not start"));
    }
    const Keymap keymap(xkb_keymap_new_from_buffer(context.get(), keymapText.data(),
                                                   keymapText.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return fail(std::string("the compositor's keymap does not compile"));
    }
    return XkbKeyLookup(keysOf(keymap.get(), layout));
}

std::optional<XkbKey> XkbKeyLookup::find(std::uint32_t keysym) const {
    const auto found = keys_.find(keysym);
    if (found == keys_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace varelo
