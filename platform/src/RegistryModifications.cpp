#include "varelo/platform/RegistryModifications.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <utility>

namespace varelo {
namespace {

constexpr std::string_view rootName = "oor:items";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || byte >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Character data with its references replaced; none when a '&' starts no
// reference XML knows, or a '<' stands in it.
std::optional<std::string> decode(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '<') {
            return std::nullopt;
        }
        if (c != '&') {
            out += c;
            continue;
        }
        const std::size_t semicolon = raw.find(';', i);
        if (semicolon == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = raw.substr(i + 1, semicolon - i - 1);
        static constexpr std::pair<std::string_view, char> named[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        bool known = false;
        for (const auto& [entity, character] : named) {
            if (name == entity) {
                out += character;
                known = true;
            }
        }
        if (!known) {
            if (name.size() < 2 || name[0] != '#') {
                return std::nullopt;
            }
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
                code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                return std::nullopt;
            }
            appendUtf8(out, code);
        }
        i = semicolon;
    }
    return out;
}

}  // namespace

// One pass over the text, keeping the open elements on a stack.
class RegistryScanner {
public:
    explicit RegistryScanner(std::string_view text) : text_(text) {}

    Result<RegistryModifications, std::string> run() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            at_ = 3;
        }
        if (auto problem = misc("before")) {
            return fail(std::move(*problem));
        }
        if (at_ >= text_.size()) {
            return fail(std::string("it holds no element"));
        }
        if (auto problem = root()) {
            return fail(std::move(*problem));
        }
        if (auto problem = misc("after")) {
            return fail(std::move(*problem));
        }
        if (at_ < text_.size()) {
            return fail(fmt::format("a second element follows the root at byte {}", at_));
        }
        return std::move(result_);
    }

private:
    enum class Kind { root, item, property, value, other };
    struct Open {
        std::string name;
        Kind kind;
    };
    struct Tag {
        std::string name;
        std::vector<std::pair<std::string, std::string>> attributes;
        bool closed = false;  // <name/>
        std::optional<std::string> attribute(std::string_view wanted) const {
            for (const auto& [key, value] : attributes) {
                if (key == wanted) {
                    return value;
                }
            }
            return std::nullopt;
        }
    };

    bool startsWith(std::string_view prefix) const {
        return text_.substr(at_).substr(0, prefix.size()) == prefix;
    }

    // Skips to just past `end`; false when the text ends first.
    bool skipPast(std::string_view end) {
        const std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) {
            return false;
        }
        at_ = found + end.size();
        return true;
    }

    // White space, comments and processing instructions outside the root.
    std::optional<std::string> misc(const char* where) {
        for (;;) {
            while (at_ < text_.size() && isSpace(text_[at_])) {
                ++at_;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->")) {
                    return std::string("a comment is not closed");
                }
            } else if (startsWith("<?")) {
                if (!skipPast("?>")) {
                    return std::string("a processing instruction is not closed");
                }
            } else if (startsWith("<!")) {
                return fmt::format("a declaration stands {} the root at byte {}", where, at_);
            } else if (at_ < text_.size() && text_[at_] != '<') {
                return fmt::format("text stands {} the root at byte {}", where, at_);
            } else {
                return std::nullopt;
            }
        }
    }

    std::optional<std::string> name(std::string& out) {
        const std::size_t start = at_;
        if (at_ >= text_.size() || !isNameStart(text_[at_])) {
            return fmt::format("a name is missing at byte {}", at_);
        }
        while (at_ < text_.size() && isNameChar(text_[at_])) {
            ++at_;
        }
        out.assign(text_.substr(start, at_ - start));
        return std::nullopt;
    }

    // A start tag, from just past its '<' to just past its '>'.
    std::optional<std::string> startTag(Tag& tag) {
        if (auto problem = name(tag.name)) {
            return problem;
        }
        for (;;) {
            const std::size_t before = at_;
            while (at_ < text_.size() && isSpace(text_[at_])) {
                ++at_;
            }
            if (startsWith("/>")) {
                at_ += 2;
                tag.closed = true;
                return std::nullopt;
            }
            if (startsWith(">")) {
                ++at_;
                return std::nullopt;
            }
            if (at_ == before) {
                return fmt::format("the tag <{}> is malformed at byte {}", tag.name, at_);
            }
            std::string attribute;
            if (auto problem = name(attribute)) {
                return problem;
            }
            while (at_ < text_.size() && isSpace(text_[at_])) {
                ++at_;
            }
            if (!startsWith("=")) {
                return fmt::format("the attribute {} has no value", attribute);
            }
            ++at_;
            while (at_ < text_.size() && isSpace(text_[at_])) {
                ++at_;
            }
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
                return fmt::format("the attribute {} is not quoted", attribute);
            }
            const char quote = text_[at_++];
            const std::size_t close = text_.find(quote, at_);
            if (close == std::string_view::npos) {
                return fmt::format("the attribute {} is not closed", attribute);
            }
            auto value = decode(text_.substr(at_, close - at_));
            if (!value) {
                return fmt::format("the attribute {} holds a stray '<' or '&'", attribute);
            }
            at_ = close + 1;
            if (tag.attribute(attribute)) {
                return fmt::format("the attribute {} is given twice", attribute);
            }
            tag.attributes.emplace_back(std::move(attribute), std::move(*value));
        }
    }

    std::optional<std::string> root() {
        ++at_;  // '<'
        Tag tag;
        if (auto problem = startTag(tag)) {
            return problem;
        }
        if (tag.name != rootName) {
            return fmt::format("its root is <{}>, not <{}>", tag.name, rootName);
        }
        if (tag.attribute("xmlns:oor") != RegistryModifications::registryNamespace) {
            return std::string("its root does not name the registry's namespace");
        }
        if (tag.closed) {
            result_.emptyRoot_ = true;
            result_.insertAt_ = at_ - 2;
            return std::nullopt;
        }
        open_.push_back({tag.name, Kind::root});
        return content();
    }

    // Everything inside the root, up to and including its end tag.
    std::optional<std::string> content() {
        while (!open_.empty()) {
            if (at_ >= text_.size()) {
                return fmt::format("it ends inside <{}>", open_.back().name);
            }
            if (text_[at_] != '<') {
                const std::size_t next = text_.find('<', at_);
                const std::size_t end = next == std::string_view::npos ? text_.size() : next;
                auto decoded = decode(text_.substr(at_, end - at_));
                if (!decoded) {
                    return fmt::format("a stray '&' stands in <{}>", open_.back().name);
                }
                addText(*decoded);
                at_ = end;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) {
                    return std::string("a comment is not closed");
                }
            } else if (startsWith("<![CDATA[")) {
                const std::size_t start = at_ + 9;
                if (!skipPast("]]>")) {
                    return std::string("a CDATA section is not closed");
                }
                addText(text_.substr(start, at_ - 3 - start));
            } else if (startsWith("<?")) {
                if (!skipPast("?>")) {
                    return std::string("a processing instruction is not closed");
                }
            } else if (startsWith("</")) {
                if (auto problem = endTag()) {
                    return problem;
                }
            } else if (startsWith("<!")) {
                return fmt::format("a declaration stands inside the root at byte {}", at_);
            } else if (auto problem = element()) {
                return problem;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> element() {
        const std::size_t begin = at_++;
        Tag tag;
        if (auto problem = startTag(tag)) {
            return problem;
        }
        const Kind parent = open_.back().kind;
        Kind kind = Kind::other;
        if (parent == Kind::root && tag.name == "item") {
            kind = Kind::item;
            result_.items_.push_back({begin, 0, tag.attribute("oor:path").value_or(""), {}, 0});
        } else if (parent == Kind::item) {
            ++result_.items_.back().children;
            if (tag.name == "prop") {
                kind = Kind::property;
                result_.items_.back().properties.push_back(
                    {tag.attribute("oor:name").value_or(""), std::nullopt});
            }
        } else if (parent == Kind::property && tag.name == "value") {
            kind = Kind::value;
            result_.items_.back().properties.back().value.emplace();
        }
        if (tag.closed) {
            if (kind == Kind::item) {
                result_.items_.back().end = at_;
            }
            return std::nullopt;
        }
        open_.push_back({std::move(tag.name), kind});
        return std::nullopt;
    }

    std::optional<std::string> endTag() {
        const std::size_t begin = at_;
        at_ += 2;
        std::string closing;
        if (auto problem = name(closing)) {
            return problem;
        }
        while (at_ < text_.size() && isSpace(text_[at_])) {
            ++at_;
        }
        if (!startsWith(">")) {
            return fmt::format("the end tag </{}> is malformed", closing);
        }
        ++at_;
        if (closing != open_.back().name) {
            return fmt::format("</{}> closes <{}> at byte {}", closing, open_.back().name, begin);
        }
        const Kind kind = open_.back().kind;
        open_.pop_back();
        if (kind == Kind::item) {
            result_.items_.back().end = at_;
        } else if (kind == Kind::root) {
            // A new item goes on a line of its own before the closing tag.
            std::size_t lineStart = begin;
            while (lineStart > 0 && (text_[lineStart - 1] == ' ' || text_[lineStart - 1] == '\t')) {
                --lineStart;
            }
            result_.insertAt_ = lineStart > 0 && text_[lineStart - 1] == '\n' ? lineStart : begin;
        }
        return std::nullopt;
    }

    void addText(std::string_view decoded) {
        if (open_.back().kind == Kind::value) {
            *result_.items_.back().properties.back().value += decoded;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<Open> open_;
    RegistryModifications result_;
};

Result<RegistryModifications, std::string> RegistryModifications::scan(std::string_view text) {
    return RegistryScanner(text).run();
}

}  // namespace varelo
