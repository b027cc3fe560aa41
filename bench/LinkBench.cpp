// The link's costs on the server's queue: sealing and opening one small
// record, and the host's whole share of a resume and of a pairing (a fresh
// key pair and nonce, reading the phone's JSON messages, the state machine,
// writing its answers). The phone's share runs with the clock stopped.

#include <benchmark/benchmark.h>

#include <string>

#include "varelo/link/ClientHandshake.h"
#include "varelo/link/SecureChannel.h"
#include "varelo/link/ServerHandshake.h"
#include "varelo/protocol/Json.h"

namespace varelo {
namespace {

const ClientHandshake::Identity phone{"5E1F0C2A-7B3D-4C8E-9F60-A1B2C3D4E5F6", "Bench Phone"};
const std::string hostID = "C0FFEE00-1234-4ABC-8DEF-0123456789AB";

std::string json(const HandshakeMessage& message) {
    return encode(message).value();
}

std::string sentByHost(const ServerHandshake::Events& events) {
    for (const auto& event : events) {
        if (const auto* send = std::get_if<ServerHandshake::Send>(&event)) {
            return json(send->message);
        }
    }
    return {};
}

std::string sentByPhone(const ClientHandshake::Events& events) {
    for (const auto& event : events) {
        if (const auto* send = std::get_if<ClientHandshake::Send>(&event)) {
            return json(send->message);
        }
    }
    return {};
}

void sealAndOpen100Bytes(benchmark::State& state) {
    const SecretKey phoneToHost = SecretKey::random();
    const SecretKey hostToPhone = SecretKey::random();
    SecureChannel mac(hostToPhone, phoneToHost);
    SecureChannel phoneChannel(phoneToHost, hostToPhone);
    const Bytes plaintext(100, 0x7b);
    for (auto _ : state) {
        auto record = mac.seal(plaintext);
        auto opened = phoneChannel.open(record.value());
        benchmark::DoNotOptimize(opened.value().data());
    }
}
BENCHMARK(sealAndOpen100Bytes);

void hostResumeHandshake(benchmark::State& state) {
    const SecretKey secret = SecretKey::random();
    for (auto _ : state) {
        state.PauseTiming();
        ClientHandshake client = ClientHandshake::resume(phone, hostID, secret);
        const std::string hello = sentByPhone(client.start());
        state.ResumeTiming();

        ServerHandshake server(hostID, "Bench Host");
        // The store's answer comes from its cache.
        (void)server.handle(decodeHandshakeMessage(hello).value());
        const std::string serverHello = sentByHost(server.secretFound(secret));

        state.PauseTiming();
        const std::string finish =
            sentByPhone(client.handle(decodeHandshakeMessage(serverHello).value()).value());
        state.ResumeTiming();

        auto established = server.handle(decodeHandshakeMessage(finish).value());
        benchmark::DoNotOptimize(established.value().data());
    }
}
BENCHMARK(hostResumeHandshake)->Unit(benchmark::kMicrosecond);

void hostPairing(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ClientHandshake client = ClientHandshake::pair(phone, hostID);
        const std::string hello = sentByPhone(client.start());
        state.ResumeTiming();

        ServerHandshake server(hostID, "Bench Host");
        const std::string commit =
            sentByHost(server.handle(decodeHandshakeMessage(hello).value()).value());

        state.PauseTiming();
        const std::string pairNonce =
            sentByPhone(client.handle(decodeHandshakeMessage(commit).value()).value());
        state.ResumeTiming();

        const std::string reveal =
            sentByHost(server.handle(decodeHandshakeMessage(pairNonce).value()).value());

        state.PauseTiming();
        (void)client.handle(decodeHandshakeMessage(reveal).value());
        const std::string confirm = sentByPhone(client.confirm(PairingAnswer::allow));
        state.ResumeTiming();

        (void)server.handle(decodeHandshakeMessage(confirm).value());
        (void)server.approve(PairingAnswer::allow);
        const std::string accepted = sentByHost(server.pairingSaved());
        benchmark::DoNotOptimize(accepted.data());
    }
}
BENCHMARK(hostPairing)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varelo

BENCHMARK_MAIN();
