#pragma once

// The phones paired with this host. Each has a 32-byte secret in the
// keychain (service "Orvanta.Varelo.devices", account = the phone's device
// identifier, label "Varelo pairing: " + its name) and an entry in a small
// list kept in the settings for display:
//
//   [{"id":"5E1F…","name":"Ana's phone","pairedAt":787654321.25}, …]
//
// with pairedAt in seconds since 2001-01-01 00:00:00 UTC, fraction kept.
//
// The server looks secrets up on its own thread while the main thread saves
// and removes devices: one lock guards the cache of secrets read or written
// during this run, and every keychain call. The list is read, changed and
// written under a second lock. Keychain and list are not transactional; a
// crash between the two leaves them out of step and nothing reconciles them.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varelo/base/Result.h"
#include "varelo/platform/Keychain.h"
#include "varelo/platform/SettingsStore.h"

namespace varelo {

class PairingStore {
public:
    using Secret = Keychain::Secret;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // One paired device; its identity in lists is `id`.
    struct Peer {
        std::string id;
        std::string name;
        // Seconds since 2001-01-01 00:00:00 UTC, fraction kept.
        double pairedAt = 0;

        bool operator==(const Peer&) const = default;
    };

    enum class Error {
        // The keychain refused: after save, the device resumes only until
        // the host quits; after remove, its secret is still stored and the
        // device stays listed.
        keychainFailed,
        // The device list could not be written; it holds the change for
        // this run only.
        listNotSaved,
    };

    static constexpr std::string_view defaultService = "Orvanta.Varelo.devices";
    // The list's settings key for a service: the service followed by ".peers".
    static std::string defaultsKeyFor(std::string_view service);

    // Nothing is read yet.
    PairingStore(std::shared_ptr<SettingsStore> settings, std::shared_ptr<Keychain> keychain,
                 std::string service, std::string defaultsKey,
                 WallClock now = &std::chrono::system_clock::now);

    PairingStore(const PairingStore&) = delete;
    PairingStore& operator=(const PairingStore&) = delete;

    const std::string& service() const { return service_; }
    const std::string& defaultsKey() const { return defaultsKey_; }

    // The device's secret: from the cache, else from the keychain (then
    // cached). None when the keychain has no item of exactly 32 bytes or
    // does not answer; nothing is cached then.
    [[nodiscard]] std::optional<Secret> secret(std::string_view deviceID);

    // Stores or replaces the device's secret and list entry (dated now). The
    // cache takes the secret even when the keychain refuses it.
    [[nodiscard]] Result<void, Error> save(std::string_view deviceID, std::string_view name,
                                           const Secret& secret);

    // Deletes the device's secret and list entry. Removing an unknown device
    // succeeds and rewrites the list unchanged.
    [[nodiscard]] Result<void, Error> remove(std::string_view deviceID);

    // The paired devices, newest first; entries with equal dates keep their
    // stored order. A list that cannot be read reads as empty (and is left
    // as it is until the next save or remove replaces it).
    [[nodiscard]] std::vector<Peer> peers() const;

    // The host's own identity under the key: the stored text, whatever it
    // is; when there is none, a new random upper-case UUID, stored and
    // returned. Never fails (a store that cannot save is logged).
    [[nodiscard]] static std::string hostIdentity(SettingsStore& settings, std::string_view key);

    // The list's stored form.
    [[nodiscard]] static std::string encodePeers(const std::vector<Peer>& peers);
    [[nodiscard]] static std::optional<std::vector<Peer>> decodePeers(std::string_view json);
    // Seconds from 2001-01-01 00:00:00 UTC to the time point.
    [[nodiscard]] static double referenceSeconds(std::chrono::system_clock::time_point time);

private:
    [[nodiscard]] Result<void, Error> savePeers(const std::vector<Peer>& peers);
    void forgetLocked(std::string_view deviceID);

    const std::shared_ptr<SettingsStore> settings_;
    const std::shared_ptr<Keychain> keychain_;
    const std::string service_;
    const std::string defaultsKey_;
    const WallClock now_;

    // Guards cache_ and every keychain call.
    std::mutex lock_;
    std::map<std::string, Secret, std::less<>> cache_;
    // Guards the list's read-change-write.
    std::mutex listLock_;
    // A damaged list is logged once.
    mutable std::atomic<bool> reportedDamagedList_{false};
};

}  // namespace varelo
