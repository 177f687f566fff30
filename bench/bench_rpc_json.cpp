// Reading and writing an RPC reply's JSON against nlohmann-json's own parse and
// dump of the same document: a listing of 10,000 transaction-like objects,
// about 3.7 MB of text.
//
// Each iteration times both sides once, one after the other, so that clock and
// load changes hit both alike; the first iteration checks that both read the
// same document. Counters: ours_per_s and nlohmann_per_s (documents per second
// from the median times) and ratio (ours over nlohmann; the target is at least
// 0.8 for reading and for writing).

#include "rpc/json/reader.h"
#include "rpc/json/writer.h"

#include "compare.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string PseudoHex(uint32_t& x, size_t nChars) {
    static const char digits[] = "0123456789abcdef";
    std::string str(nChars, '0');
    for (char& c : str) {
        x = x * 1664525 + 1013904223;
        c = digits[x >> 28];
    }
    return str;
}

// A listing as "listtransactions" returns it.
const std::string& ListingText() {
    static const std::string strText = [] {
        uint32_t x = 0x6a09e667;
        JSONArray listing;
        listing.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            JSONObject entry;
            entry.emplace_back("account", i % 7 == 0 ? "savings" : "");
            entry.emplace_back("address", "Q" + PseudoHex(x, 33));
            entry.emplace_back("category", i % 3 == 0 ? "send" : "receive");
            entry.emplace_back("amount", (i % 3 == 0 ? -1.0 : 1.0) * (i * 7919 % 100000000) / 1e6);
            if (i % 3 == 0) entry.emplace_back("fee", -0.0001);
            entry.emplace_back("confirmations", 10000 - i);
            entry.emplace_back("generated", i % 11 == 0);
            entry.emplace_back("blockhash", PseudoHex(x, 64));
            entry.emplace_back("blockindex", i % 5);
            entry.emplace_back("blocktime", int64_t(1400000000) + i * 60);
            entry.emplace_back("txid", PseudoHex(x, 64));
            entry.emplace_back("time", int64_t(1400000000) + i * 60 - 5);
            entry.emplace_back("timereceived", int64_t(1400000000) + i * 60 - 5);
            if (i % 13 == 0) entry.emplace_back("comment", "rent for \"May\"\n\xc3\xa9t\xc3\xa9");
            listing.emplace_back(std::move(entry));
        }
        return WriteJSON(listing);
    }();
    return strText;
}

double Seconds(std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1) {
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_ReadVersusNlohmann(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& strText = ListingText();
    std::vector<double> vOurs, vTheirs;
    bool fFirst = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        JSONValue value;
        const bool fRead = ReadJSON(strText, value);
        const auto t1 = Clock::now();
        nlohmann::json json = nlohmann::json::parse(strText);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(json);
        if (fFirst) {
            fFirst = false;
            if (!fRead || value.GetArray().size() != json.size() ||
                value.GetArray()[3].GetObj()["txid"].GetStr() != json[3]["txid"].get<std::string>()) {
                state.SkipWithError("the readers disagree");
                break;
            }
        }
        vOurs.push_back(Seconds(t0, t1));
        vTheirs.push_back(Seconds(t1, t2));
    }
    ReportComparison(state, vOurs, vTheirs, "nlohmann_per_s");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * strText.size()));
}

void BM_WriteVersusNlohmann(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& strText = ListingText();
    JSONValue value;
    ReadJSON(strText, value);
    const nlohmann::json json = nlohmann::json::parse(strText);
    std::vector<double> vOurs, vTheirs;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string strOurs = WriteJSON(value);
        const auto t1 = Clock::now();
        std::string strTheirs = json.dump();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(strOurs);
        benchmark::DoNotOptimize(strTheirs);
        vOurs.push_back(Seconds(t0, t1));
        vTheirs.push_back(Seconds(t1, t2));
    }
    ReportComparison(state, vOurs, vTheirs, "nlohmann_per_s");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * strText.size()));
}

} // namespace

BENCHMARK(BM_ReadVersusNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteVersusNlohmann)->Unit(benchmark::kMillisecond);
