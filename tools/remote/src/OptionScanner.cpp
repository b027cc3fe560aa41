#include "OptionScanner.h"

#include <algorithm>
#include <cctype>

namespace varelo::remote {

bool looksLikeOption(std::string_view word) {
    return word.size() > 1 && word[0] == '-' &&
           !std::isdigit(static_cast<unsigned char>(word[1])) && word[1] != '.';
}

OptionScanner::OptionScanner(std::span<const std::string> words, Mode mode,
                             std::span<const std::string_view> flags)
    : words_(words), mode_(mode), flags_(flags) {}

bool OptionScanner::isFlag(std::string_view word) const {
    return std::find(flags_.begin(), flags_.end(), word) != flags_.end();
}

Result<std::optional<OptionScanner::Word>, OptionScanner::Error> OptionScanner::next() {
    if (at_ >= words_.size()) {
        return std::optional<Word>();
    }
    const std::string& word = words_[at_++];
    const bool arguments = mode_ == Mode::arguments;
    if (operandsOnly_ || !looksLikeOption(word) || (!arguments && !word.starts_with("--"))) {
        return std::optional<Word>(Operand{word});
    }
    if (arguments && word == "--") {
        operandsOnly_ = true;
        return next();
    }
    if (isFlag(word)) {
        return std::optional<Word>(Flag{word});
    }
    if (!word.starts_with("--") || (arguments && word.size() <= 2)) {
        return fail(Error{"unknown option '" + word + "'"});
    }
    const auto equals = word.find('=');
    if (equals != std::string::npos) {
        return std::optional<Word>(Option{word.substr(2, equals - 2), word.substr(equals + 1)});
    }
    const std::string name = word.substr(2);
    if (at_ >= words_.size()) {
        return fail(Error{"option --" + name + " needs a value"});
    }
    return std::optional<Word>(Option{name, words_[at_++]});
}

}  // namespace varelo::remote
