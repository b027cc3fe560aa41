# Every dependency is a Debian package that scripts/setup installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt 9 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium>=1.0.18)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1>=0.20)
# Xlib for key events and capture; xcb for the display and permission
# services, whose failures it returns as values.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xrandr xtst xext)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-randr)
# The PDF viewers' bridge. Its CMake package, unlike its pkg-config file,
# asks for no libsystemd-dev.
find_package(sdbus-c++ 1.2 REQUIRED)
# The magnifier's capture through the desktop's screen-cast portal.
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio picks aligned_alloc or operator new for its handler memory by whether
# a standard header came before its own; files that include Asio first would
# free with the other one. One choice for every file.
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                          ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(asio INTERFACE Threads::Threads)

if(VARELO_TESTS)
    find_package(GTest REQUIRED)
endif()
if(VARELO_BENCH)
    find_package(benchmark REQUIRED)
endif()

# The overlay's window and painting, and its X11 capture and shaping.
find_package(Qt6 6.2 REQUIRED COMPONENTS Gui Widgets Network Test)
pkg_check_modules(XCB_OVERLAY REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-shape xcb-composite)
