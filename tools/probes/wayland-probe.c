// A Wayland client on its own, to try two things on a wlroots compositor:
//
//   wayland-probe overlay SECONDS [OUTPUT]
//       a layer surface on the overlay layer of OUTPUT (or the compositor's
//       choice), anchored to every edge, with an empty input region and no
//       keyboard interactivity, transparent but for a red 100x100 square at
//       (100,100); it stays SECONDS seconds.
//   wayland-probe type TEXT [settle|none [ROUNDS]]
//       types TEXT (ROUNDS times, 300 ms apart, on one keyboard) through a
//       virtual keyboard with a keymap of our own: one keycode for each key
//       of TEXT. With "settle" (the default) it makes a round trip after the
//       keymap before the first key; PROBE_PAUSE_MS waits longer still, and
//       PROBE_HOLD_MS keeps the keyboard that long after the last key.
//   wayland-probe click X,Y/WIDTHxHEIGHT
//       a left click at X,Y through a virtual pointer, the layout being
//       WIDTH by HEIGHT. (PROBE_TAKE_INPUT=1 keeps the overlay's default
//       input region, to see a click caught by it.)
//   wayland-probe toplevels [APP_ID]
//       lists the toplevels (app_id, title, activated) and activates the
//       first whose app_id is APP_ID; the new states follow.
//
// Build: see tools/probes/build-wayland-probe (wayland-scanner, cc).
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

// Runs one of four small experiments against the compositor and returns its status. main connects,
// lets the registry callbacks fill this struct with the globals they bind, and hands it to
// overlay, type, list_toplevels or click. A global the compositor does not offer stays null, so
// its absence is tested before use. Requests are only queued by the client library, and events
// reach their callbacks only while a round trip or dispatch runs, which is why round trips
// separate steps that depend on each other. The windows found are kept in a static table outside
// the struct.
struct probe {
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct wl_seat *seat;
    struct wl_output *output;
    const char *output_name;
    struct zwlr_layer_shell_v1 *layer_shell;
    struct zwp_virtual_keyboard_manager_v1 *keyboards;
    struct zwlr_foreign_toplevel_manager_v1 *toplevels;
    struct zwlr_virtual_pointer_manager_v1 *pointers;
    uint32_t width, height;
    int configured;
    int want_toplevels;
};

// Keeps the output whose name equals the requested one and destroys the proxies of the others.
// With no match p->output stays null, which main reports.
static void output_name(void *data, struct wl_output *output, const char *name)
{
    struct probe *p = data;
    if (p->output_name && strcmp(name, p->output_name) == 0)
        p->output = output;
    else
        wl_output_destroy(output);
}
// The handlers that do nothing are still needed: libwayland aborts the client when an event
// arrives for a null entry in a listener.
static void output_geometry(void *d, struct wl_output *o, int32_t x, int32_t y, int32_t pw, int32_t ph,
                            int32_t sp, const char *make, const char *model, int32_t t)
{
    (void)d, (void)o, (void)x, (void)y, (void)pw, (void)ph, (void)sp, (void)make, (void)model, (void)t;
}
static void output_mode(void *d, struct wl_output *o, uint32_t f, int32_t w, int32_t h, int32_t r)
{
    (void)d, (void)o, (void)f, (void)w, (void)h, (void)r;
}
static void output_done(void *d, struct wl_output *o) { (void)d, (void)o; }
static void output_scale(void *d, struct wl_output *o, int32_t s) { (void)d, (void)o, (void)s; }
static void output_description(void *d, struct wl_output *o, const char *s) { (void)d, (void)o, (void)s; }
// Entries are matched to events by position, so they must stay in the protocol's order.
static const struct wl_output_listener output_listener = {
    output_geometry, output_mode, output_done, output_scale, output_name, output_description,
};

// A tentative definition: global() needs the table's address, but the handlers that fill it come
// further down.
static const struct zwlr_foreign_toplevel_manager_v1_listener manager_listener;

// Runs once for each global the compositor announces. It binds only what the commands use: the
// first seat, outputs only when one was named, and the toplevel manager only for a listing.
static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version)
{
    struct probe *p = data;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        p->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        p->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, wl_seat_interface.name) == 0 && !p->seat)
        p->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, wl_output_interface.name) == 0 && p->output_name && version >= 4) {
        // The name event exists from version 4 of wl_output on, hence the version test above. When
        // no output was named none is bound, and overlay passes null to leave the choice to the
        // compositor.
        struct wl_output *o = wl_registry_bind(registry, name, &wl_output_interface, 4);
        wl_output_add_listener(o, &output_listener, p);
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        p->layer_shell = wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1);
    else if (strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && p->want_toplevels)
    {
        // The manager announces every toplevel as soon as it is bound: a
        // listener added later would miss them.
        p->toplevels = wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, 3);
        zwlr_foreign_toplevel_manager_v1_add_listener(p->toplevels, &manager_listener, p);
    }
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        p->pointers = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        p->keyboards = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}
static void global_remove(void *d, struct wl_registry *r, uint32_t n) { (void)d, (void)r, (void)n; }
static const struct wl_registry_listener registry_listener = {global, global_remove};

// The configure must be acknowledged before the commit that answers it. Its size becomes the size
// of the buffer, and configured ends the wait in overlay.
static void layer_configure(void *data, struct zwlr_layer_surface_v1 *surface, uint32_t serial,
                            uint32_t width, uint32_t height)
{
    struct probe *p = data;
    zwlr_layer_surface_v1_ack_configure(surface, serial);
    p->width = width;
    p->height = height;
    p->configured = 1;
}
// The surface cannot be shown again after this event, so the process ends from inside the
// callback.
static void layer_closed(void *d, struct zwlr_layer_surface_v1 *s)
{
    (void)d, (void)s;
    fprintf(stderr, "probe: the compositor closed the layer surface\n");
    exit(1);
}
static const struct zwlr_layer_surface_v1_listener layer_listener = {layer_configure, layer_closed};

// Returns a buffer of the configured size in a memory file shared with the compositor, or NULL
// when the file or its mapping fails.
static struct wl_buffer *square_buffer(struct probe *p)
{
    // Four bytes a pixel: 1920 by 1080 gives a stride of 7680 and a size of 8294400 bytes.
    int stride = (int)p->width * 4, size = stride * (int)p->height;
    int fd = memfd_create("overlay", MFD_CLOEXEC);
    // A new memory file is empty and needs its full length first, since touching mapped pages
    // beyond its end raises SIGBUS.
    if (fd < 0 || ftruncate(fd, size) < 0)
        return NULL;
    uint32_t *pixels = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return NULL;
    memset(pixels, 0, (size_t)size);  // premultiplied ARGB: fully transparent
    // The loops also stop at the surface's edge: with a height of 150 only rows 100 to 149 are
    // painted, and with 100 or less none.
    for (uint32_t y = 100; y < 200 && y < p->height; ++y)
        for (uint32_t x = 100; x < 200 && x < p->width; ++x)
            pixels[y * p->width + x] = 0xffff0000u;
    munmap(pixels, (size_t)size);
    struct wl_shm_pool *pool = wl_shm_create_pool(p->shm, fd, size);
    struct wl_buffer *buffer =
        wl_shm_pool_create_buffer(pool, 0, (int)p->width, (int)p->height, stride, WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, so the pool itself can go as soon as the buffer is
    // made.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Keeps the order layer-shell demands: set the state, commit without a buffer, wait for the
// configure, then attach a buffer of that size and commit again. Attaching a buffer before the
// first configure is a protocol error.
static int overlay(struct wl_display *display, struct probe *p, int seconds)
{
    if (!p->layer_shell) {
        fprintf(stderr, "probe: no zwlr_layer_shell_v1\n");
        return 1;
    }
    struct wl_surface *surface = wl_compositor_create_surface(p->compositor);
    if (!getenv("PROBE_TAKE_INPUT")) {  // experiments: keep the default, all of it
        // With an empty region, pointer and touch input goes to whatever lies beneath. The surface
        // copies the region, so it can be destroyed at once.
        struct wl_region *nothing = wl_compositor_create_region(p->compositor);
        wl_surface_set_input_region(surface, nothing);
        wl_region_destroy(nothing);
    }
    struct zwlr_layer_surface_v1 *layer = zwlr_layer_shell_v1_get_layer_surface(
        p->layer_shell, surface, p->output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "varelo-overlay");
    zwlr_layer_surface_v1_add_listener(layer, &layer_listener, p);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // A size of zero is allowed only along an axis whose two opposite edges are anchored, so this
    // depends on the four anchors above.
    zwlr_layer_surface_v1_set_size(layer, 0, 0);  // the compositor fills the output
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);  // over panels too, moving nothing
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer, 0);
    wl_surface_commit(surface);  // the first commit, bufferless, asks for a configure
    // The handler sets configured from inside the dispatch. A negative result means the connection
    // has failed, and without the test the loop would never end.
    while (!p->configured)
        if (wl_display_dispatch(display) < 0)
            return 1;
    struct wl_buffer *buffer = square_buffer(p);
    if (!buffer)
        return 1;
    wl_surface_attach(surface, buffer, 0, 0);
    // This request counts in buffer pixels and needs wl_surface version 4, which comes from the
    // version bound in global().
    wl_surface_damage_buffer(surface, 0, 0, (int)p->width, (int)p->height);
    wl_surface_commit(surface);
    wl_display_roundtrip(display);
    printf("overlay %ux%u shown\n", p->width, p->height);
    // Output to a pipe is held back in a buffer; the flush lets a script see this line while the
    // overlay is still up.
    fflush(stdout);
    struct timespec end, now;
    clock_gettime(CLOCK_MONOTONIC, &end);
    // A deadline rather than a count of sleeps, so the time spent in round trips does not add to
    // the stay.
    end.tv_sec += seconds;
    do {
        wl_display_flush(display);
        usleep(50000);
        // Handles events about every 50 ms, so a configure or a closing of the surface is noticed
        // during the wait.
        wl_display_roundtrip(display);
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec < end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec < end.tv_nsec));
    return 0;
}

// One keycode for each distinct character of text, from evdev code 1 up
// (XKB keycode 9). Only what xkbcommon must have: one key type, no compat.
static char *keymap_for(const char *text, int codes[256])
{
    // Sized by the length of the text, since each byte adds at most one short line to either list;
    // the 4096 is for the fixed parts.
    size_t cap = 4096 + strlen(text) * 96;
    char *map = malloc(cap), *keys = malloc(cap), *syms = malloc(cap);
    int next = 9;
    // Both must start as empty strings, because each append finds the end with strlen.
    keys[0] = syms[0] = 0;
    // Zero marks a byte without a key. Real codes start at 1, so type can use it to skip such
    // bytes.
    memset(codes, 0, 256 * sizeof codes[0]);
    for (const unsigned char *c = (const unsigned char *)text; *c; ++c) {
        if (codes[*c])
            continue;
        char name[64];
        xkb_keysym_t sym = xkb_utf32_to_keysym(*c);
        if (sym == XKB_KEY_NoSymbol || xkb_keysym_get_name(sym, name, sizeof name) < 0)
            continue;
        // An XKB keycode is the evdev code plus 8. For "aba", a gets K9 and code 1, b gets K10 and
        // code 2, and the second a is skipped above.
        codes[*c] = next - 8;
        sprintf(keys + strlen(keys), "    <K%d> = %d;\n", next, next);
        sprintf(syms + strlen(syms), "    key <K%d> { [ %s ] };\n", next, name);
        ++next;
    }
    // For the text "a" the two lists hold "<K9> = 9;" and "key <K9> { [ a ] };", and each is put
    // into its own section here.
    snprintf(map, cap,
             "xkb_keymap {\n"
             "xkb_keycodes \"varelo\" {\n    minimum = 8;\n    maximum = 255;\n%s};\n"
             "xkb_types \"varelo\" {\n    type \"ONE_LEVEL\" {\n        modifiers = none;\n"
             "        level_name[Level1] = \"Any\";\n    };\n};\n"
             "xkb_compatibility \"varelo\" {\n};\n"
             "xkb_symbols \"varelo\" {\n%s};\n"
             "};\n",
             keys, syms);
    free(keys);
    free(syms);
    // The caller frees the string.
    return map;
}

// Event times are 32-bit milliseconds. The value wraps after about 49.7 days, so only differences
// between times mean anything.
static uint32_t now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Tests the keymap locally, gives it to a new virtual keyboard, then sends a press and a release
// for each byte that has a code. The keymap has to go first: a key sent before it is a protocol
// error.
static int type(struct wl_display *display, struct probe *p, const char *text, int settle, int rounds)
{
    if (!p->keyboards || !p->seat) {
        fprintf(stderr, "probe: no zwp_virtual_keyboard_manager_v1 or no seat\n");
        return 1;
    }
    int codes[256];
    char *map = keymap_for(text, codes);
    // No include paths are needed, because the keymap is complete in itself.
    struct xkb_context *xkb = xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES);
    // Compiled only as a test and then dropped; a refusal is printed here together with the keymap
    // text.
    struct xkb_keymap *check = xkb_keymap_new_from_string(xkb, map, XKB_KEYMAP_FORMAT_TEXT_V1, 0);
    if (!check) {
        fprintf(stderr, "probe: xkbcommon refused our keymap:\n%s", map);
        return 1;
    }
    xkb_keymap_unref(check);
    xkb_context_unref(xkb);
    size_t size = strlen(map) + 1;  // the compositor reads a NUL-terminated string
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, map, size) != (ssize_t)size)
        return 1;
    struct zwp_virtual_keyboard_v1 *keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(p->keyboards, p->seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    // The queued request holds its own duplicate of the descriptor, so closing this one early does
    // no harm.
    close(fd);
    free(map);
    // After this the compositor has handled the keymap, but the focused client may not have loaded
    // it yet; the pause below can cover that gap.
    if (settle)
        wl_display_roundtrip(display);
    const char *pause = getenv("PROBE_PAUSE_MS");  // experiments: after the keymap
    if (pause)
        usleep((useconds_t)atoi(pause) * 1000);
    for (int round = 0; round < rounds; ++round) {
        // The wait falls between rounds only: three rounds sleep twice, 600 ms in all.
        if (round > 0)
            usleep(300000);
        for (const unsigned char *c = (const unsigned char *)text; *c; ++c) {
            if (!codes[*c])
                continue;
            // The protocol takes evdev codes here, not XKB keycodes, which is why keymap_for
            // stored next - 8.
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), (uint32_t)codes[*c], WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), (uint32_t)codes[*c], WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        wl_display_roundtrip(display);
    }
    const char *hold = getenv("PROBE_HOLD_MS");  // experiments: before the keyboard goes
    if (hold)
        usleep((useconds_t)atoi(hold) * 1000);
    zwp_virtual_keyboard_v1_destroy(keyboard);
    // The destroy is only queued, so this round trip delivers it before main disconnects.
    wl_display_roundtrip(display);
    return 0;
}

// One announced window, filled in by the tl_ handlers. A closed window keeps its entry and is only
// marked, so that the search for an app_id can pass over it.
struct toplevel {
    struct zwlr_foreign_toplevel_handle_v1 *handle;
    char app_id[128], title[256];
    int activated, closed;
};
// The entries must not move: the address of each is the user data of its handle's listener, and a
// table that reallocates would leave the handlers with stale pointers.
static struct toplevel toplevels[32];
static int toplevel_count;

static void tl_title(void *d, struct zwlr_foreign_toplevel_handle_v1 *h, const char *title)
{
    (void)h;
    // Longer text is cut to fit: at most 255 bytes of a title are kept, and 127 of an app_id.
    snprintf(((struct toplevel *)d)->title, sizeof toplevels[0].title, "%s", title);
}
static void tl_app_id(void *d, struct zwlr_foreign_toplevel_handle_v1 *h, const char *id)
{
    (void)h;
    snprintf(((struct toplevel *)d)->app_id, sizeof toplevels[0].app_id, "%s", id);
}
static void tl_output_enter(void *d, struct zwlr_foreign_toplevel_handle_v1 *h, struct wl_output *o)
{
    (void)d, (void)h, (void)o;
}
// The array is the complete set of states, not a change to it, so the flag is cleared before the
// scan and an empty array means not activated.
static void tl_state(void *d, struct zwlr_foreign_toplevel_handle_v1 *h, struct wl_array *states)
{
    (void)h;
    struct toplevel *t = d;
    t->activated = 0;
    uint32_t *state;
    wl_array_for_each(state, states) if (*state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->activated = 1;
}
// This event ends a batch of changes, so title, app_id and state are printed once they agree. It
// prints the first listing as well as the new states after an activation.
static void tl_done(void *d, struct zwlr_foreign_toplevel_handle_v1 *h)
{
    (void)h;
    struct toplevel *t = d;
    printf("toplevel app_id=%s title=%s%s\n", t->app_id, t->title, t->activated ? " [activated]" : "");
}
static void tl_closed(void *d, struct zwlr_foreign_toplevel_handle_v1 *h)
{
    (void)h;
    ((struct toplevel *)d)->closed = 1;
}
static void tl_parent(void *d, struct zwlr_foreign_toplevel_handle_v1 *h, struct zwlr_foreign_toplevel_handle_v1 *p)
{
    (void)d, (void)h, (void)p;
}
// One empty handler serves both entering and leaving an output, since the two events have the same
// signature.
static const struct zwlr_foreign_toplevel_handle_v1_listener toplevel_listener = {
    tl_title, tl_app_id, tl_output_enter, tl_output_enter, tl_state, tl_done, tl_closed, tl_parent,
};
// Gives each new window the next entry and attaches its listener at once, before its details are
// dispatched. When the 32 entries are taken, further windows are ignored.
static void manager_toplevel(void *d, struct zwlr_foreign_toplevel_manager_v1 *m,
                             struct zwlr_foreign_toplevel_handle_v1 *handle)
{
    (void)d, (void)m;
    if (toplevel_count == 32)
        return;
    struct toplevel *t = &toplevels[toplevel_count++];
    t->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevel_listener, t);
}
static void manager_finished(void *d, struct zwlr_foreign_toplevel_manager_v1 *m) { (void)d, (void)m; }
static const struct zwlr_foreign_toplevel_manager_v1_listener manager_listener = {manager_toplevel,
                                                                                  manager_finished};

// The listing itself is printed by tl_done during round trips, some of it already in main. What is
// left here is the activation, which returns 1 when no open window has the app_id.
static int list_toplevels(struct wl_display *display, struct probe *p, const char *activate)
{
    if (!p->toplevels || !p->seat) {
        fprintf(stderr, "probe: no zwlr_foreign_toplevel_manager_v1 or no seat\n");
        return 1;
    }
    // Handles the window events still on their way, so the search below sees filled entries.
    wl_display_roundtrip(display);
    if (!activate)
        return 0;
    // The comparison is exact and takes the first match in the order of announcement.
    for (int i = 0; i < toplevel_count; ++i)
        if (!toplevels[i].closed && strcmp(toplevels[i].app_id, activate) == 0) {
            printf("activating %s\n", activate);
            zwlr_foreign_toplevel_handle_v1_activate(toplevels[i].handle, p->seat);
            // The first round trip delivers the request; the second leaves room for state changes
            // that the compositor announces only after that.
            wl_display_roundtrip(display);
            wl_display_roundtrip(display);
            return 0;
        }
    fprintf(stderr, "probe: no toplevel %s\n", activate);
    return 1;
}

// A left click at X,Y of the whole layout (width by height).
static int click(struct wl_display *display, struct probe *p, const char *where)
{
    unsigned x, y, width, height;
    // For example 960,540/1920x1080 gives x 960, y 540, width 1920 and height 1080. Fewer than
    // four numbers return 2, the status main uses for wrong usage.
    if (sscanf(where, "%u,%u/%ux%u", &x, &y, &width, &height) != 4) {
        fprintf(stderr, "probe: click wants X,Y/WIDTHxHEIGHT\n");
        return 2;
    }
    if (!p->pointers || !p->seat) {
        fprintf(stderr, "probe: no zwlr_virtual_pointer_manager_v1 or no seat\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1 *pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(p->pointers, p->seat);
    // The position counts as a fraction of the given extent, so 960 of 1920 is the middle whatever
    // the real width.
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    // A frame marks the events before it as one group. Motion, press and release each get their
    // own, so the pointer is in place before the button goes down.
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), 0x110 /* BTN_LEFT */, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), 0x110, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    // Has the compositor handle the click before the pointer is destroyed.
    wl_display_roundtrip(display);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    return 0;
}

// Returns 2 for wrong usage, 1 when the display or something needed on it is missing, and
// otherwise the status of the command.
int main(int argc, char **argv)
{
    int listing = argc >= 2 && strcmp(argv[1], "toplevels") == 0;
    int clicking = argc == 3 && strcmp(argv[1], "click") == 0;
    if (!listing && !clicking &&
        (argc < 3 || (strcmp(argv[1], "overlay") != 0 && strcmp(argv[1], "type") != 0))) {
        fprintf(stderr, "usage: wayland-probe overlay SECONDS [OUTPUT] | type TEXT [settle|none [ROUNDS]]"
                        " | toplevels [ACTIVATE_APP_ID] | click X,Y/WIDTHxHEIGHT\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "probe: no Wayland display\n");
        return 1;
    }
    struct probe p = {0};
    if (strcmp(argv[1], "overlay") == 0 && argc > 3)
        p.output_name = argv[3];
    // Like output_name, this must be set before the first round trip, because global() decides by
    // it what to bind.
    p.want_toplevels = listing;
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &p);
    // Runs global() for the announced interfaces, which queues the binds; events from the bound
    // objects can only come in a later round trip.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);  // the outputs' names
    if (!p.compositor || !p.shm) {
        fprintf(stderr, "probe: no wl_compositor or wl_shm\n");
        return 1;
    }
    if (p.output_name && !p.output) {
        fprintf(stderr, "probe: no output %s\n", p.output_name);
        return 1;
    }
    // For type, any fourth word other than none means settle, and the rounds default to 1.
    int status = clicking  ? click(display, &p, argv[2])
                 : listing ? list_toplevels(display, &p, argc > 2 ? argv[2] : NULL)
                 : strcmp(argv[1], "overlay") == 0
                     ? overlay(display, &p, atoi(argv[2]))
                     : type(display, &p, argv[2], argc < 4 || strcmp(argv[3], "none") != 0,
                             argc > 4 ? atoi(argv[4]) : 1);
    // Closing the connection makes the compositor drop what the client still owns, the overlay's
    // surface included.
    wl_display_disconnect(display);
    return status;
}
