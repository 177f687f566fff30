// "getblockcount" over keep-alive HTTP connections to the in-process RPC
// server (4 workers), against the same request body processed in-process on
// one thread (parse, execute, reply text), all in the same run.
//
// Each iteration times, one after the other so that load changes hit all
// alike: 20,000 bodies in-process, 2,000 calls on one connection, and 2,000
// calls on each of four connections at once. Counters (medians over the
// iterations): inprocess_per_s, conn1_per_s, conn4_per_s, conn1_rtt_us (the
// median round trip on one connection), ratio_conn4_inprocess (target at
// least 0.03) and ratio_conn4_conn1 (target at least 3); the round trip
// target is below 1000 us.

#include "core/util/encoding.h"
#include "core/util/options.h"
#include "rpc/httpserver.h"
#include "rpc/requestbody.h"

#include "compare.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char BODY[] = R"({"method":"getblockcount","params":[],"id":1})";
constexpr int IN_PROCESS_CALLS = 20000;
constexpr int CALLS_PER_CONNECTION = 2000;

double Seconds(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double>(t1 - t0).count();
}

// The server on a system-given port, with its log in a folder of its own,
// for the whole run.
class BenchServer {
public:
    BenchServer() : pathData(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path()) {
        boost::filesystem::create_directories(pathData);
        mapOptionValues["-datadir"] = pathData.string();
        mapOptionValues["-rpcuser"] = "bench";
        mapOptionValues["-rpcpassword"] = "a-password-of-twenty-or-more-characters";
        mapOptionValues["-rpcport"] = "0";
        fStarted = StartRPCServer(strError);
        for (const auto& endpoint : GetRPCListenEndpoints())
            if (endpoint.address().is_v4()) nPort = endpoint.port();
        strRequest =
            "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
            Base64Encode(std::string("bench:a-password-of-twenty-or-more-characters")) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(std::strlen(BODY)) +
            "\r\n\r\n" + BODY;
    }
    ~BenchServer() {
        StopRPCServer();
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathData, ec);
    }

    boost::filesystem::path pathData;
    bool fStarted = false;
    std::string strError;
    unsigned short nPort = 0;
    std::string strRequest;
};

BenchServer& Server() {
    static BenchServer server;
    return server;
}

// One keep-alive connection with the fixed request; Call sends it and reads
// one whole reply.
class KeepAliveClient {
public:
    explicit KeepAliveClient(const BenchServer& server) : strRequest(server.strRequest) {
        hSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        const int nOne = 1;
        ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.nPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fConnected = ::connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~KeepAliveClient() { ::close(hSocket); }
    KeepAliveClient(const KeepAliveClient&) = delete;
    KeepAliveClient& operator=(const KeepAliveClient&) = delete;

    // True for a 200 reply on a connection that stays open.
    bool Call() {
        if (!fConnected || ::send(hSocket, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) < 0)
            return false;
        strReply.clear();
        size_t nHeadEnd = std::string::npos, nTotal = 0;
        for (;;) {
            char buf[4096];
            const ssize_t n = ::recv(hSocket, buf, sizeof(buf), 0);
            if (n <= 0) return false;
            strReply.append(buf, static_cast<size_t>(n));
            if (nHeadEnd == std::string::npos) {
                nHeadEnd = strReply.find("\r\n\r\n");
                if (nHeadEnd == std::string::npos) continue;
                const size_t nLength = strReply.find("Content-Length: ");
                if (nLength == std::string::npos) return false;
                nTotal = nHeadEnd + 4 + std::strtoul(strReply.c_str() + nLength + 16, nullptr, 10);
            }
            if (strReply.size() >= nTotal)
                return strReply.compare(0, 12, "HTTP/1.1 200") == 0 &&
                       strReply.find("Connection: keep-alive") != std::string::npos;
        }
    }

private:
    int hSocket = -1;
    bool fConnected = false;
    std::string strRequest;
    std::string strReply;
};

// nCalls on each of vClients at once; false when any call failed.
bool RunClients(std::vector<std::unique_ptr<KeepAliveClient>>& vClients, int nCalls) {
    std::atomic<bool> fFailed{false};
    std::vector<std::thread> vThreads;
    for (auto& client : vClients)
        vThreads.emplace_back([&, pClient = client.get()] {
            for (int i = 0; i < nCalls && !fFailed; ++i)
                if (!pClient->Call()) fFailed = true;
        });
    for (std::thread& thread : vThreads)
        thread.join();
    return !fFailed;
}

void BM_RPCServerKeepAlive(benchmark::State& state) {
    BenchServer& server = Server();
    if (!server.fStarted) {
        state.SkipWithError(("the server did not start: " + server.strError).c_str());
        return;
    }
    const RPCBodyReply check = ProcessRPCRequestBody(BODY);
    if (check.nStatus != 200 || !check.fKeepAlive) {
        state.SkipWithError(("getblockcount does not answer: " + check.strReply).c_str());
        return;
    }
    // Four connections hold the four workers; the first alone is the
    // one-connection case (a fifth would wait for a worker).
    std::vector<std::unique_ptr<KeepAliveClient>> vFour;
    for (int i = 0; i < 4; ++i)
        vFour.push_back(std::make_unique<KeepAliveClient>(server));
    KeepAliveClient& single = *vFour[0];

    std::vector<double> vInProcess, vConn1, vConn4, vRoundTrips;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < IN_PROCESS_CALLS; ++i) {
            RPCBodyReply reply = ProcessRPCRequestBody(BODY);
            benchmark::DoNotOptimize(reply);
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < CALLS_PER_CONNECTION; ++i) {
            const auto tCall = Clock::now();
            if (!single.Call()) {
                state.SkipWithError("a call on one connection failed");
                return;
            }
            vRoundTrips.push_back(Seconds(tCall, Clock::now()));
        }
        const auto t2 = Clock::now();
        if (!RunClients(vFour, CALLS_PER_CONNECTION)) {
            state.SkipWithError("a call on four connections failed");
            return;
        }
        const auto t3 = Clock::now();
        vInProcess.push_back(Seconds(t0, t1) / IN_PROCESS_CALLS);
        vConn1.push_back(Seconds(t1, t2) / CALLS_PER_CONNECTION);
        vConn4.push_back(Seconds(t2, t3) / (4 * CALLS_PER_CONNECTION));
    }
    const double dInProcess = 1.0 / Median(vInProcess);
    const double dConn1 = 1.0 / Median(vConn1);
    const double dConn4 = 1.0 / Median(vConn4);
    state.counters["inprocess_per_s"] = dInProcess;
    state.counters["conn1_per_s"] = dConn1;
    state.counters["conn4_per_s"] = dConn4;
    state.counters["conn1_rtt_us"] = Median(vRoundTrips) * 1e6;
    state.counters["ratio_conn4_inprocess"] = dConn4 / dInProcess;
    state.counters["ratio_conn4_conn1"] = dConn4 / dConn1;
}

} // namespace

BENCHMARK(BM_RPCServerKeepAlive)->Unit(benchmark::kMillisecond)->Iterations(10);
