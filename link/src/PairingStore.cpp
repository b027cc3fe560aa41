#include "varelo/link/PairingStore.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "varelo/base/Log.h"
#include "varelo/link/Crypto.h"

namespace varelo {
namespace {

constexpr Logger log{"pairing"};

using Json = nlohmann::json;

constexpr std::string_view labelPrefix = "Varelo pairing: ";

// 2001-01-01 00:00:00 UTC in Unix time.
constexpr std::chrono::sys_seconds referenceDate{std::chrono::seconds(978'307'200)};

}  // namespace

std::string PairingStore::defaultsKeyFor(std::string_view service) {
    return std::string(service) + ".peers";
}

PairingStore::PairingStore(std::shared_ptr<SettingsStore> settings,
                           std::shared_ptr<Keychain> keychain, std::string service,
                           std::string defaultsKey, WallClock now)
    : settings_(std::move(settings)),
      keychain_(std::move(keychain)),
      service_(std::move(service)),
      defaultsKey_(std::move(defaultsKey)),
      now_(std::move(now)) {}

std::optional<PairingStore::Secret> PairingStore::secret(std::string_view deviceID) {
    std::lock_guard lock(lock_);
    if (auto it = cache_.find(deviceID); it != cache_.end()) {
        return it->second;
    }
    auto stored = keychain_->read(service_, deviceID);
    if (!stored || !stored->has_value()) {
        return std::nullopt;
    }
    cache_.insert_or_assign(std::string(deviceID), **stored);
    return *stored;
}

Result<void, PairingStore::Error> PairingStore::save(std::string_view deviceID,
                                                     std::string_view name, const Secret& secret) {
    bool keychainFailed = false;
    {
        std::lock_guard lock(lock_);
        // Delete first, so a replaced pairing leaves exactly one item.
        (void)keychain_->remove(service_, deviceID);
        const std::string label = std::string(labelPrefix) + std::string(name);
        if (!keychain_->store(service_, deviceID, label, secret)) {
            keychainFailed = true;
            log.error("the secret of {} is not in the keychain; it resumes until Varelo quits",
                      deviceID);
        }
        forgetLocked(deviceID);
        cache_.emplace(std::string(deviceID), secret);
    }

    std::lock_guard listLock(listLock_);
    std::vector<Peer> list = peers();
    std::erase_if(list, [&](const Peer& peer) { return peer.id == deviceID; });
    list.push_back({std::string(deviceID), std::string(name), referenceSeconds(now_())});
    auto listSaved = savePeers(list);
    if (keychainFailed) {
        return fail(Error::keychainFailed);
    }
    return listSaved;
}

Result<void, PairingStore::Error> PairingStore::remove(std::string_view deviceID) {
    {
        std::lock_guard lock(lock_);
        auto deleted = keychain_->remove(service_, deviceID);
        forgetLocked(deviceID);
        // A name the keychain cannot key by has no item to delete.
        if (!deleted && deleted.error() != KeychainError::invalidName) {
            // Dropping the entry now would hide a device that can still
            // resume after the next start; it stays listed so the user sees
            // it and can remove it again.
            log.error("the secret of {} could not be deleted; it stays listed", deviceID);
            return fail(Error::keychainFailed);
        }
    }

    std::lock_guard listLock(listLock_);
    std::vector<Peer> list = peers();
    std::erase_if(list, [&](const Peer& peer) { return peer.id == deviceID; });
    return savePeers(list);
}

void PairingStore::forgetLocked(std::string_view deviceID) {
    if (auto it = cache_.find(deviceID); it != cache_.end()) {
        cache_.erase(it);
    }
}

std::vector<PairingStore::Peer> PairingStore::peers() const {
    const auto stored = settings_->data(defaultsKey_);
    if (!stored) {
        return {};
    }
    auto list = decodePeers(
        std::string_view(reinterpret_cast<const char*>(stored->data()), stored->size()));
    if (!list) {
        if (!reportedDamagedList_.exchange(true)) {
            log.error("the paired-device list under {} cannot be read; it shows as empty",
                      defaultsKey_);
        }
        return {};
    }
    std::stable_sort(list->begin(), list->end(),
                     [](const Peer& a, const Peer& b) { return a.pairedAt > b.pairedAt; });
    return std::move(*list);
}

Result<void, PairingStore::Error> PairingStore::savePeers(const std::vector<Peer>& peers) {
    const std::string json = encodePeers(peers);
    if (!settings_->setData(defaultsKey_, SettingsStore::Data(json.begin(), json.end()))) {
        return fail(Error::listNotSaved);
    }
    return {};
}

std::string PairingStore::encodePeers(const std::vector<Peer>& peers) {
    Json list = Json::array();
    for (const Peer& peer : peers) {
        list.push_back({{"id", peer.id}, {"name", peer.name}, {"pairedAt", peer.pairedAt}});
    }
    // Identifiers and names arrive as decoded JSON text, so they are UTF-8;
    // should one not be, a replacement character beats losing the list.
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::vector<PairingStore::Peer>> PairingStore::decodePeers(std::string_view json) {
    const Json list = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!list.is_array()) {
        return std::nullopt;
    }
    std::vector<Peer> peers;
    peers.reserve(list.size());
    for (const Json& entry : list) {
        if (!entry.is_object()) {
            return std::nullopt;
        }
        const auto id = entry.find("id");
        const auto name = entry.find("name");
        const auto pairedAt = entry.find("pairedAt");
        if (id == entry.end() || !id->is_string() || name == entry.end() || !name->is_string() ||
            pairedAt == entry.end() || !pairedAt->is_number()) {
            return std::nullopt;
        }
        peers.push_back(
            {id->get<std::string>(), name->get<std::string>(), pairedAt->get<double>()});
    }
    return peers;
}

double PairingStore::referenceSeconds(std::chrono::system_clock::time_point time) {
    // Subtract in whole ticks first: a double holds today's Unix time in
    // nanoseconds only to a quarter of a microsecond.
    const auto sinceReference =
        time - std::chrono::time_point_cast<std::chrono::system_clock::duration>(referenceDate);
    return std::chrono::duration<double>(sinceReference).count();
}

std::string PairingStore::hostIdentity(SettingsStore& settings, std::string_view key) {
    if (auto stored = settings.text(key)) {
        return *stored;
    }
    std::string identity = randomUuid();
    if (!settings.setText(key, identity)) {
        log.error("the new host identity could not be saved; the next start makes another");
    }
    log.info("created the host identity {}", identity);
    return identity;
}

}  // namespace varelo
