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
// Threads. Every keychain call, and every change of the list, runs on the
// store's keychain executor (in the host the thread "varelo.keychain"), one at
// a time; the caller names the executor its answer comes back on. A keyring
// that does not answer (a stopped daemon, an unlock prompt nobody sees) thus
// holds up that thread only: each call waits keychainPatience on the
// caller's executor and then answers keychainNotAnswering, while the call
// itself stays stuck and later calls queue behind it and run out of patience
// in their turn. Secrets read or written during this run are cached; a
// cached secret is answered without the keychain. No lock is held across a
// keychain call: the cache's lock guards the map alone.
//
// Durability. A phone told it is paired must find its host knowing it, and
// no secret may be stored that the list does not show. save() therefore:
//   1. writes the list with the new entry (an atomic, synced file write);
//   2. stores the secret in the keychain;
//   3. caches it, and only then answers success, after which the server
//      sends the phone its acceptance.
// A crash before 1 leaves nothing; between 1 and 2 a listed device without
// a secret, which the phone never learnt of (it pairs again; removing the
// entry is harmless); after 2 a device the host knows whether or not the
// phone heard. A keychain that refuses the secret puts the list back as it
// was. remove() runs the other way round: the cache forgets the device at
// once, then the secret is deleted, then the entry; a crash in between
// leaves a listed device that can no longer resume, which removing again
// clears. A secret without a list entry never arises.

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

#include "varelo/base/Executor.h"
#include "varelo/base/Result.h"
#include "varelo/platform/Keychain.h"
#include "varelo/platform/SettingsStore.h"

namespace varelo {

class PairingStore final : public std::enable_shared_from_this<PairingStore> {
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
        // The keychain refused or failed the call.
        keychainFailed,
        // The keyring is locked and was not unlocked; its items may well
        // exist.
        keychainLocked,
        // The keychain did not answer within keychainPatience.
        keychainNotAnswering,
        // The device list could not be written.
        listNotSaved,
    };
    // "the keychain failed", ... for logs.
    [[nodiscard]] static std::string_view describe(Error error);
    // A device's secret, none when the keychain holds none of exactly 32
    // bytes for it, or why the keychain could not tell.
    using Found = Result<std::optional<Secret>, Error>;
    using FoundReply = std::function<void(Found found)>;
    using Done = std::function<void(Result<void, Error> done)>;

    // How long a caller waits for a keychain call: less than a phone waits
    // for the host's answer to its hello, so that a stuck keyring ends the
    // attempt in a way the phone retries.
    static constexpr Duration keychainPatience = std::chrono::seconds(5);
    // After a lookup found the keyring locked (its user dismissed the unlock
    // prompt, or none could be shown), lookups of secrets not cached answer
    // "locked" for this long without asking the keyring again: a phone that
    // keeps trying must not bring the prompt back at every try.
    static constexpr Duration lockedQuiet = std::chrono::seconds(30);

    static constexpr std::string_view defaultService = "Orvanta.Varelo.devices";
    // The list's settings key for a service: the service followed by ".peers".
    static std::string defaultsKeyFor(std::string_view service);

    // Nothing is read yet. The keychain executor must outlive every call,
    // and runs one task at a time.
    [[nodiscard]] static std::shared_ptr<PairingStore> create(
        std::shared_ptr<SettingsStore> settings, std::shared_ptr<Keychain> keychain,
        Executor& keychainQueue, std::string service, std::string defaultsKey,
        WallClock now = &std::chrono::system_clock::now);
    PairingStore(std::shared_ptr<SettingsStore> settings, std::shared_ptr<Keychain> keychain,
                 Executor& keychainQueue, std::string service, std::string defaultsKey,
                 WallClock now);

    PairingStore(const PairingStore&) = delete;
    PairingStore& operator=(const PairingStore&) = delete;

    const std::string& service() const { return service_; }
    const std::string& defaultsKey() const { return defaultsKey_; }

    // Each of these answers once, on `replyOn`, within keychainPatience.

    // The device's secret: from the cache at once, else from the keychain
    // (then cached), unless the keyring was found locked less than
    // lockedQuiet ago by the clock of `replyOn`. Nothing is cached on a
    // failure.
    void secret(std::string deviceID, Executor& replyOn, FoundReply reply);

    // Stores or replaces the device's list entry (dated now) and secret, in
    // the order above; success means both are kept. On a failure the list is
    // as it was, and a replaced pairing still resumes with its old secret.
    void save(std::string deviceID, std::string name, const Secret& secret, Executor& replyOn,
              Done done);

    // Deletes the device's secret, then its list entry; its cached secret
    // goes at once. Removing an unknown device succeeds and rewrites the
    // list unchanged. A secret that cannot be deleted leaves the device
    // listed, so that the user sees it and can try again.
    void remove(std::string deviceID, Executor& replyOn, Done done);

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
    // On the keychain executor.
    [[nodiscard]] Found read(const std::string& deviceID);
    [[nodiscard]] Result<void, Error> store(const std::string& deviceID, const std::string& name,
                                            const Secret& secret);
    [[nodiscard]] Result<void, Error> erase(const std::string& deviceID);
    [[nodiscard]] Result<void, Error> savePeers(const std::vector<Peer>& peers);

    [[nodiscard]] std::optional<Secret> cached(std::string_view deviceID) const;
    void cache(const std::string& deviceID, const Secret& secret);
    void forget(std::string_view deviceID);

    const std::shared_ptr<SettingsStore> settings_;
    const std::shared_ptr<Keychain> keychain_;
    Executor& keychainQueue_;
    const std::string service_;
    const std::string defaultsKey_;
    const WallClock now_;

    // Guards cache_ only; never held across a keychain call.
    mutable std::mutex cacheLock_;
    std::map<std::string, Secret, std::less<>> cache_;
    // Until when lookups answer "locked" without the keyring; guarded by
    // cacheLock_.
    std::optional<TimePoint> lockedUntil_;
    // A damaged list is logged once.
    mutable std::atomic<bool> reportedDamagedList_{false};
};

}  // namespace varelo
