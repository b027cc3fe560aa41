// sdbus-probe: reads and drives Okular and Zathura with sdbus-c++ 1.2, each
// call bounded by a time-out, to see what a bridge in C++ would write and
// what a call costs. Usage: sdbus-probe zathura|okular PID [PAGE]
// Built alone: g++ -std=c++20 sdbus-probe.cpp -lsdbus-c++ (the pkg-config
// file asks for libsystemd-dev; the CMake package does not).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <sdbus-c++/sdbus-c++.h>

using namespace std::chrono_literals;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string kind = argv[1];
    std::string pid = argv[2];
    auto started = std::chrono::steady_clock::now();
    auto ms = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(); };
    try {
        auto connection = sdbus::createSessionBusConnection();
        std::fprintf(stderr, "%7.2f ms connected\n", ms());
        if (kind == "zathura") {
            auto proxy = sdbus::createProxy(*connection, "org.pwmt.zathura.PID-" + pid, "/org/pwmt/zathura");
            std::map<std::string, sdbus::Variant> all;
            proxy->callMethod("GetAll").onInterface("org.freedesktop.DBus.Properties")
                .withTimeout(500ms).withArguments(std::string("org.pwmt.zathura")).storeResultsTo(all);
            std::printf("page %u (from 0) of %u, file %s\n", all["pagenumber"].get<std::uint32_t>(),
                        all["numberofpages"].get<std::uint32_t>(), all["filename"].get<std::string>().c_str());
            if (argc > 3) {
                bool done = false;
                proxy->callMethod("GotoPage").onInterface("org.pwmt.zathura").withTimeout(500ms)
                    .withArguments(static_cast<std::uint32_t>(std::atoi(argv[3]))).storeResultsTo(done);
                std::printf("GotoPage %s -> %s\n", argv[3], done ? "true" : "false");
            }
        } else {
            auto proxy = sdbus::createProxy(*connection, "org.kde.okular-" + pid, "/okular");
            std::uint32_t page = 0, pages = 0;
            proxy->callMethod("currentPage").onInterface("org.kde.okular").withTimeout(500ms).storeResultsTo(page);
            proxy->callMethod("pages").onInterface("org.kde.okular").withTimeout(500ms).storeResultsTo(pages);
            std::printf("page %u (from 1) of %u\n", page, pages);
            if (argc > 3) {
                // goToPage is declared no-reply.
                proxy->callMethod("goToPage").onInterface("org.kde.okular")
                    .withArguments(static_cast<std::uint32_t>(std::atoi(argv[3]))).dontExpectReply();
                std::printf("goToPage %s sent\n", argv[3]);
            }
        }
        std::fprintf(stderr, "%7.2f ms done\n", ms());
    } catch (sdbus::Error const& error) {
        std::printf("error %s: %s\n", error.getName().c_str(), error.getMessage().c_str());
        return 1;
    }
}
