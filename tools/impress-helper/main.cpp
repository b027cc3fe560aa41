// varelo-impress-helper --pipe NAME
//
// Reads and drives LibreOffice Impress for the host, over the UNO pipe NAME
// that LibreOffice opens when its profile asks it to. One JSON message a
// line each way:
//
//   host:    {"id":1,"op":"read"}   {"id":2,"op":"goTo","slide":3}   ...
//   helper:  {"id":1,"reading":{"slide":2,"count":5,"playing":true,
//                               "notes":"...","title":"..."}}
//            {"id":2,"done":true}
//            {"id":3,"error":"refused","message":"no show plays"}
//            {"event":"changed","what":"slide"}    whenever LibreOffice says so
//            {"event":"gone","message":"..."}      and then it exits
//
// Requests are answered in order. The helper ends when its input ends, or
// once LibreOffice has gone.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <rtl/ustring.hxx>
#include <string>

#include "HelperRequest.h"
#include "ImpressSession.h"
#include "LineWriter.h"

namespace {

namespace css = com::sun::star;
using varelo::impress::HelperRequest;
using varelo::impress::ImpressSession;
using varelo::impress::LineWriter;

// A request is a short line; anything longer is not one of ours.
constexpr std::size_t requestLimit = 4096;
// How often the show is looked for without being told: a cheap safety net
// for a show whose start was not heard.
constexpr int watchIntervalMs = 5000;

std::string messageOf(const css::uno::Exception& error) {
    std::string text = rtl::OUStringToOString(error.Message, RTL_TEXTENCODING_UTF8).getStr();
    return text.substr(0, text.find('\n'));
}

[[noreturn]] void gone(LineWriter& out, const std::string& message) {
    out.write({{"event", "gone"}, {"message", message}});
    // The UNO bridge's threads would keep a normal exit waiting.
    std::_Exit(3);
}

void answer(LineWriter& out, ImpressSession& session, const HelperRequest& request) {
    nlohmann::json reply{{"id", request.id}};
    try {
        if (request.op == "read") {
            reply["reading"] = session.read();
        } else {
            session.perform(request.op, request.slide);
            reply["done"] = true;
            session.watchShow();
        }
    } catch (const css::lang::DisposedException& error) {
        out.write({{"id", request.id}, {"error", "notReached"}, {"message", messageOf(error)}});
        gone(out, messageOf(error));
    } catch (const css::uno::Exception& error) {
        reply["error"] = "refused";
        reply["message"] = messageOf(error);
    } catch (const varelo::impress::Refusal& error) {
        reply["error"] = "refused";
        reply["message"] = error.what();
    }
    out.write(reply);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--pipe") != 0) {
        std::fputs("usage: varelo-impress-helper --pipe NAME\n", stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    LineWriter out;
    // Listeners speak on the bridge's threads; a byte here wakes the main
    // loop to follow a show that has just started.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return 1;
    }
    ImpressSession session([&out, &wake](const std::string& what) {
        out.write({{"event", "changed"}, {"what", what}});
        if (what != "slide") {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake[1], &byte, 1);
        }
    });
    try {
        session.connect(argv[2]);
    } catch (const css::uno::Exception& error) {
        gone(out, messageOf(error));
    }

    std::string input;
    bool discarding = false;
    while (true) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, watchIntervalMs);
        if (ready < 0) {
            continue;
        }
        try {
            if (ready == 0 || (fds[1].revents & POLLIN) != 0) {
                char drained[64];
                while (::read(wake[0], drained, sizeof drained) > 0) {
                }
                session.watchShow();
            }
        } catch (const css::lang::DisposedException& error) {
            gone(out, messageOf(error));
        } catch (const css::uno::Exception&) {
            // Looked for again on the next occasion.
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            // The host has closed our input: it wants us gone.
            session.close();
            std::_Exit(0);
        }
        input.append(chunk, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = input.find('\n')) != std::string::npos) {
            const std::string line = input.substr(0, end);
            input.erase(0, end + 1);
            if (discarding) {
                discarding = false;
                continue;
            }
            if (const auto request = varelo::impress::parseRequest(line)) {
                answer(out, session, *request);
            }
        }
        if (input.size() > requestLimit) {
            input.clear();
            discarding = true;
        }
    }
}
