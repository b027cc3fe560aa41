// The entry of varelo-remote, the command-line phone.

#include <cstdio>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Program.h"
#include "varelo/base/Version.h"

// Turns the command line into an invocation and each outcome into an exit status: 2 with message
// and usage when parsing fails, 0 after help or version, run's own result otherwise, and 1 when
// run throws a standard exception.
int main(int argc, char** argv) {
    using namespace varelo::remote;
    // Leaves out argv[0], the program's name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto invocation = parseArguments(args);
    if (!invocation) {
        std::fprintf(stderr, "varelo-remote: %s\n%s", invocation.error().message.c_str(),
                     invocation.error().usage.c_str());
        return 2;
    }
    switch (invocation->action) {
        case Invocation::Action::help:
            std::fputs(invocation->helpText.c_str(), stdout);
            return 0;
        case Invocation::Action::version:
            std::printf("varelo-remote %s\n", varelo::kAppVersion);
            return 0;
        // Only this action goes on to the try block.
        case Invocation::Action::run:
            break;
    }
    try {
        return run(*invocation);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "varelo-remote: %s\n", exception.what());
        return 1;
    }
}
