// Peer message framing: splitting 100 MB of back-to-back messages of mixed
// sizes, read in 64 KiB pieces as the socket thread reads them, into received
// messages (bytes per second; copying the same pieces into one buffer is the
// ceiling to compare with), and composing 10,000 "inv" messages.
#include "core/hash.h"
#include "core/protocol.h"
#include "core/random.h"
#include "core/streams.h"
#include "net/peer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t STREAM_BYTES = 100 * 1000 * 1000;
constexpr size_t READ_SIZE = 65536;

std::string Frame(const char* pszCommand, const std::string& strPayload) {
    CDataStream ss(SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    CMessageHeader header(pszCommand, static_cast<uint32_t>(strPayload.size()));
    header.nChecksum = GetMessageChecksum(strPayload.data(), strPayload.size());
    ss << header;
    return ss.GetUnreadString() + strPayload;
}

// Messages the size of an empty reply, an "inv" item, a transaction, a
// small and a full block, repeated to STREAM_BYTES.
const std::string& MixedStream() {
    static const std::string str = [] {
        const size_t vSizes[] = {0, 37, 250, 1000, 20000, 500000};
        std::string strOut;
        strOut.reserve(STREAM_BYTES + 600000);
        for (size_t i = 0; strOut.size() < STREAM_BYTES; i++) {
            const size_t nSize = vSizes[i % 6];
            strOut += Frame("block", std::string(nSize, static_cast<char>(i)));
        }
        return strOut;
    }();
    return str;
}

std::unique_ptr<CPeerNode> QueueOnlyNode() {
    return std::make_unique<CPeerNode>(platform::INVALID_SOCKET_HANDLE, CPeerAddress(), "bench", true);
}

void FrameReceivedStream(benchmark::State& state) {
    const std::string& str = MixedStream();
    size_t nMessages = 0;
    for (auto _ : state) {
        const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
        LOCK(pnode->cs_vRecvMsg);
        for (size_t nPos = 0; nPos < str.size(); nPos += READ_SIZE) {
            if (!pnode->ReceiveBytes(str.data() + nPos, std::min(READ_SIZE, str.size() - nPos)))
                state.SkipWithError("framing refused the stream");
            // The message handler takes complete messages off the front.
            while (pnode->vRecvMsg.size() > 1 && pnode->vRecvMsg.front().IsComplete()) {
                pnode->vRecvMsg.pop_front();
                nMessages++;
            }
        }
        benchmark::DoNotOptimize(pnode->vRecvMsg.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
    state.counters["messages"] =
        benchmark::Counter(static_cast<double>(nMessages), benchmark::Counter::kIsRate);
}
BENCHMARK(FrameReceivedStream)->Unit(benchmark::kMillisecond)->Iterations(3);

void CopyReceivedStream(benchmark::State& state) {
    const std::string& str = MixedStream();
    std::vector<char> vBuffer(str.size());
    for (auto _ : state) {
        for (size_t nPos = 0; nPos < str.size(); nPos += READ_SIZE)
            std::memcpy(vBuffer.data() + nPos, str.data() + nPos, std::min(READ_SIZE, str.size() - nPos));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * str.size()));
}
BENCHMARK(CopyReceivedStream)->Unit(benchmark::kMillisecond)->Iterations(3);

void ComposeInvMessages(benchmark::State& state) {
    std::vector<CInv> vInv;
    for (int i = 0; i < 10; i++)
        vInv.push_back(CInv(INV_TX, GetRandomHash()));
    for (auto _ : state) {
        const std::unique_ptr<CPeerNode> pnode = QueueOnlyNode();
        for (int i = 0; i < 10000; i++)
            pnode->PushMessage("inv", vInv);
        benchmark::DoNotOptimize(pnode->nSendSize.load());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10000));
}
BENCHMARK(ComposeInvMessages)->Unit(benchmark::kMillisecond);

} // namespace
