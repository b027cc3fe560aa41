// The command line read into commands: each command's operands and
// options, the usage errors a person gets instead, and the same words on
// the lines of the interactive line mode.

#include <gmock/gmock.h>

#include "Arguments.h"
#include "varelo/protocol/Json.h"

namespace varelo::remote {
namespace {

using ::testing::HasSubstr;

Result<Invocation, UsageError> parse(std::vector<std::string> args) {
    return parseArguments(args);
}

// The message a command sends, as JSON; "" for a command that sends none.
std::string sent(const Command::Case& command) {
    if (const auto* send = std::get_if<Command::Send>(&command)) {
        return encode(send->message).value();
    }
    return "";
}

TEST(Arguments, CommandsWithTheirOperands) {
    struct Case {
        std::vector<std::string> args;
        std::string json;
    };
    const std::vector<Case> cases{
        {{"next"}, R"({"slide":{"_0":"next"}})"},
        {{"start-current"}, R"({"slide":{"_0":"startFromCurrent"}})"},
        {{"goto", "12"}, R"({"goToSlide":{"_0":12}})"},
        {{"blank", "White"}, R"({"blank":{"_0":"white"}})"},
        {{"setapp", "powerpoint"}, R"({"setApp":{"_0":"powerPoint"}})"},
        {{"setapp", "auto"}, R"({"setApp":{}})"},
        {{"clear"}, R"({"clearDrawings":{}})"},
    };
    for (const auto& c : cases) {
        const auto invocation = parse(c.args);
        ASSERT_TRUE(invocation.ok()) << c.args[0] << ": " << invocation.error().message;
        EXPECT_EQ(sent(invocation->command), c.json);
    }

    const auto pointer = parse({"pointer", "pen", "0", "1", "--color=blue", "--size", "2.5",
                                "--hold", "0.25", "--host", "10.0.0.2:4000"});
    ASSERT_TRUE(pointer.ok()) << pointer.error().message;
    const auto& p = std::get<Command::Pointer>(pointer->command);
    EXPECT_EQ(p.style, (ToolStyle{PointerTool::pen, PointerColor::blue, 2.5, false}));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 1);
    EXPECT_EQ(p.hold, std::chrono::milliseconds(250));
    EXPECT_EQ(pointer->host, "10.0.0.2:4000");

    EXPECT_EQ(std::get<Command::Display>(parse({"display", "2"})->command).choice, "2");
    EXPECT_EQ(std::get<Command::Display>(parse({"display", "dell", "u2720q"})->command).choice,
              "dell u2720q");
    EXPECT_EQ(std::get<Command::Pair>(parse({"pair", "Stage Laptop"})->command).host,
              "Stage Laptop");
    EXPECT_TRUE(std::holds_alternative<Command::Interactive>(parse({})->command));
    EXPECT_TRUE(std::holds_alternative<Command::Interactive>(parse({"--host", "x"})->command));
}

TEST(Arguments, WhatCannotBeUsedIsAUsageErrorThatSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"next", "now"}, "next takes no operands, but got 'now'"},
        {{"goto"}, "goto needs one slide number"},
        {{"goto", "0"}, "'0' is not a slide number; slides count from 1"},
        {{"goto", "3.5"}, "'3.5' is not a slide number; slides count from 1"},
        {{"blank", "grey"}, "blank needs black, white or none"},
        {{"pointer", "laser", "0.5"}, "pointer needs a tool and a position: pointer TOOL X Y"},
        {{"pointer", "wand", "0.5", "0.5"},
         "'wand' is not a tool; use laser, spotlight, pen or magnifier"},
        {{"pointer", "laser", "1.5", "0.5"},
         "X and Y are fractions of the screen, from 0 to 1 (0 0 is the top left corner)"},
        {{"pointer", "laser", "-0.1", "0.5"},
         "X and Y are fractions of the screen, from 0 to 1 (0 0 is the top left corner)"},
        {{"pointer", "laser", "nan", "0.5"},
         "X and Y are fractions of the screen, from 0 to 1 (0 0 is the top left corner)"},
        {{"pointer", "laser", "0", "0", "--color", "pink"},
         "--color takes red, green, blue, yellow, magenta or white"},
        {{"pointer", "laser", "0", "0", "--size", "0"}, "--size takes a number above 0"},
        {{"display"}, "display needs a display's number or name (status lists them)"},
        {{"setapp", "word"},
         "'word' is not an application; setapp takes keynote, powerPoint, googleSlides, pdf, "
         "impress, other or auto"},
        {{"next", "--color", "red"}, "next has no option --color"},
        {{"pair", "x", "--host", "y"}, "pair has no option --host"},
        {{"next", "--host", "x", "--size", "2"}, "next has no option --size"},
    };
    for (const auto& c : cases) {
        const auto invocation = parse(c.args);
        ASSERT_FALSE(invocation.ok()) << c.message;
        EXPECT_EQ(invocation.error().message, c.message);
        EXPECT_THAT(invocation.error().usage, HasSubstr("Usage: varelo-remote"));
    }
}

TEST(Arguments, AWordThatIsNoCommandGetsOneLineNamingTheNearest) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"stauts"}, "unknown command 'stauts'; did you mean 'status'?"},
        {{"nxet"}, "unknown command 'nxet'; did you mean 'next'?"},
        {{"Blank", "black"}, "unknown command 'Blank'; did you mean 'blank'?"},
        {{"prev"}, "unknown command 'prev'; did you mean 'previous'?"},
        {{"ponter", "laser", "0", "0"}, "unknown command 'ponter'; did you mean 'pointer'?"},
        // Begins more than one command, and is a slip from none.
        {{"sta"}, "unknown command 'sta'"},
        {{"jump"}, "unknown command 'jump'"},
        {{"help", "jump"}, "unknown command 'jump'"},
        {{"-x"}, "unknown option '-x'"},
        {{"next", "--host"}, "option --host needs a value"},
    };
    for (const auto& c : cases) {
        const auto invocation = parse(c.args);
        ASSERT_FALSE(invocation.ok()) << c.message;
        EXPECT_EQ(invocation.error().message, c.message);
        EXPECT_EQ(invocation.error().usage, "Run 'varelo-remote --help' to see the commands.\n");
    }
    // The line mode suggests only what a line can say.
    EXPECT_EQ(parseLine("stauts").error().message,
              "unknown command 'stauts'; did you mean 'status'?");
    EXPECT_EQ(parseLine("wtach").error().message, "unknown command 'wtach'");
}

TEST(Arguments, HelpForTheProgramAndEachCommand) {
    const auto general = parse({"--help"});
    EXPECT_EQ(general->action, Invocation::Action::help);
    for (const char* command : {"discover", "pair", "next", "goto", "blank", "pointer", "clear",
                                "display", "setapp", "ping", "watch"}) {
        EXPECT_THAT(general->helpText, HasSubstr(std::string("\n  ") + command + " "));
        for (const auto& args : {std::vector<std::string>{command, "--help"},
                                 std::vector<std::string>{"help", command}}) {
            const auto help = parse(args);
            ASSERT_TRUE(help.ok()) << command;
            EXPECT_EQ(help->action, Invocation::Action::help);
            EXPECT_THAT(help->helpText, HasSubstr(std::string(command)));
            EXPECT_NE(help->helpText, general->helpText);
        }
    }
    // Help wins over operands that could not be used.
    EXPECT_EQ(parse({"goto", "zero", "-h"})->action, Invocation::Action::help);
    EXPECT_EQ(parse({"--version"})->action, Invocation::Action::version);
}

TEST(Arguments, LinesUseTheCommandsWords) {
    EXPECT_EQ(sent(parseLine("  goto   7 ").value()), R"({"goToSlide":{"_0":7}})");
    EXPECT_TRUE(std::holds_alternative<Command::Pointer>(
        parseLine("pointer magnifier 0.1 0.9 --hold 1").value()));
    EXPECT_EQ(parseLine("watch").error().message, "unknown command 'watch'");
    EXPECT_EQ(parseLine("pair Studio").error().message, "unknown command 'pair'");
    EXPECT_EQ(parseLine("next --host x").error().message,
              "--host applies to the whole session, not to one line");
    EXPECT_EQ(parseLine("goto").error().message, "goto needs one slide number");
}

}  // namespace
}  // namespace varelo::remote
