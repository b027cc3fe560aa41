#include "varelo/platform/SecretServiceKeychain.h"

#include <libsecret/secret.h>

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
    GError* rawError = nullptr;
    std::lock_guard lock(mutex_);
    const gboolean stored = secret_service_store_sync(
        connection_->service, query.schema.get(), query.attributes.get(), SECRET_COLLECTION_DEFAULT,
        itemLabel.c_str(), value.get(), nullptr, &rawError);
    Error error(rawError);
    if (!stored) {
        log.error("cannot store the secret of {} in the keyring: {}", query.accountName,
                  error ? error->message : "unknown error");
        return fail(KeychainError::failed);
    }
    return {};
}

Result<std::optional<Keychain::Secret>, KeychainError> SecretServiceKeychain::read(
    std::string_view service, std::string_view account) {
    if (!validName(service) || !validName(account)) {
        return fail(KeychainError::invalidName);
    }
    const Query query(service, account);
    GError* rawError = nullptr;
    std::lock_guard lock(mutex_);
    Value value(secret_service_lookup_sync(connection_->service, query.schema.get(),
                                           query.attributes.get(), nullptr, &rawError));
    Error error(rawError);
    if (error) {
        log.error("cannot read the secret of {} from the keyring: {}", query.accountName,
                  error->message);
        return fail(KeychainError::failed);
    }
    if (!value) {
        return std::optional<Secret>();
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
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
    GError* rawError = nullptr;
    std::lock_guard lock(mutex_);
    // False without an error means there was nothing to delete.
    secret_service_clear_sync(connection_->service, query.schema.get(), query.attributes.get(),
                              nullptr, &rawError);
    Error error(rawError);
    if (error) {
        log.error("cannot delete the secret of {} from the keyring: {}", query.accountName,
                  error->message);
        return fail(KeychainError::failed);
    }
    return {};
}

}  // namespace varelo
