#include "varelo/control/PdfViewerBridge.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include "BusValues.h"
#include "BusViewer.h"
#include "OkularViewer.h"
#include "SessionBus.h"
#include "ZathuraViewer.h"
#include "varelo/base/IoExecutor.h"
#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"viewers"};

// Every name on the bus, each viewer's among them.
Result<std::vector<std::string>, PdfViewerBridge::Error> namesOnBus(SessionBus& bus) {
    auto reply = bus.call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"},
                          "ListNames");
    if (!reply) {
        return fail(reply.error());
    }
    auto names = busValues::next<std::vector<std::string>>(*reply);
    if (!names) {
        return fail(PdfViewerBridge::Error::malformed);
    }
    return std::move(*names);
}

}  // namespace

std::shared_ptr<PdfViewerBridge> PdfViewerBridge::create(Environment environment) {
    return std::shared_ptr<PdfViewerBridge>(new PdfViewerBridge(environment));
}

PdfViewerBridge::PdfViewerBridge(Environment environment)
    : environment_(environment),
      bus_(std::make_unique<SessionBus>(environment.callTimeout)),
      executor_(std::make_unique<SerialExecutor>("varelo.viewers")) {
    viewers_.push_back(std::make_unique<ZathuraViewer>());
    viewers_.push_back(std::make_unique<OkularViewer>());
}

PdfViewerBridge::~PdfViewerBridge() {
    // A call under way ends within its time-out; the bus closes after it.
    executor_.reset();
}

const BusViewer* PdfViewerBridge::viewerOf(const RunningApplication& application) const {
    if (!application.bundleIdentifier) {
        return nullptr;
    }
    for (const auto& viewer : viewers_) {
        if (viewer->handles(*application.bundleIdentifier)) {
            return viewer.get();
        }
    }
    return nullptr;
}

bool PdfViewerBridge::handles(const RunningApplication& application) const {
    return viewerOf(application) != nullptr;
}

template <typename Answer>
void PdfViewerBridge::onBus(std::function<Answer(SessionBus&)> work,
                            std::function<void(Answer)> done) {
    std::weak_ptr<PdfViewerBridge> weak = weak_from_this();
    Executor& main = environment_.main;
    SessionBus& bus = *bus_;
    executor_->post([weak, &main, &bus, work = std::move(work), done = std::move(done)]() mutable {
        // The bus lives as long as this executor runs. What a viewer sends
        // raises nothing here; anything else that throws costs one answer,
        // not the executor's thread.
        Answer answer = [&]() -> Answer {
            try {
                return work(bus);
            } catch (const std::exception& error) {
                log.error("a call on the session bus failed: {}", error.what());
                return fail(Error::malformed);
            }
        }();
        main.post([weak, done = std::move(done), answer = std::move(answer)]() mutable {
            if (weak.lock()) {
                done(std::move(answer));
            }
        });
    });
}

// The viewer's name on the bus. By the process where the window system
// knows it (X11); a wlroots compositor tells no process, so there the
// viewer's one instance on the bus, or among several the one whose document
// the window's title names. Not reached when none can be told apart: the
// viewer's keys still work.
Result<std::string, PdfViewerBridge::Error> PdfViewerBridge::findName(SessionBus& bus,
                                                                      const BusViewer& viewer,
                                                                      const Where& where) {
    if (where.processIdentifier) {
        return viewer.busName(*where.processIdentifier);
    }
    const auto names = namesOnBus(bus);
    if (!names) {
        return fail(names.error());
    }
    std::vector<std::string> instances;
    std::copy_if(names->begin(), names->end(), std::back_inserter(instances),
                 [&](const std::string& name) { return viewer.ownsBusName(name); });
    if (instances.size() == 1) {
        return instances.front();
    }
    if (instances.empty() || !where.title) {
        return fail(Error::notReached);
    }
    std::vector<std::optional<std::string>> documents;
    for (const std::string& name : instances) {
        // One that stopped answering shows no document.
        auto document = viewer.document(bus, name);
        documents.push_back(document ? std::move(*document) : std::nullopt);
    }
    const auto shown = BusViewer::documentShownIn(*where.title, documents);
    if (!shown) {
        log.debug("{} viewers on the bus, none showing the window's \"{}\"", instances.size(),
                  *where.title);
        return fail(Error::notReached);
    }
    return instances[*shown];
}

Result<std::optional<RunningApplication>, PdfViewerBridge::Error> PdfViewerBridge::soleInstance(
    SessionBus& bus, const std::vector<std::unique_ptr<BusViewer>>& viewers) {
    const auto names = namesOnBus(bus);
    if (!names) {
        return fail(names.error());
    }
    std::optional<RunningApplication> found;
    for (const std::string& name : *names) {
        for (const auto& viewer : viewers) {
            std::int32_t pid = 0;
            const std::string_view digits = std::string_view(name).substr(
                std::min(name.size(), viewer->busNamePrefix().size()));
            if (!viewer->ownsBusName(name) ||
                std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec !=
                    std::errc()) {
                continue;
            }
            if (found) {
                return std::optional<RunningApplication>();  // no telling which
            }
            found.emplace();
            found->bundleIdentifier = std::string(viewer->appId());
            found->processIdentifier = pid;
        }
    }
    return found;
}

std::optional<RunningApplication> PdfViewerBridge::reachableApplication() {
    const TimePoint now = environment_.main.now();
    if (!looking_ && (!lastLook_ || now - *lastLook_ >= lookInterval)) {
        looking_ = true;
        lastLook_ = now;
        using Answer = Result<std::optional<RunningApplication>, Error>;
        onBus<Answer>([&viewers = viewers_](SessionBus& bus) { return soleInstance(bus, viewers); },
                      [weak = weak_from_this()](Answer found) {
                          if (auto self = weak.lock()) {
                              self->looking_ = false;
                              self->reached_ = found ? std::move(*found) : std::nullopt;
                          }
                      });
    }
    return reached_;
}

PdfViewerBridge::Where PdfViewerBridge::whereIs(const RunningApplication& application) const {
    Where where{application.processIdentifier, std::nullopt};
    if (!where.processIdentifier) {
        where.title = environment_.windows.focusedWindowTitle(application);
    }
    return where;
}

void PdfViewerBridge::read(const RunningApplication& application, ReadingHandler done) {
    using Answer = Result<Reading, Error>;
    const BusViewer* viewer = viewerOf(application);
    if (viewer == nullptr) {
        onBus<Answer>([](SessionBus&) -> Answer { return fail(Error::notReached); },
                      std::move(done));
        return;
    }
    const bool playing = environment_.windows.isFullScreen(application);
    onBus<Answer>(
        [viewer, playing, where = whereIs(application)](SessionBus& bus) -> Answer {
            const auto name = findName(bus, *viewer, where);
            if (!name) {
                return fail(name.error());
            }
            auto reading = viewer->read(bus, *name);
            if (reading) {
                reading->playing = playing;
            }
            return reading;
        },
        std::move(done));
}

void PdfViewerBridge::perform(const RunningApplication& application, Command command,
                              CommandHandler done) {
    using Answer = Result<void, Error>;
    const BusViewer* viewer = viewerOf(application);
    if (viewer == nullptr) {
        onBus<Answer>([](SessionBus&) -> Answer { return fail(Error::notReached); },
                      std::move(done));
        return;
    }
    const bool playing = environment_.windows.isFullScreen(application);
    onBus<Answer>(
        [viewer, playing, command, where = whereIs(application)](SessionBus& bus) -> Answer {
            const auto name = findName(bus, *viewer, where);
            if (!name) {
                return fail(name.error());
            }
            return viewer->perform(bus, *name, command, playing);
        },
        std::move(done));
}

void PdfViewerBridge::setOnChanged(std::function<void()> /*handler*/) {}

}  // namespace varelo
