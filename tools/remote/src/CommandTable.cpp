#include "CommandTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>

#include "EditDistance.h"
#include "varelo/protocol/Enumeration.h"
#include "varelo/protocol/PresentationApp.h"

namespace varelo::remote {
namespace {

using Operands = CommandSpec::Operands;
using Options = CommandSpec::Options;
using Parsed = CommandSpec::Parsed;

// ---- Reading values ----

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

template <typename Integer>
std::optional<Integer> integer(std::string_view text) {
    Integer value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A case of the enumeration by its name, whatever the capitalisation.
template <Enumeration E>
std::optional<E> caseNamed(std::string_view text) {
    for (const E value : allCases<E>()) {
        if (lower(caseName(value)) == lower(text)) {
            return value;
        }
    }
    return std::nullopt;
}

// "a, b, c or d": every case, then the extra word if any.
template <Enumeration E>
std::string choices(std::string_view extra = {}) {
    std::vector<std::string> names;
    for (const E value : allCases<E>()) {
        names.emplace_back(caseName(value));
    }
    if (!extra.empty()) {
        names.emplace_back(extra);
    }
    std::string list = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        list += (i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return list;
}

Duration seconds(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

// ---- The commands ----

Parsed noOperands(std::string_view name, Operands operands, Command::Case command) {
    if (!operands.empty()) {
        return fail(std::string(name) + " takes no operands, but got '" + operands[0] + "'");
    }
    return command;
}

std::function<Parsed(Operands, const Options&)> simple(std::string_view name,
                                                       Command::Case command) {
    return [name, command](Operands operands, const Options&) {
        return noOperands(name, operands, command);
    };
}

std::function<Parsed(Operands, const Options&)> slide(std::string_view name, SlideCommand command) {
    return simple(name, Command::Send{ClientMessage{ClientMessage::Slide{command}}});
}

Parsed parseGoto(Operands operands, const Options&) {
    if (operands.size() != 1) {
        return fail(std::string("goto needs one slide number"));
    }
    const auto slide = integer<std::int64_t>(operands[0]);
    if (!slide || *slide < 1) {
        return fail("'" + operands[0] + "' is not a slide number; slides count from 1");
    }
    return Command::Case{Command::Send{ClientMessage{ClientMessage::GoToSlide{*slide}}}};
}

Parsed parseBlank(Operands operands, const Options&) {
    const auto screen = operands.size() == 1 ? caseNamed<BlankScreen>(operands[0]) : std::nullopt;
    if (!screen) {
        return fail(std::string("blank needs black, white or none"));
    }
    return Command::Case{Command::Send{ClientMessage{ClientMessage::Blank{*screen}}}};
}

Parsed parsePointer(Operands operands, const Options& options) {
    if (operands.size() != 3) {
        return fail(std::string("pointer needs a tool and a position: pointer TOOL X Y"));
    }
    Command::Pointer pointer;
    const auto tool = caseNamed<PointerTool>(operands[0]);
    if (!tool) {
        return fail("'" + operands[0] + "' is not a tool; use laser, spotlight, pen or magnifier");
    }
    pointer.style.tool = *tool;
    const auto x = number(operands[1]);
    const auto y = number(operands[2]);
    if (!x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1) {
        return fail(std::string(
            "X and Y are fractions of the screen, from 0 to 1 (0 0 is the top left corner)"));
    }
    pointer.x = *x;
    pointer.y = *y;
    if (const auto found = options.find("color"); found != options.end()) {
        const auto color = caseNamed<PointerColor>(found->second);
        if (!color) {
            return fail("--color takes " + choices<PointerColor>());
        }
        pointer.style.color = *color;
    }
    if (const auto found = options.find("size"); found != options.end()) {
        const auto size = number(found->second);
        if (!size || *size <= 0) {
            return fail(std::string("--size takes a number above 0"));
        }
        pointer.style.size = *size;
    }
    if (const auto found = options.find("hold"); found != options.end()) {
        const auto hold = number(found->second);
        if (!hold || *hold < 0 || *hold > 3600) {
            return fail(std::string("--hold takes seconds, from 0 to 3600"));
        }
        pointer.hold = seconds(*hold);
    }
    return Command::Case{pointer};
}

// The words after `display` are one name: `display dell u2720q` needs no
// quotes.
Parsed parseDisplay(Operands operands, const Options&) {
    std::string choice;
    for (const auto& operand : operands) {
        choice += (choice.empty() ? "" : " ") + operand;
    }
    if (choice.empty()) {
        return fail(std::string("display needs a display's number or name (status lists them)"));
    }
    return Command::Case{Command::Display{std::move(choice)}};
}

Parsed parseSetApp(Operands operands, const Options&) {
    const std::string expected = "setapp takes " + choices<PresentationApp>("auto");
    if (operands.size() != 1) {
        return fail(expected);
    }
    if (lower(operands[0]) == "auto") {
        return Command::Case{Command::Send{ClientMessage{ClientMessage::SetApp{std::nullopt}}}};
    }
    const auto app = caseNamed<PresentationApp>(operands[0]);
    if (!app) {
        return fail("'" + operands[0] + "' is not an application; " + expected);
    }
    return Command::Case{Command::Send{ClientMessage{ClientMessage::SetApp{*app}}}};
}

Parsed parseDiscover(Operands operands, const Options& options) {
    Command::Discover discover{std::chrono::seconds(3)};
    if (const auto found = options.find("timeout"); found != options.end()) {
        const auto timeout = number(found->second);
        if (!timeout || *timeout <= 0 || *timeout > 600) {
            return fail(std::string("--timeout takes seconds, above 0 and up to 600"));
        }
        discover.timeout = seconds(*timeout);
    }
    return noOperands("discover", operands, discover);
}

Parsed parsePair(Operands operands, const Options&) {
    if (operands.size() != 1) {
        return fail(std::string("pair needs the host: a name that discover lists, or ADDR:PORT"));
    }
    return Command::Case{Command::Pair{operands[0]}};
}

}  // namespace

const std::vector<CommandSpec>& commandTable() {
    static const std::vector<CommandSpec> table{
        {"discover",
         "[--timeout SECONDS]",
         "list the Varelo hosts on the network",
         "Lists the Varelo hosts that announce themselves on the local network, with\n"
         "their address, port and identity. Paired hosts are marked. --timeout bounds\n"
         "the search (3 seconds unless given).",
         {"timeout"},
         false,
         false,
         parseDiscover},
        {"pair",
         "HOST",
         "pair with a host (a name discover lists, or ADDR:PORT)",
         "Pairs this computer with a host. Both screens show the same six-digit code;\n"
         "confirm here that they match, and approve on the host. The secret is kept\n"
         "in the keyring (or a private file where there is none).",
         {},
         false,
         false,
         parsePair},
        {"next", "", "go to the next slide", "", {}, true, true, slide("next", SlideCommand::next)},
        {"previous",
         "",
         "go to the previous slide",
         "",
         {},
         true,
         true,
         slide("previous", SlideCommand::previous)},
        {"first",
         "",
         "go to the first slide",
         "",
         {},
         true,
         true,
         slide("first", SlideCommand::first)},
        {"last", "", "go to the last slide", "", {}, true, true, slide("last", SlideCommand::last)},
        {"start",
         "",
         "start the slideshow from the beginning",
         "",
         {},
         true,
         true,
         slide("start", SlideCommand::startFromBeginning)},
        {"start-current",
         "",
         "start the slideshow from the current slide",
         "",
         {},
         true,
         true,
         slide("start-current", SlideCommand::startFromCurrent)},
        {"end", "", "end the slideshow", "", {}, true, true, slide("end", SlideCommand::end)},
        {"goto", "N", "go to slide N (counted from 1)", "", {}, true, true, parseGoto},
        {"blank",
         "black|white|none",
         "blank the audience screen, or show it again",
         "Blanks the audience screen black or white until Enter or Ctrl-C, then shows it\n"
         "again; the host shows it again anyway once no phone is connected. When\n"
         "standard input is not a terminal, the screen stays blank until that input\n"
         "ends or a signal arrives. blank none shows the screen again at once.",
         {},
         true,
         true,
         parseBlank},
        {"pointer",
         "TOOL X Y [--color C] [--size S] [--hold SECONDS]",
         "show laser, spotlight, pen or magnifier at X Y",
         "Shows a pointer tool (laser, spotlight, pen or magnifier) on the audience\n"
         "screen at X Y, fractions of its width and height from 0 to 1 (0 0 is the top\n"
         "left corner), until Enter or Ctrl-C, or for --hold seconds. When standard\n"
         "input is not a terminal, it stays until that input ends or a signal arrives.\n"
         "--color: red, green, blue, yellow, magenta or white; --size: a relative size,\n"
         "1 by default. In the interactive line mode it stays for --hold seconds, 3\n"
         "unless given.",
         {"color", "size", "hold"},
         true,
         true,
         parsePointer},
        {"clear",
         "",
         "erase the pen drawings",
         "",
         {},
         true,
         true,
         simple("clear", Command::Send{ClientMessage{ClientMessage::ClearDrawings{}}})},
        {"display",
         "N|NAME",
         "show the overlay on display N or NAME (status lists them)",
         "",
         {},
         true,
         true,
         parseDisplay},
        {"setapp",
         "APP|auto",
         "send commands to APP, or detect it (auto)",
         "Chooses the application that receives commands: keynote, powerPoint,\n"
         "googleSlides, pdf, impress or other; auto lets the host detect it.",
         {},
         true,
         true,
         parseSetApp},
        {"ping",
         "",
         "check that the host answers, and how fast",
         "",
         {},
         true,
         true,
         simple("ping", Command::Ping{})},
        {"status",
         "",
         "show the host and the presentation status",
         "",
         {},
         true,
         true,
         simple("status", Command::Status{})},
        {"watch",
         "",
         "print the host's messages as they arrive, until Ctrl-C",
         "",
         {},
         false,
         true,
         simple("watch", Command::Watch{})},
    };
    return table;
}

const CommandSpec* findCommand(std::string_view name) {
    const auto& table = commandTable();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [name](const CommandSpec& spec) { return spec.name == name; });
    return found == table.end() ? nullptr : &*found;
}

const CommandSpec* nearestCommand(std::string_view word, bool onLineOnly) {
    const std::string typed = lower(word);
    std::vector<const CommandSpec*> candidates;
    for (const auto& spec : commandTable()) {
        if (spec.onLine || !onLineOnly) {
            candidates.push_back(&spec);
        }
    }
    if (typed.size() >= 3) {
        const auto begun = [&](const CommandSpec* spec) { return spec->name.starts_with(typed); };
        if (std::count_if(candidates.begin(), candidates.end(), begun) == 1) {
            return *std::find_if(candidates.begin(), candidates.end(), begun);
        }
    }
    // Short words are one slip from many commands: allow fewer slips there.
    const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
    const CommandSpec* nearest = nullptr;
    std::size_t best = allowed + 1;
    for (const auto* spec : candidates) {
        if (const auto distance = editDistance(typed, spec->name); distance < best) {
            best = distance;
            nearest = spec;
        }
    }
    return nearest;
}

}  // namespace varelo::remote
