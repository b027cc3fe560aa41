#include "varelo/platform/FileKeychain.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "varelo/base/Log.h"
#include "varelo/platform/XdgPaths.h"

namespace varelo {
namespace {

constexpr Logger log{"keychain"};

using Json = nlohmann::json;

// Wipes a buffer that held secrets once it goes out of scope.
struct Wiped {
    std::string& text;
    ~Wiped() { sodium_memzero(text.data(), text.size()); }
};

std::string encodeSecret(const Keychain::Secret& secret) {
    std::string out(sodium_base64_ENCODED_LEN(secret.size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), secret.data(), secret.size,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::optional<Keychain::Secret> decodeSecret(const std::string& text) {
    // One spare byte: a longer value must fail to fit, not be cut to size.
    SecretBytes<Keychain::secretSize + 1> bytes;
    std::size_t length = 0;
    const int status = sodium_base642bin(bytes.data(), bytes.size, text.data(), text.size(),
                                         nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    if (status != 0 || length != Keychain::secretSize) {
        return std::nullopt;
    }
    return Keychain::Secret(bytes.bytes().first<Keychain::secretSize>());
}

}  // namespace

struct FileKeychain::Contents {
    Json items = Json::object();
    // The file was read but does not parse.
    bool damaged = false;

    Contents() = default;
    Contents(Contents&&) = default;
    Contents& operator=(Contents&&) = default;
    // The encoded secrets do not outlive the operation that read them.
    ~Contents() {
        for (auto& forService : items) {
            if (!forService.is_object()) {
                continue;
            }
            for (auto& item : forService) {
                auto secret = item.is_object() ? item.find("secret") : item.end();
                if (secret != item.end() && secret->is_string()) {
                    auto& text = secret->get_ref<std::string&>();
                    sodium_memzero(text.data(), text.size());
                }
            }
        }
    }
};

FileKeychain::FileKeychain(std::filesystem::path file) : file_(std::move(file)) {
    if (const int removed = PrivateFile::removeLeftovers(file_); removed > 0) {
        log.info("removed {} temporary secrets file(s) left by an interrupted write", removed);
    }
}

std::filesystem::path FileKeychain::defaultPath() {
    return xdgDataHome() / "varelo" / "secrets.json";
}

Result<FileKeychain::Contents, KeychainError> FileKeychain::loadLocked() {
    Contents contents;
    auto text = PrivateFile::read(file_);
    if (!text) {
        // Not read at all (out of descriptors, say): the file may be whole,
        // so nothing may replace it.
        log.error("cannot read the secrets file {} ({})", file_.string(), text.error().message());
        return fail(KeychainError::failed);
    }
    if (!text->has_value()) {
        return contents;
    }
    Wiped wiped{**text};
    Json parsed = Json::parse(**text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        contents.items = std::move(parsed);
        return contents;
    }
    contents.damaged = true;
    const PrivateFile::Stamp stamp = PrivateFile::stamp(file_);
    if (!(stamp == reportedDamage_)) {
        reportedDamage_ = stamp;
        log.error("the secrets file {} is damaged; paired devices must pair again", file_.string());
    }
    return contents;
}

Result<void, KeychainError> FileKeychain::saveLocked(const Contents& contents) {
    std::string text = contents.items.dump(2, ' ', false, Json::error_handler_t::replace);
    Wiped wiped{text};
    text += '\n';
    auto written = PrivateFile::write(file_, text);
    if (!written) {
        log.error("cannot write the secrets file {} ({})", file_.string(),
                  written.error().message());
        return fail(KeychainError::failed);
    }
    return {};
}

Result<void, KeychainError> FileKeychain::store(std::string_view service, std::string_view account,
                                                std::string_view label, const Secret& secret) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    std::lock_guard lock(mutex_);
    Contents contents = VARELO_TRY(loadLocked());
    if (contents.damaged) {
        auto aside = PrivateFile::keepAside(file_);
        if (aside) {
            log.info("kept the damaged secrets file as {}", aside->string());
        } else if (aside.error() != std::errc::no_such_file_or_directory) {
            log.error("cannot move the damaged secrets file aside ({})", aside.error().message());
            return fail(KeychainError::failed);
        }
    }
    Json& forService = contents.items[std::string(service)];
    if (!forService.is_object()) {
        forService = Json::object();
    }
    forService[std::string(account)] = {{"label", std::string(label)},
                                        {"secret", encodeSecret(secret)}};
    return saveLocked(contents);
}

Result<std::optional<Keychain::Secret>, KeychainError> FileKeychain::read(
    std::string_view service, std::string_view account) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    std::lock_guard lock(mutex_);
    const Contents contents = VARELO_TRY(loadLocked());
    const auto forService = contents.items.find(service);
    if (forService == contents.items.end() || !forService->is_object()) {
        return std::optional<Secret>();
    }
    const auto item = forService->find(account);
    if (item == forService->end() || !item->is_object()) {
        return std::optional<Secret>();
    }
    const auto encoded = item->find("secret");
    if (encoded == item->end() || !encoded->is_string()) {
        return std::optional<Secret>();
    }
    return decodeSecret(encoded->get_ref<const std::string&>());
}

Result<void, KeychainError> FileKeychain::remove(std::string_view service,
                                                 std::string_view account) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    std::lock_guard lock(mutex_);
    Contents contents = VARELO_TRY(loadLocked());
    // A damaged file holds nothing this keychain can hand out.
    const auto forService = contents.items.find(service);
    if (contents.damaged || forService == contents.items.end() || !forService->is_object() ||
        forService->erase(std::string(account)) == 0) {
        return {};
    }
    if (forService->empty()) {
        contents.items.erase(forService);
    }
    return saveLocked(contents);
}

std::vector<FileKeychain::Item> FileKeychain::items() {
    std::lock_guard lock(mutex_);
    auto contents = loadLocked();
    std::vector<Item> found;
    if (!contents) {
        return found;
    }
    for (const auto& [service, forService] : contents->items.items()) {
        if (!forService.is_object()) {
            continue;
        }
        for (const auto& [account, item] : forService.items()) {
            const auto encoded = item.is_object() ? item.find("secret") : item.end();
            if (encoded == item.end() || !encoded->is_string()) {
                continue;
            }
            auto secret = decodeSecret(encoded->get_ref<const std::string&>());
            const auto label = item.find("label");
            if (secret) {
                found.push_back({service, account,
                                 label != item.end() && label->is_string()
                                     ? label->get<std::string>()
                                     : std::string(),
                                 *secret});
            }
        }
    }
    return found;
}

Result<void, KeychainError> FileKeychain::erase() {
    std::lock_guard lock(mutex_);
    std::error_code error;
    std::filesystem::remove(file_, error);
    if (error) {
        log.error("cannot delete the secrets file {} ({})", file_.string(), error.message());
        return fail(KeychainError::failed);
    }
    return {};
}

}  // namespace varelo
