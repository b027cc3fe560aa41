// What the server thread pays per phone: the secret lookup on a resume and
// the "allowPairing" read on a pairing hello; and what a settings change
// costs the main thread (a synced, atomic file replacement).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "varelo/base/ManualExecutor.h"
#include "varelo/link/PairingStore.h"
#include "varelo/platform/FileSettingsStore.h"
#include "varelo/platform/SettingsKeys.h"
#include "varelo/testing/MemoryKeychain.h"
#include "varelo/testing/MemorySettingsStore.h"
#include "varelo/testing/TemporaryFolder.h"

namespace varelo {
namespace {

void secretLookupCached(benchmark::State& state) {
    auto settings = std::make_shared<MemorySettingsStore>();
    auto keychain = std::make_shared<MemoryKeychain>();
    ManualExecutor keychainQueue;
    ManualExecutor caller;
    const auto store = PairingStore::create(settings, keychain, keychainQueue,
                                            "Orvanta.Varelo.devices", "Orvanta.Varelo.devices.peers");
    for (int i = 0; i < 20; ++i) {
        store->save("device-" + std::to_string(i), "Phone", PairingStore::Secret{}, caller,
                    [](auto) {});
    }
    keychainQueue.runPending();
    caller.runPending();
    // From the cache: the answer is handed to the caller's executor.
    for (auto _ : state) {
        store->secret("device-7", caller,
                      [](PairingStore::Found found) { benchmark::DoNotOptimize(found.ok()); });
        caller.runPending();
    }
}
BENCHMARK(secretLookupCached);

void settingsBooleanRead(benchmark::State& state) {
    const test::TemporaryFolder folder("varelo-bench");
    FileSettingsStore settings(folder / "settings.json");
    settings.registerDefault(settings::allowPairing, true);
    (void)settings.setInteger(settings::presentationDisplay, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(settings.boolean(settings::allowPairing));
    }
}
BENCHMARK(settingsBooleanRead);

void settingsWrite(benchmark::State& state) {
    const test::TemporaryFolder folder("varelo-bench");
    FileSettingsStore settings(folder / "settings.json");
    bool value = false;
    for (auto _ : state) {
        value = !value;
        benchmark::DoNotOptimize(settings.setBoolean(settings::allowPairing, value).ok());
    }
}
BENCHMARK(settingsWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varelo
BENCHMARK_MAIN();
