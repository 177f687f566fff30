// Writing and reading back many small records: the cost per record must not
// grow with the stream (appends are amortized, reads never shift the buffer).
// The complexity report fits the 10k .. 100k runs; std::stringstream moving
// the same bytes is the baseline.
#include "core/serialize.h"
#include "core/streams.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

// The unit that the stream and file benchmarks write and read. StringStreamBaseline repeats its
// field order and sizes by hand, so a field added here has to be added there too, or the baseline
// no longer moves the same bytes.
struct CSmallRecord {
    uint32_t nHeight = 0;
    int64_t nValue = 0;
    std::string strLabel;

    // The bytes carry no field names, so Unserialize has to read in exactly the order written
    // here.
    template <typename Stream> void Serialize(Stream& s) const { s << nHeight << nValue << strLabel; }
    template <typename Stream> void Unserialize(Stream& s) { s >> nHeight >> nValue >> strLabel; }
};

// The label is the same for every record, which keeps the record size independent of i; only the
// two numbers vary. For i = 99999, nValue is 99,999,299,997, past 32 bits, so the product needs
// the 64-bit i.
CSmallRecord MakeRecord(int64_t i) {
    CSmallRecord r;
    r.nHeight = static_cast<uint32_t>(i);
    r.nValue = i * 1000003;
    r.strLabel = "record";
    return r;
}

void DataStreamWriteRead(benchmark::State& state) {
    const int64_t nRecords = state.range(0);
    for (auto _ : state) {
        // A new stream per iteration puts the growth from empty into the measured time.
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        for (int64_t i = 0; i < nRecords; i++)
            ss << MakeRecord(i);
        CSmallRecord r;
        int64_t nSum = 0;
        for (int64_t i = 0; i < nRecords; i++) {
            ss >> r;
            nSum += r.nValue;
        }
        // Bytes left over would mean that reading consumed less than writing produced.
        if (!ss.empty()) state.SkipWithError("stream not fully read");
        benchmark::DoNotOptimize(nSum);
    }
    state.SetComplexityN(nRecords);
    state.SetItemsProcessed(state.iterations() * nRecords);
}
// Multiplier 10 gives just two sizes, 10,000 and 100,000, and the linear fit rests on those.
BENCHMARK(DataStreamWriteRead)->RangeMultiplier(10)->Range(10000, 100000)->Complexity(benchmark::oN);

void Base128WriteRead(benchmark::State& state) {
    const int64_t nRecords = state.range(0);
    for (auto _ : state) {
        CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
        // The step of 977 spreads the values from 0 to 97,699,023 in the largest run, so small and
        // large integers both get encoded.
        for (int64_t i = 0; i < nRecords; i++)
            WriteBase128Int(ss, static_cast<uint64_t>(i) * 977);
        uint64_t nSum = 0;
        for (int64_t i = 0; i < nRecords; i++)
            nSum += ReadBase128Int<uint64_t>(ss);
        benchmark::DoNotOptimize(nSum);
    }
    state.SetComplexityN(nRecords);
    state.SetItemsProcessed(state.iterations() * nRecords);
}
BENCHMARK(Base128WriteRead)->RangeMultiplier(10)->Range(10000, 100000)->Complexity(benchmark::oN);

void AutoFileWriteRead(benchmark::State& state) {
    const int64_t nRecords = state.range(0);
    for (auto _ : state) {
        CAutoFile file(std::tmpfile(), SERIALIZE_DISK, STREAM_VERSION);
        for (int64_t i = 0; i < nRecords; i++)
            file << MakeRecord(i);
        // Writing and reading share one file position, which stands at the end after the last
        // write. C also requires a repositioning call before an update stream switches from
        // writing to reading.
        std::rewind(file.Get());
        CSmallRecord r;
        int64_t nSum = 0;
        for (int64_t i = 0; i < nRecords; i++) {
            file >> r;
            nSum += r.nValue;
        }
        benchmark::DoNotOptimize(nSum);
    }
    state.SetComplexityN(nRecords);
    state.SetItemsProcessed(state.iterations() * nRecords);
}
BENCHMARK(AutoFileWriteRead)->RangeMultiplier(10)->Range(10000, 100000)->Complexity(benchmark::oN);

// The same bytes per record through the standard library's string stream.
void StringStreamBaseline(benchmark::State& state) {
    const int64_t nRecords = state.range(0);
    for (auto _ : state) {
        std::stringstream ss;
        for (int64_t i = 0; i < nRecords; i++) {
            const CSmallRecord r = MakeRecord(i);
            // The one-byte length can hold up to 255; here it is 6, so a record takes 4 + 8 + 1 +
            // 6 = 19 bytes.
            const unsigned char nLen = static_cast<unsigned char>(r.strLabel.size());
            ss.write(reinterpret_cast<const char*>(&r.nHeight), sizeof(r.nHeight));
            ss.write(reinterpret_cast<const char*>(&r.nValue), sizeof(r.nValue));
            ss.write(reinterpret_cast<const char*>(&nLen), 1);
            ss.write(r.strLabel.data(), nLen);
        }
        CSmallRecord r;
        int64_t nSum = 0;
        for (int64_t i = 0; i < nRecords; i++) {
            unsigned char nLen = 0;
            ss.read(reinterpret_cast<char*>(&r.nHeight), sizeof(r.nHeight));
            ss.read(reinterpret_cast<char*>(&r.nValue), sizeof(r.nValue));
            ss.read(reinterpret_cast<char*>(&nLen), 1);
            // Sizing the string first gives read() nLen writable bytes to fill.
            r.strLabel.resize(nLen);
            ss.read(&r.strLabel[0], nLen);
            nSum += r.nValue;
        }
        benchmark::DoNotOptimize(nSum);
    }
    state.SetComplexityN(nRecords);
    state.SetItemsProcessed(state.iterations() * nRecords);
}
BENCHMARK(StringStreamBaseline)->RangeMultiplier(10)->Range(10000, 100000)->Complexity(benchmark::oN);

} // namespace
