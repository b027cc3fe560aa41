#include "varelo/platform/FileSettingsStore.h"

#include <sodium.h>

#include <cerrno>
#include <limits>

#include "varelo/base/Log.h"
#include "varelo/platform/XdgPaths.h"

namespace varelo {
namespace {

constexpr Logger log{"settings"};

using Json = nlohmann::json;

bool isUtf8(const std::string& text) {
    try {
        (void)Json(text).dump();
        return true;
    } catch (const Json::type_error&) {
        return false;
    }
}

std::string toBase64(const SettingsStore::Data& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::optional<SettingsStore::Data> fromBase64(const std::string& text) {
    SettingsStore::Data bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

Json toJson(const SettingsStore::Value& value) {
    struct Visitor {
        Json operator()(bool b) const { return b; }
        Json operator()(std::int64_t i) const { return i; }
        Json operator()(const std::string& s) const { return s; }
        Json operator()(const SettingsStore::Data& d) const {
            std::string text(d.begin(), d.end());
            if (isUtf8(text)) {
                return Json{{"data", std::move(text)}};
            }
            return Json{{"base64", toBase64(d)}};
        }
    };
    return std::visit(Visitor{}, value);
}

// None for members this store does not write (they stay in the file).
std::optional<SettingsStore::Value> fromJson(const Json& json) {
    using Value = SettingsStore::Value;
    switch (json.type()) {
        case Json::value_t::boolean:
            return Value(std::in_place_type<bool>, json.get<bool>());
        case Json::value_t::number_integer:
            return Value(std::in_place_type<std::int64_t>, json.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            const auto u = json.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return Value(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(u));
        }
        case Json::value_t::string:
            return Value(std::in_place_type<std::string>, json.get<std::string>());
        case Json::value_t::object: {
            if (json.size() != 1) {
                return std::nullopt;
            }
            const auto member = json.begin();
            const std::string& name = member.key();
            if (!member->is_string()) {
                return std::nullopt;
            }
            const auto& text = member->get_ref<const std::string&>();
            if (name == "data") {
                return Value(std::in_place_type<SettingsStore::Data>, text.begin(), text.end());
            }
            if (name == "base64") {
                if (auto bytes = fromBase64(text)) {
                    return Value(std::in_place_type<SettingsStore::Data>, std::move(*bytes));
                }
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

FileSettingsStore::FileSettingsStore(std::filesystem::path file)
    : file_(std::move(file)), document_(Json::object()) {
    if (const int removed = PrivateFile::removeLeftovers(file_); removed > 0) {
        log.info("removed {} temporary settings file(s) left by an interrupted write", removed);
    }
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked();
}

std::filesystem::path FileSettingsStore::defaultPath() {
    return xdgConfigHome() / "varelo" / "settings.json";
}

void FileSettingsStore::reloadIfChangedLocked() const {
    const PrivateFile::Stamp current = PrivateFile::stamp(file_);
    if (loaded_ && current == stamp_) {
        return;
    }
    Json found = Json::object();
    bool damaged = false;
    PrivateFile::Stamp readStamp = current;
    if (current.exists) {
        auto contents = PrivateFile::read(file_);
        // Too large to be ours, or not a regular file: read as far as it
        // can be, and not settings.
        const bool notOurs = !contents && (contents.error() == std::errc::file_too_large ||
                                           contents.error() == std::errc::invalid_argument);
        if (!contents && !notOurs) {
            // Not read at all (out of descriptors, say): the file may be
            // whole, so it is neither set aside nor replaced. What was read
            // before stays in use, and the next look tries again.
            if (!unreadable_) {
                log.error(
                    "cannot read the settings in {} ({}); no change is saved until it can "
                    "be read",
                    file_.string(), contents.error().message());
            }
            unreadable_ = true;
            loaded_ = false;
            return;
        }
        Json parsed = contents && contents->has_value()
                          ? Json::parse(**contents, nullptr, /*allow_exceptions=*/false)
                          : Json();
        if (contents && !contents->has_value()) {
            readStamp = {};  // gone between the look and the read
        } else if (parsed.is_object()) {
            found = std::move(parsed);
        } else {
            damaged = true;
            log.error("the settings in {} are damaged; using defaults until the next change",
                      file_.string());
        }
    }
    if (unreadable_) {
        // Changes made meanwhile were reported as not saved; they were made
        // without knowing the file and must not overwrite it.
        log.info("the settings in {} can be read again", file_.string());
    }
    unreadable_ = false;
    damaged_ = damaged;
    loaded_ = true;
    stamp_ = readStamp;
    document_ = std::move(found);
}

Result<void, SettingsError> FileSettingsStore::saveLocked() {
    if (unreadable_) {
        log.error("settings not saved: {} could not be read, and what it holds is not replaced",
                  file_.string());
        return fail(SettingsError::notSaved);
    }
    if (damaged_) {
        // Keep what could not be parsed: it may be mended by hand. An
        // earlier copy is never replaced.
        auto aside = PrivateFile::keepAside(file_);
        if (aside) {
            log.info("kept the damaged settings as {}", aside->string());
        } else if (aside.error() != std::errc::no_such_file_or_directory) {
            log.error("settings not saved: cannot move the damaged {} aside ({})", file_.string(),
                      aside.error().message());
            return fail(SettingsError::notSaved);
        }
        damaged_ = false;
    }
    std::string contents = document_.dump(2, ' ', false, Json::error_handler_t::replace);
    contents += '\n';
    auto written = PrivateFile::write(file_, contents);
    if (!written) {
        log.error("settings not saved to {} ({})", file_.string(), written.error().message());
        // The next look at the disk must not mistake the old file for news.
        stamp_ = PrivateFile::stamp(file_);
        return fail(SettingsError::notSaved);
    }
    stamp_ = *written;
    return {};
}

void FileSettingsStore::registerDefault(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    defaults_.insert_or_assign(std::string(key), std::move(value));
}

std::optional<SettingsStore::Value> FileSettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked();
    if (auto it = document_.find(key); it != document_.end()) {
        if (auto stored = fromJson(*it)) {
            return stored;
        }
    }
    if (auto it = defaults_.find(key); it != defaults_.end()) {
        return it->second;
    }
    return std::nullopt;
}

Result<void, SettingsError> FileSettingsStore::setValue(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked();
    document_[std::string(key)] = toJson(value);
    return saveLocked();
}

Result<void, SettingsError> FileSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    reloadIfChangedLocked();
    auto it = document_.find(key);
    if (it == document_.end() && !unreadable_) {
        return {};
    }
    // With the file unreadable the key may well be in it.
    if (it != document_.end()) {
        document_.erase(it);
    }
    return saveLocked();
}

}  // namespace varelo
