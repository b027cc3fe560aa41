// wayland_test_window APP_ID TITLE [fullscreen]
//
// A native Wayland window for the tests of the Wayland services: one
// toplevel with the app_id and title given (full screen if asked), which
// tells on standard output what an application sees of the keyboard:
// "focus" when it gets the keyboard, and for each key pressed the modifiers
// held and the keysym under the compositor's keymap, "ctrl+shift+F" (the
// modifier keys themselves say nothing). Runs
// until it is killed or the compositor goes.

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

// main passes one of these as the listeners' data pointer, so it must outlive the dispatch loop.
// The globals stay null until onGlobal binds them, and main gives up if one of the four is still
// null after the first roundtrip.
struct Window {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_surface* surface = nullptr;
    // Set at the first configure. Later ones are acknowledged but bring no new buffer, so the
    // window keeps the size it was first drawn at.
    bool drawn = false;
    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    // Null until a keymap has compiled, and null again if a later one does not. Key and modifier
    // events are ignored meanwhile.
    xkb_state* state = nullptr;
};

// Flushed line by line: standard output into a pipe is block buffered, and a reader waiting for
// "focus" would otherwise get nothing.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Runs inside main's roundtrip, once for each global announced. Globals of other interfaces are
// left unbound.
void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
    auto& w = *static_cast<Window*>(data);
    const std::string offered = interface;
    if (offered == "wl_compositor") {
        w.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (offered == "wl_shm") {
        w.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (offered == "wl_seat") {
        w.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
    } else if (offered == "xdg_wm_base") {
        w.shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

// A client that leaves pings unanswered may be treated as hung by the compositor.
void onPing(void*, xdg_wm_base* shell, std::uint32_t serial) {
    xdg_wm_base_pong(shell, serial);
}

// A grey buffer the size of the window, the first time it is configured.
void draw(Window& w, int width, int height) {
    // XRGB8888 takes four bytes a pixel: at 320 by 200 the stride is 1280 and the buffer 256000
    // bytes.
    const int stride = width * 4;
    const int size = stride * height;
    // A memory file has a descriptor that can be handed to the compositor. It starts with length
    // 0, so ftruncate must size it before the mapping is written to.
    const int fd = memfd_create("window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        say("no buffer");
        return;
    }
    void* pixels =
        mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The same value in every byte gives equal red, green and blue, hence grey; the fourth byte is
    // unused in this format.
    std::memset(pixels, 0x80, static_cast<std::size_t>(size));
    wl_shm_pool* pool = wl_shm_create_pool(w.shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The attached buffer is only pending until the commit, which is what puts the window on
    // screen.
    wl_surface_attach(w.surface, buffer, 0, 0);
    wl_surface_commit(w.surface);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
    // request was made, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
}

// The size from the latest toplevel configure, kept for the surface configure that follows and
// completes it. Zero means the client may choose.
int pendingWidth = 0;
int pendingHeight = 0;

// xdg-shell allows no buffer before the first configure is acknowledged, so the acknowledgement
// comes before draw. A pending size of 0 by 0 becomes 320 by 200; a full screen size is taken as
// it is.
void onConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto& w = *static_cast<Window*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (!w.drawn) {
        w.drawn = true;
        draw(w, pendingWidth > 0 ? pendingWidth : 320, pendingHeight > 0 ? pendingHeight : 200);
    }
}
void onToplevelConfigure(void*, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
    pendingWidth = width;
    pendingHeight = height;
}
void onClose(void*, xdg_toplevel*) {}
// This event and the next belong to later versions of xdg_toplevel than the version 1 bound here;
// the handlers only fill the listener's slots.
void onBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void onCapabilities(void*, xdg_toplevel*, wl_array*) {}

// Replaces the keymap and the state made from it. The descriptor belongs to this client, so it is
// closed whatever the format. On the first call both old pointers are null, which the unref
// functions accept.
void onKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto& w = *static_cast<Window*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            xkb_keymap_unref(w.keymap);
            xkb_state_unref(w.state);
            w.keymap =
                xkb_keymap_new_from_string(w.xkb, static_cast<const char*>(text),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            w.state = w.keymap != nullptr ? xkb_state_new(w.keymap) : nullptr;
            munmap(text, size);
        }
    }
    close(fd);
}
void onEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {
    say("focus");
}
void onLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {
    say("unfocus");
}
void onKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
           std::uint32_t pressed) {
    auto& w = *static_cast<Window*>(data);
    if (pressed != WL_KEYBOARD_KEY_STATE_PRESSED || w.state == nullptr) {
        return;
    }
    // Wayland sends evdev codes, and XKB keycodes are 8 higher: F is 33 on the wire and 41 here.
    // The state applies the held modifiers, so F with Shift comes out as "F", not "f".
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(w.state, key + 8);
    // Modifier keys show in the keys they are held with.
    if (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) {
        return;
    }
    std::string line;
    // The array fixes the order of the prefixes, whichever modifier went down first.
    constexpr std::array<std::pair<const char*, const char*>, 3> modifiers{
        {{XKB_MOD_NAME_CTRL, "ctrl+"}, {XKB_MOD_NAME_ALT, "alt+"}, {XKB_MOD_NAME_SHIFT, "shift+"}}};
    for (const auto& [name, shown] : modifiers) {
        // The result is -1 when the keymap has no such modifier, so the test is for more than 0,
        // not for nonzero.
        if (xkb_state_mod_name_is_active(w.state, name, XKB_STATE_MODS_EFFECTIVE) > 0) {
            line += shown;
        }
    }
    std::array<char, 64> name{};
    xkb_keysym_get_name(keysym, name.data(), name.size());
    say(line + name.data());
}
// The compositor sends the modifiers already worked out, so key presses are never fed into the
// state. The group goes in as the locked layout, which makes onKey follow a layout switch.
void onModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                 std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto& w = *static_cast<Window*>(data);
    if (w.state != nullptr) {
        xkb_state_update_mask(w.state, depressed, latched, locked, 0, 0, group);
    }
}
// Repeating a held key is left to the client under Wayland. Nothing is done here, so a held key
// prints one line.
void onRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: wayland_test_window APP_ID TITLE [fullscreen]\n", stderr);
        return 2;
    }
    Window w;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("wayland_test_window: no compositor\n", stderr);
        return 1;
    }
    // libwayland keeps the pointer to a listener instead of copying it, hence static.
    static const wl_registry_listener registryListener{onGlobal, onGlobalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &w);
    // Returns once the compositor has answered everything sent so far, so the globals it offers
    // have been through onGlobal.
    wl_display_roundtrip(display);
    if (w.compositor == nullptr || w.shm == nullptr || w.seat == nullptr || w.shell == nullptr) {
        std::fputs("wayland_test_window: the compositor lacks a global it needs\n", stderr);
        return 1;
    }
    static const xdg_wm_base_listener shellListener{onPing};
    xdg_wm_base_add_listener(w.shell, &shellListener, &w);
    static const wl_keyboard_listener keyboardListener{onKeymap, onEnter,     onLeave,
                                                       onKey,    onModifiers, onRepeat};
    wl_keyboard_add_listener(wl_seat_get_keyboard(w.seat), &keyboardListener, &w);

    w.surface = wl_compositor_create_surface(w.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(w.shell, w.surface);
    static const xdg_surface_listener surfaceListener{onConfigure};
    xdg_surface_add_listener(surface, &surfaceListener, &w);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    static const xdg_toplevel_listener toplevelListener{onToplevelConfigure, onClose, onBounds,
                                                        onCapabilities};
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &w);
    // Set before the first commit, so that the window already has its app_id and title when it
    // appears.
    xdg_toplevel_set_app_id(toplevel, argv[1]);
    xdg_toplevel_set_title(toplevel, argv[2]);
    if (argc > 3 && std::string(argv[3]) == "fullscreen") {
        xdg_toplevel_set_fullscreen(toplevel, nullptr);
    }
    // This commit carries no buffer. It asks for the first configure, and onConfigure then draws;
    // without it the window would never show.
    wl_surface_commit(w.surface);
    // Blocks for events and runs the handlers. It gives -1 once the connection fails, as when the
    // compositor exits, and that counts as a normal end.
    while (wl_display_dispatch(display) != -1) {
    }
    return 0;
}
