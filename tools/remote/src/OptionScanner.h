#pragma once

// Reads the words of a command line one at a time into operands and
// options, the same way for the program's arguments and for a line of the
// interactive line mode. An option is `--name=value` or `--name value`;
// the words named as flags stand alone.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "varelo/base/Result.h"

namespace varelo::remote {

class OptionScanner {
public:
    enum class Mode {
        // The program's arguments: `--` ends the options, and a word with
        // one dash that is no flag is refused.
        arguments,
        // A line: only words with two dashes are options.
        line,
    };

    struct Operand {
        std::string text;
    };
    // One of the flags, as written.
    struct Flag {
        std::string text;
    };
    struct Option {
        std::string name;
        std::string value;
    };
    using Word = std::variant<Operand, Flag, Option>;

    // Both say what is wrong in a sentence.
    struct Error {
        std::string message;
    };

    OptionScanner(std::span<const std::string> words, Mode mode,
                  std::span<const std::string_view> flags = {});

    // The next word; none at the end.
    [[nodiscard]] Result<std::optional<Word>, Error> next();

private:
    [[nodiscard]] bool isFlag(std::string_view word) const;

    std::span<const std::string> words_;
    Mode mode_;
    std::span<const std::string_view> flags_;
    std::size_t at_ = 0;
    bool operandsOnly_ = false;
};

// Whether a word reads as an option rather than an operand. "-0.5" or "-3"
// are operands (and then refused as out of range).
[[nodiscard]] bool looksLikeOption(std::string_view word);

}  // namespace varelo::remote
