// A screen-cast back-end of the tests' own for xdg-desktop-portal
// (org.freedesktop.impl.portal.ScreenCast, owning
// org.freedesktop.impl.portal.desktop.varelotest): it casts a PipeWire
// source of a known picture (TestPicture.c) without asking anyone.
//
// xdg-desktop-portal-wlr 0.7 cannot stand in here: it insists on a DMA-BUF
// copy of the output, which sway drawing without a GPU does not offer.
//
// VARELO_CAST_START=refuse makes every Start answer "cancelled", as when a
// person says no; VARELO_CAST_PERSIST=none leaves the restore data out of
// Start's answer, as a desktop that keeps no consent does. Each Start appends a line to
// VARELO_CAST_LOG: "start" and whether the portal passed the restore data of a kept token.

#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "TestPicture.h"

namespace {

using Dict = std::map<std::string, sdbus::Variant>;
using Answer = std::tuple<std::uint32_t, Dict>;
using StreamEntry = sdbus::Struct<std::uint32_t, Dict>;
using Pair = sdbus::Struct<std::int32_t, std::int32_t>;
using RestoreData = sdbus::Struct<std::string, std::uint32_t, sdbus::Variant>;

constexpr const char* castInterface = "org.freedesktop.impl.portal.ScreenCast";
constexpr const char* sessionInterface = "org.freedesktop.impl.portal.Session";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void note(const std::string& line) {
    const std::string path = environment("VARELO_CAST_LOG");
    if (!path.empty()) {
        std::ofstream(path, std::ios::app) << line << '\n';
    }
}

}  // namespace

int main() {
    const std::uint32_t node = test_picture_start();
    if (node == 0xffffffff) {
        std::fprintf(stderr, "screencast back-end: the test picture did not start\n");
        return 1;
    }
    auto connection = sdbus::createSessionBusConnection();
    auto desktop = sdbus::createObject(*connection, "/org/freedesktop/portal/desktop");
    std::map<std::string, std::unique_ptr<sdbus::IObject>> sessions;
    // A session's object is not destroyed from inside its own method.
    std::vector<std::unique_ptr<sdbus::IObject>> closed;
    bool restoring = false;

    desktop->registerMethod("CreateSession")
        .onInterface(castInterface)
        .implementedAs([&](sdbus::ObjectPath, sdbus::ObjectPath session, std::string, Dict) {
            auto object = sdbus::createObject(*connection, session);
            object->registerMethod("Close")
                .onInterface(sessionInterface)
                .implementedAs([&sessions, &closed, session] {
                    if (auto found = sessions.find(session); found != sessions.end()) {
                        closed.push_back(std::move(found->second));
                        sessions.erase(found);
                    }
                });
            object->finishRegistration();
            sessions[session] = std::move(object);
            return Answer{0, Dict{}};
        });
    desktop->registerMethod("SelectSources")
        .onInterface(castInterface)
        .implementedAs([&](sdbus::ObjectPath, sdbus::ObjectPath, std::string, Dict options) {
            restoring = options.count("restore_data") != 0;
            return Answer{0, Dict{}};
        });
    desktop->registerMethod("Start")
        .onInterface(castInterface)
        .implementedAs([&](sdbus::ObjectPath, sdbus::ObjectPath, std::string, std::string, Dict) {
            note(std::string("start restore=") + (restoring ? "yes" : "no"));
            if (environment("VARELO_CAST_START") == "refuse") {
                return Answer{1, Dict{}};
            }
            Dict properties{
                {"position", sdbus::Variant(Pair{0, 0})},
                {"size", sdbus::Variant(Pair{test_picture_width(), test_picture_height()})},
                {"source_type", sdbus::Variant(std::uint32_t{1})},
            };
            Dict results{
                {"streams",
                 sdbus::Variant(std::vector<StreamEntry>{StreamEntry{node, properties}})},
            };
            if (environment("VARELO_CAST_PERSIST") != "none") {
                results["persist_mode"] = sdbus::Variant(std::uint32_t{2});
                results["restore_data"] = sdbus::Variant(
                    RestoreData{"varelotest", 1, sdbus::Variant(std::string("all"))});
            }
            return Answer{0, results};
        });
    desktop->registerProperty("AvailableSourceTypes").onInterface(castInterface).withGetter([] {
        return std::uint32_t{1};
    });
    desktop->registerProperty("AvailableCursorModes").onInterface(castInterface).withGetter([] {
        return std::uint32_t{1 | 2};
    });
    desktop->registerProperty("version").onInterface(castInterface).withGetter([] {
        return std::uint32_t{4};
    });
    desktop->finishRegistration();
    connection->requestName("org.freedesktop.impl.portal.desktop.varelotest");
    connection->enterEventLoop();
    return 0;
}
