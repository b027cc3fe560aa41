# The Wayland client side: libwayland-client, xkbcommon for the virtual
# keyboard's keymap, and the protocols' C glue that wayland-scanner makes at
# build time from their XML: the stable and unstable ones Debian packages
# (wayland-protocols, plasma-wayland-protocols), and the wlroots ones it does
# not, kept in third_party/wlr-protocols with their licences.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client>=1.20)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
pkg_check_modules(WAYLAND_PROTOCOLS REQUIRED wayland-protocols>=1.25)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_check_modules(WAYLAND_SCANNER_PC REQUIRED wayland-scanner)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
find_path(PLASMA_WAYLAND_PROTOCOLS_DIR fake-input.xml REQUIRED
          PATHS /usr/share/plasma-wayland-protocols NO_DEFAULT_PATH)
set(VARELO_WLR_PROTOCOLS_DIR ${PROJECT_SOURCE_DIR}/third_party/wlr-protocols)

# Adds the client header and glue of one protocol to `target`; the header is
# <basename>-client-protocol.h in the target's generated folder.
function(varelo_wayland_protocol target xml basename)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/generated-wayland)
    file(MAKE_DIRECTORY ${out})
    set(header ${out}/${basename}-client-protocol.h)
    set(code ${out}/${basename}-protocol.c)
    add_custom_command(OUTPUT ${header}
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
        DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml} VERBATIM)
    target_sources(${target} PRIVATE ${header} ${code})
    target_include_directories(${target} PUBLIC ${out})
endfunction()
