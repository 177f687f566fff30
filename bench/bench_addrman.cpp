// The address manager at the size a long-running node reaches: about 12,000
// addresses heard of (some in several new buckets) and 2,000 connected to.
//  - adding addresses never seen before into a book that is already that full
//    (every insertion into a full bucket first evicts one);
//  - adding addresses the book knows, the common case of relayed "addr";
//  - picking the next outbound address (Select) and answering "getaddr";
//  - writing and reading the whole book as the peers file body.
#include "core/netaddress.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/util/time.h"
#include "net/addrman.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int N_HEARD = 12000;
constexpr int N_CONNECTED = 2000;

// Routable IPv4 addresses, a distinct one for every n below 2^24; neighbours
// lie in different /16 network groups.
CService BenchAddress(uint32_t n) {
    const uint32_t a = 30 + n % 90, b = (n / 90) % 256, cd = (n / 23040) % 65536;
    struct in_addr ipv4;
    ipv4.s_addr = htonl((a << 24) | (b << 16) | cd);
    return CService(ipv4, 7143);
}

CPeerAddress Heard(uint32_t n, int64_t nNow) {
    CPeerAddress addr(BenchAddress(n), SERVICE_FULL_NODE);
    addr.nSeenTime = static_cast<uint32_t>(nNow - 3600 - n % 86400);
    return addr;
}

CNetAddr SourceOf(uint32_t n) {
    return BenchAddress(0x800000 + n % 500);
}

// A book filled to the realistic size; the same for every benchmark.
std::unique_ptr<CAddrman> MakeFullBook() {
    auto book = std::make_unique<CAddrman>();
    const int64_t nNow = GetNetworkAdjustedTime();
    for (uint32_t n = 0; n < N_HEARD + N_CONNECTED; n++)
        book->Add(Heard(n, nNow), SourceOf(n));
    // Some heard from a second source too.
    for (uint32_t n = 0; n < N_HEARD; n += 4)
        book->Add(Heard(n, nNow + 1), SourceOf(n + 7));
    for (uint32_t n = 0; n < N_CONNECTED; n++)
        book->Good(BenchAddress(N_HEARD + n), nNow - n);
    return book;
}

void AddrmanAddNew(benchmark::State& state) {
    const auto book = MakeFullBook();
    const int64_t nNow = GetNetworkAdjustedTime();
    uint32_t n = 0x400000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(book->Add(Heard(n, nNow), SourceOf(n)));
        n++;
    }
    state.counters["entries"] = static_cast<double>(book->Count());
}
BENCHMARK(AddrmanAddNew);

void AddrmanAddKnown(benchmark::State& state) {
    const auto book = MakeFullBook();
    const int64_t nNow = GetNetworkAdjustedTime();
    uint32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(book->Add(Heard(n, nNow), SourceOf(n)));
        n = (n + 1) % N_HEARD;
    }
}
BENCHMARK(AddrmanAddKnown);

void AddrmanSelect(benchmark::State& state) {
    const auto book = MakeFullBook();
    const int nNewPercent = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(book->Select(nNewPercent));
}
BENCHMARK(AddrmanSelect)->Arg(10)->Arg(50)->Arg(90);

void AddrmanGetAddr(benchmark::State& state) {
    const auto book = MakeFullBook();
    for (auto _ : state)
        benchmark::DoNotOptimize(book->GetAddr());
}
BENCHMARK(AddrmanGetAddr)->Unit(benchmark::kMicrosecond);

void AddrmanSaveLoad(benchmark::State& state) {
    const auto book = MakeFullBook();
    CAddrman loaded;
    for (auto _ : state) {
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        book->SaveToStream(ss);
        state.counters["bytes"] = static_cast<double>(ss.size());
        loaded.LoadFromStream(ss);
    }
}
BENCHMARK(AddrmanSaveLoad)->Unit(benchmark::kMillisecond);

} // namespace
