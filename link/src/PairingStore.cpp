#include "varelo/link/PairingStore.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "PatientCall.h"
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

std::string_view PairingStore::describe(Error error) {
    switch (error) {
        case Error::keychainFailed:
            return "the keychain failed";
        case Error::keychainLocked:
            return "the keyring is locked";
        case Error::keychainNotAnswering:
            return "the keychain is not answering";
        case Error::listNotSaved:
            return "the list of paired phones could not be written";
    }
    return "unknown";
}

std::shared_ptr<PairingStore> PairingStore::create(std::shared_ptr<SettingsStore> settings,
                                                   std::shared_ptr<Keychain> keychain,
                                                   Executor& keychainQueue, std::string service,
                                                   std::string defaultsKey, WallClock now) {
    return std::make_shared<PairingStore>(std::move(settings), std::move(keychain), keychainQueue,
                                          std::move(service), std::move(defaultsKey),
                                          std::move(now));
}

PairingStore::PairingStore(std::shared_ptr<SettingsStore> settings,
                           std::shared_ptr<Keychain> keychain, Executor& keychainQueue,
                           std::string service, std::string defaultsKey, WallClock now)
    : settings_(std::move(settings)),
      keychain_(std::move(keychain)),
      keychainQueue_(keychainQueue),
      service_(std::move(service)),
      defaultsKey_(std::move(defaultsKey)),
      now_(std::move(now)) {}

// ---- Asking ----

void PairingStore::secret(std::string deviceID, Executor& replyOn, FoundReply reply) {
    if (auto known = cached(deviceID)) {
        replyOn.post([reply = std::move(reply), known = std::move(*known)] {
            reply(Found(std::optional<Secret>(known)));
        });
        return;
    }
    const TimePoint now = replyOn.now();
    {
        std::lock_guard lock(cacheLock_);
        if (lockedUntil_ && now < *lockedUntil_) {
            replyOn.post([reply = std::move(reply)] { reply(fail(Error::keychainLocked)); });
            return;
        }
    }
    callPatiently<Found>(
        keychainQueue_, replyOn, keychainPatience,
        [self = shared_from_this(), deviceID = std::move(deviceID)] { return self->read(deviceID); },
        fail(Error::keychainNotAnswering),
        [weak = weak_from_this(), &replyOn, reply = std::move(reply)](Found found) {
            const auto self = weak.lock();
            if (self && !found && found.error() == Error::keychainLocked) {
                std::lock_guard lock(self->cacheLock_);
                self->lockedUntil_ = replyOn.now() + lockedQuiet;
            }
            reply(std::move(found));
        });
}

void PairingStore::save(std::string deviceID, std::string name, const Secret& secret,
                        Executor& replyOn, Done done) {
    callPatiently<Result<void, Error>>(
        keychainQueue_, replyOn, keychainPatience,
        [self = shared_from_this(), deviceID = std::move(deviceID), name = std::move(name),
         secret] { return self->store(deviceID, name, secret); },
        fail(Error::keychainNotAnswering), std::move(done));
}

void PairingStore::remove(std::string deviceID, Executor& replyOn, Done done) {
    // At once, so that a removed phone is not let in from the cache while
    // the keychain takes its time.
    forget(deviceID);
    callPatiently<Result<void, Error>>(
        keychainQueue_, replyOn, keychainPatience,
        [self = shared_from_this(), deviceID = std::move(deviceID)] {
            return self->erase(deviceID);
        },
        fail(Error::keychainNotAnswering), std::move(done));
}

// ---- On the keychain executor ----

PairingStore::Found PairingStore::read(const std::string& deviceID) {
    auto stored = keychain_->read(service_, deviceID);
    if (!stored) {
        switch (stored.error()) {
            case KeychainError::invalidName:
                // A name the keychain cannot key by names no stored item.
                return std::optional<Secret>();
            case KeychainError::locked:
                return fail(Error::keychainLocked);
            case KeychainError::failed:
                return fail(Error::keychainFailed);
        }
    }
    if (stored->has_value()) {
        cache(deviceID, **stored);
    }
    return std::move(*stored);
}

Result<void, PairingStore::Error> PairingStore::store(const std::string& deviceID,
                                                      const std::string& name,
                                                      const Secret& secret) {
    const auto listBefore = settings_->data(defaultsKey_);
    std::vector<Peer> list = peers();
    std::erase_if(list, [&](const Peer& peer) { return peer.id == deviceID; });
    list.push_back({deviceID, name, referenceSeconds(now_())});
    // Puts the list back as it was, on disk and in the store's memory.
    const auto restoreList = [&] {
        const auto restored = listBefore ? settings_->setData(defaultsKey_, *listBefore)
                                         : settings_->remove(defaultsKey_);
        if (!restored) {
            log.error("the list may still show {}, whose pairing was not stored", deviceID);
        }
    };
    if (auto saved = savePeers(list); !saved) {
        // A settings store keeps an unwritten value for the run.
        restoreList();
        return saved;
    }

    const std::string label = std::string(labelPrefix) + name;
    // The keychain replaces an item of the same account: a pairing made
    // again leaves one item.
    auto stored = keychain_->store(service_, deviceID, label, secret);
    if (!stored) {
        restoreList();
        return fail(stored.error() == KeychainError::locked ? Error::keychainLocked
                                                            : Error::keychainFailed);
    }
    cache(deviceID, secret);
    return {};
}

Result<void, PairingStore::Error> PairingStore::erase(const std::string& deviceID) {
    forget(deviceID);
    auto deleted = keychain_->remove(service_, deviceID);
    // A lookup queued before this deletion may have cached the secret again.
    forget(deviceID);
    // A name the keychain cannot key by has no item to delete.
    if (!deleted && deleted.error() != KeychainError::invalidName) {
        // Dropping the entry now would hide a device that can still resume
        // after the next start; it stays listed so the user sees it and can
        // remove it again.
        log.error("the secret of {} could not be deleted; it stays listed", deviceID);
        return fail(deleted.error() == KeychainError::locked ? Error::keychainLocked
                                                             : Error::keychainFailed);
    }
    std::vector<Peer> list = peers();
    std::erase_if(list, [&](const Peer& peer) { return peer.id == deviceID; });
    return savePeers(list);
}

// ---- The cache ----

std::optional<PairingStore::Secret> PairingStore::cached(std::string_view deviceID) const {
    std::lock_guard lock(cacheLock_);
    if (auto it = cache_.find(deviceID); it != cache_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void PairingStore::cache(const std::string& deviceID, const Secret& secret) {
    std::lock_guard lock(cacheLock_);
    cache_.insert_or_assign(deviceID, secret);
    // The keyring answered with a secret: it is unlocked now.
    lockedUntil_.reset();
}

void PairingStore::forget(std::string_view deviceID) {
    std::lock_guard lock(cacheLock_);
    if (auto it = cache_.find(deviceID); it != cache_.end()) {
        cache_.erase(it);
    }
}

// ---- The list ----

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
