#include "varelo/platform/SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <string>
#include <thread>

#include "varelo/base/Log.h"

namespace varelo {
namespace {

constexpr Logger log{"keychain"};

struct SchemaUnref {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using Schema = std::unique_ptr<SecretSchema, SchemaUnref>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using Error = std::unique_ptr<GError, ErrorFree>;

// Owns a list of libsecret objects (items, collections).
struct Objects {
    Objects() = default;
    ~Objects() { g_list_free_full(list, g_object_unref); }
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;
    Objects(Objects&& other) noexcept : list(std::exchange(other.list, nullptr)) {}

    GList* list = nullptr;
};

// How long the keyring's unlock prompt may wait for its user before the
// request is withdrawn: a forgotten prompt must not hold every later call.
constexpr auto unlockPromptLimit = std::chrono::minutes(2);

bool isLockedError(const GError* error) {
    return error != nullptr && error->domain == SECRET_ERROR &&
           error->code == SECRET_ERROR_IS_LOCKED;
}

const char* messageOf(const Error& error) {
    return error ? error->message : "unknown error";
}

// The item query: a schema named after the service, with the service and
// the account as its two attributes.
struct Query {
    Query(std::string_view service, std::string_view account)
        : serviceName(service), accountName(account) {
        schema.reset(secret_schema_new(serviceName.c_str(), SECRET_SCHEMA_NONE, "service",
                                       SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                       SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
        attributes.reset(secret_attributes_build(schema.get(), "service", serviceName.c_str(),
                                                 "account", accountName.c_str(), nullptr));
    }

    std::string serviceName;
    std::string accountName;
    Schema schema;
    Attributes attributes;
};

// D-Bus carries only UTF-8 without zero characters; a label is for people,
// so a bad byte becomes a replacement character instead of failing.
std::string readableLabel(std::string_view label) {
    gchar* valid = g_utf8_make_valid(label.data(), static_cast<gssize>(label.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

// The answer to one unlock request.
struct Unlocking {
    bool done = false;
    gint unlocked = 0;
    GError* error = nullptr;
};

// Asks the Secret Service to unlock the objects; the keyring shows its own
// prompt when it needs its user's password, and the request is withdrawn
// after unlockPromptLimit. How many objects it unlocked, or the error.
Result<guint, Error> requestUnlock(SecretService* service, GList* objects) {
    // The call runs on a main context of its own, as libsecret's blocking
    // calls do, so that the time limit can ride along with it.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    Unlocking answer;
    secret_service_unlock(
        service, objects, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* unlocking = static_cast<Unlocking*>(data);
            GList* unlocked = nullptr;
            unlocking->unlocked = secret_service_unlock_finish(
                reinterpret_cast<SecretService*>(source), result, &unlocked, &unlocking->error);
            g_list_free_full(unlocked, g_object_unref);
            unlocking->done = true;
        },
        &answer);
    GSource* limit = g_timeout_source_new_seconds(static_cast<guint>(
        std::chrono::duration_cast<std::chrono::seconds>(unlockPromptLimit).count()));
    g_source_set_callback(
        limit,
        [](gpointer data) {
            g_cancellable_cancel(static_cast<GCancellable*>(data));
            return gboolean(G_SOURCE_REMOVE);
        },
        cancellable, nullptr);
    g_source_attach(limit, context);
    while (!answer.done) {
        g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(limit);
    g_source_unref(limit);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (answer.error != nullptr) {
        return fail(Error(answer.error));
    }
    return static_cast<guint>(std::max(answer.unlocked, 0));
}

// Unlocks the objects for the secret of an account: true when all of them
// are unlocked now, false when the keyring keeps some locked (its user
// dismissed the prompt, none could be shown, or nobody answered it).
Result<bool, KeychainError> unlockFor(SecretService* service, GList* objects,
                                      const std::string& account) {
    log.info("asking the keyring to unlock the secret of {}", account);
    auto unlocked = requestUnlock(service, objects);
    if (!unlocked) {
        const Error& error = unlocked.error();
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            log.info("the keyring's unlock prompt had no answer within {} s; it stays locked",
                     std::chrono::duration_cast<std::chrono::seconds>(unlockPromptLimit).count());
            return false;
        }
        log.error("cannot ask the keyring to unlock the secret of {}: {}", account,
                  messageOf(error));
        return fail(KeychainError::failed);
    }
    if (*unlocked < g_list_length(objects)) {
        log.info("the keyring stays locked; the secret of {} is not available", account);
        return false;
    }
    log.info("the keyring unlocked the secret of {}", account);
    return true;
}

// Every item of the query, each of them unlocked: the keyring is asked to
// unlock any that are locked. Locked when it keeps one of them locked.
Result<Objects, KeychainError> unlockedItems(SecretService* service, const Query& query,
                                             std::string_view doing) {
    GError* rawError = nullptr;
    // All items, locked ones too: a lookup that skips locked items cannot
    // tell "locked" from "absent".
    Objects items;
    items.list = secret_service_search_sync(service, query.schema.get(), query.attributes.get(),
                                            SECRET_SEARCH_ALL, nullptr, &rawError);
    Error error(rawError);
    if (error) {
        log.error("cannot {} the secret of {}: the keyring search failed: {}", doing,
                  query.accountName, error->message);
        return fail(isLockedError(error.get()) ? KeychainError::locked : KeychainError::failed);
    }
    Objects locked;
    for (GList* node = items.list; node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            locked.list = g_list_prepend(locked.list, g_object_ref(item));
        }
    }
    if (locked.list != nullptr && !VARELO_TRY(unlockFor(service, locked.list, query.accountName))) {
        return fail(KeychainError::locked);
    }
    return items;
}

// The state the probe thread shares with open(); whichever side lets go last
// frees it, so open() may return at its timeout while the thread finishes.
struct Probe {
    Probe() : cancellable(g_cancellable_new()) {}
    ~Probe() {
        if (service != nullptr) {
            g_object_unref(service);
        }
        g_object_unref(cancellable);
    }

    GCancellable* cancellable;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    SecretService* service = nullptr;
    std::string error;
};

}  // namespace

struct SecretServiceKeychain::Connection {
    explicit Connection(SecretService* s) : service(s) {}
    ~Connection() { g_object_unref(service); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SecretService* service;
};

Result<std::unique_ptr<SecretServiceKeychain>, KeychainError> SecretServiceKeychain::open(
    Duration timeout) {
    auto probe = std::make_shared<Probe>();
    std::thread([probe] {
        GError* rawError = nullptr;
        // A service of our own, not libsecret's shared one: it lives and dies
        // with this keychain.
        SecretService* service =
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                     probe->cancellable, &rawError);
        Error error(rawError);
        std::lock_guard lock(probe->mutex);
        probe->service = service;
        if (error) {
            probe->error = error->message;
        }
        probe->done = true;
        probe->finished.notify_all();
    }).detach();

    std::unique_lock lock(probe->mutex);
    if (!probe->finished.wait_for(lock, timeout, [&] { return probe->done; })) {
        g_cancellable_cancel(probe->cancellable);
        log.info("the Secret Service did not answer within {} ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
        return fail(KeychainError::failed);
    }
    if (probe->service == nullptr) {
        log.info("no Secret Service: {}", probe->error);
        return fail(KeychainError::failed);
    }
    auto connection = std::make_unique<Connection>(std::exchange(probe->service, nullptr));
    return std::unique_ptr<SecretServiceKeychain>(new SecretServiceKeychain(std::move(connection)));
}

SecretServiceKeychain::SecretServiceKeychain(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

SecretServiceKeychain::~SecretServiceKeychain() = default;

Result<void, KeychainError> SecretServiceKeychain::store(std::string_view service,
                                                         std::string_view account,
                                                         std::string_view label,
                                                         const Secret& secret) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    const Query query(service, account);
    const std::string itemLabel = readableLabel(label);
    // libsecret copies the bytes into its own locked memory.
    Value value(secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                 static_cast<gssize>(secret.size), "application/octet-stream"));
    std::lock_guard lock(mutex_);
    auto storeOnce = [&]() -> Error {
        GError* rawError = nullptr;
        const gboolean stored = secret_service_store_sync(
            connection_->service, query.schema.get(), query.attributes.get(),
            SECRET_COLLECTION_DEFAULT, itemLabel.c_str(), value.get(), nullptr, &rawError);
        Error error(rawError);
        if (!stored && !error) {
            g_set_error_literal(&rawError, SECRET_ERROR, SECRET_ERROR_PROTOCOL, "unknown error");
            error.reset(rawError);
        }
        return error;
    };
    Error error = storeOnce();
    if (isLockedError(error.get())) {
        // The default collection is locked: unlock it and store again.
        GError* rawError = nullptr;
        Objects collection;
        if (SecretCollection* found =
                secret_collection_for_alias_sync(connection_->service, SECRET_COLLECTION_DEFAULT,
                                                 SECRET_COLLECTION_NONE, nullptr, &rawError)) {
            collection.list = g_list_prepend(nullptr, found);
        }
        Error lookupError(rawError);
        if (collection.list == nullptr) {
            log.error(
                "cannot store the secret of {}: the keyring's default collection is locked "
                "and cannot be found ({})",
                query.accountName, messageOf(lookupError));
            return fail(KeychainError::locked);
        }
        if (!VARELO_TRY(unlockFor(connection_->service, collection.list, query.accountName))) {
            return fail(KeychainError::locked);
        }
        error = storeOnce();
    }
    if (error) {
        log.error("cannot store the secret of {} in the keyring: {}", query.accountName,
                  error->message);
        return fail(isLockedError(error.get()) ? KeychainError::locked : KeychainError::failed);
    }
    return {};
}

Result<std::optional<Keychain::Secret>, KeychainError> SecretServiceKeychain::read(
    std::string_view service, std::string_view account) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    const Query query(service, account);
    std::lock_guard lock(mutex_);
    const Objects items = VARELO_TRY(unlockedItems(connection_->service, query, "read"));
    if (items.list == nullptr) {
        return std::optional<Secret>();
    }
    auto* item = static_cast<SecretItem*>(items.list->data);
    GError* rawError = nullptr;
    secret_item_load_secret_sync(item, nullptr, &rawError);
    Error error(rawError);
    if (error) {
        log.error("cannot read the secret of {} from the keyring: {}", query.accountName,
                  error->message);
        return fail(isLockedError(error.get()) ? KeychainError::locked : KeychainError::failed);
    }
    Value value(secret_item_get_secret(item));
    gsize length = 0;
    const gchar* bytes = value ? secret_value_get(value.get(), &length) : nullptr;
    if (bytes == nullptr || length != secretSize) {
        log.error("the keyring item of {} does not hold a {}-byte secret; treated as absent",
                  query.accountName, secretSize);
        return std::optional<Secret>();
    }
    Secret secret;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes), secretSize, secret.data());
    return std::optional<Secret>(std::move(secret));
}

Result<void, KeychainError> SecretServiceKeychain::remove(std::string_view service,
                                                          std::string_view account) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    const Query query(service, account);
    std::lock_guard lock(mutex_);
    const Objects items = VARELO_TRY(unlockedItems(connection_->service, query, "delete"));
    for (GList* node = items.list; node != nullptr; node = node->next) {
        GError* rawError = nullptr;
        secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &rawError);
        Error error(rawError);
        if (error) {
            log.error("cannot delete the secret of {} from the keyring: {}", query.accountName,
                      error->message);
            return fail(isLockedError(error.get()) ? KeychainError::locked : KeychainError::failed);
        }
    }
    return {};
}

}  // namespace varelo
