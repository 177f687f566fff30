/*
 * Takes received messages off a peer's queue, checks them and passes them to the handler for their
 * command. ProcessMessages first finishes open getdata requests, then drops damaged messages until
 * it finds one it can handle, and runs ProcessMessage on it under cs_main. ProcessMessage enforces
 * the handshake order and calls Dispatch, whose result decides whether the peer's address is
 * refreshed. Exceptions from handlers end in ReportHandlerException, so a bad message costs log
 * lines but does not stop the thread; only a thread interruption passes through.
 */
#include "net/msgprocess.h"

#include "chain/base/chainlock.h"
#include "core/protocol.h"
#include "core/random.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "net/blockdownload.h"
#include "net/msgprocess_handlers.h"
#include "net/outbound.h"
#include "net/peer.h"

#include <boost/thread/thread.hpp>

#include <cstring>
#include <ios>

namespace {

// Logs an exception out of a handler the way the message loop reports it,
// within what the peer may make us log; thread interruption is passed on.
void ReportHandlerException(CPeerNode* pfrom, const std::string& strCommand, unsigned int nMessageSize) {
    // The peer's message led to it, so its reports share the peer's allowance.
    const char* const pszReportKind = "ProcessMessages() exception report";
    try {
        // Throws the exception now being handled once more, so that the clauses below can sort it
        // by type. This function may therefore be called only from inside a catch block; with no
        // active exception the program would terminate.
        throw;
    } catch (const boost::thread_interrupted&) {
        // Without this clause the interruption would fall into the catch-all below, as its type
        // does not derive from std::exception, and the thread would miss its request to stop.
        throw;
    } catch (const std::ios_base::failure& e) {
        // Both kinds of stream failure share one exception type, so only the text tells a message
        // that ended too early from one with an oversized length field.
        const std::string strWhat = e.what();
        if (strWhat.find("end of data") != std::string::npos) {
            // Allow exceptions from under-length message on vRecv
            pfrom->logLimiter.Printf(
                "ProcessMessages(%s, %u bytes) : Exception '%s' caught, normally caused by a message "
                "being shorter than its stated length\n",
                strCommand.c_str(), nMessageSize, e.what());
        } else if (strWhat.find("size too large") != std::string::npos) {
            pfrom->logLimiter.Printf("ProcessMessages(%s, %u bytes) : Exception '%s' caught\n",
                                     strCommand.c_str(), nMessageSize, e.what());
        } else if (pfrom->logLimiter.Allow(pszReportKind)) {
            LogExceptionContinue(&e, "ProcessMessages()");
        }
    } catch (const std::exception& e) {
        if (pfrom->logLimiter.Allow(pszReportKind)) LogExceptionContinue(&e, "ProcessMessages()");
    } catch (...) {
        if (pfrom->logLimiter.Allow(pszReportKind)) LogExceptionContinue(nullptr, "ProcessMessages()");
    }
}

// The outbound code refreshes a peer's seen time in the address book on
// these commands.
bool RefreshesAddress(const std::string& strCommand) {
    return strCommand == "version" || strCommand == "addr" || strCommand == "inv" ||
           strCommand == "getdata" || strCommand == "ping";
}

bool IsFilterCommand(const std::string& strCommand) {
    return strCommand == "filterload" || strCommand == "filteradd" || strCommand == "filterclear";
}

// CONTINUE, also given for ignored commands, lets ProcessMessage go on to the address refresh;
// DONE ends there with success and FAILED with an error. Handlers called without vRecv leave any
// payload unread.
HandlerResult Dispatch(CPeerNode* pfrom, const std::string& strCommand, CDataStream& vRecv) {
    if (strCommand == "version") return HandleVersion(pfrom, vRecv);
    if (strCommand == "verack") return HandleVerack(pfrom);
    if (strCommand == "addr") return HandleAddr(pfrom, vRecv);
    if (strCommand == "getaddr") return HandleGetAddr(pfrom);
    if (strCommand == "ping") return HandlePing(pfrom, vRecv);
    if (strCommand == "alert") return HandleAlert(pfrom, vRecv);
    if (strCommand == "checkpoint") return HandleCheckpoint(pfrom, vRecv);
    if (IsFilterCommand(strCommand)) return HandleFilterCommand(pfrom, strCommand, vRecv);
    if (strCommand == "inv") return HandleInv(pfrom, vRecv);
    if (strCommand == "getdata") return HandleGetData(pfrom, vRecv);
    if (strCommand == "getblocks") return HandleGetBlocks(pfrom, vRecv);
    if (strCommand == "getheaders") return HandleGetHeaders(pfrom, vRecv);
    if (strCommand == "tx") return HandleTx(pfrom, vRecv);
    if (strCommand == "block") return HandleBlock(pfrom, vRecv);
    if (strCommand == "mempool") return HandleMempool(pfrom);
    // Commands only sent by us ("pong", "headers", "notfound", "merkleblock")
    // and unknown ones are ignored.
    return HandlerResult::CONTINUE;
}

} // namespace

// Returns false only for a wrong message start. Bad headers, bad checksums and failed handlers are
// logged and still return true.
bool ProcessMessages(CPeerNode* pfrom) {
    // Answers keep the order of requests: no new message while some are open.
    if (!pfrom->vGetDataQueue.empty()) {
        try {
            // The lock lives inside the try block, so it is released before the catch clause logs
            // anything.
            LOCK(cs_main);
            ProcessGetData(pfrom);
        } catch (...) {
            ReportHandlerException(pfrom, "getdata", 0);
        }
        if (!pfrom->vGetDataQueue.empty()) return true;
    }
    if (pfrom->fMarkedForDisconnect) return true;

    bool fOk = true;
    // Marks the end of the messages that are finished with; everything before it is erased at the
    // bottom in one go. The breaks ahead of the increment leave their message in the queue for a
    // later call.
    std::deque<CReceivedMessage>::iterator it = pfrom->vRecvMsg.begin();
    while (!pfrom->fMarkedForDisconnect && it != pfrom->vRecvMsg.end()) {
        // Let a peer that does not read its answers drain first.
        if (pfrom->nSendSize >= SendBufferLimit()) break;
        CReceivedMessage& msg = *it;
        if (!msg.IsComplete()) break;
        // Moved on before the checks, so that a message counts as used up however its handling
        // ends. The msg reference stays usable because the erasing waits until after the loop.
        ++it;

        const CMessageHeader& hdr = msg.header;
        if (std::memcmp(hdr.pchMagic, pchNetMagic, MESSAGE_START_SIZE) != 0) {
            pfrom->logLimiter.Printf("\n\nPROCESSMESSAGE: INVALID MESSAGESTART\n\n");
            fOk = false;
            break;
        }
        if (!hdr.IsValid()) {
            pfrom->logLimiter.Printf("\n\nPROCESSMESSAGE: ERRORS IN HEADER %s\n\n\n",
                                     hdr.GetCommand().c_str());
            // The message is dropped and the next one tried in the same call, so one call may
            // discard several damaged messages but handles at most one good one.
            continue;
        }
        const std::string strCommand = hdr.GetCommand();
        const unsigned int nMessageSize = hdr.nMessageSize;

        CDataStream& vRecv = msg.ssPayload;
        // Computed before the handler runs, since reading fields from the stream uses up the
        // payload that the checksum covers.
        const uint32_t nChecksum = GetMessageChecksum(vRecv.data(), vRecv.size());
        if (nChecksum != hdr.nChecksum) {
            pfrom->logLimiter.Printf(
                "ProcessMessages(%s, %u bytes) : CHECKSUM ERROR nChecksum=%08x hdr.nChecksum=%08x\n",
                strCommand.c_str(), nMessageSize, nChecksum, hdr.nChecksum);
            continue;
        }

        // Stays false when the handler throws, so the exception report is followed by the FAILED
        // line as well.
        bool fRet = false;
        try {
            {
                LOCK(cs_main);
                fRet = ProcessMessage(pfrom, strCommand, vRecv);
            }
            // Placed after the lock's block, so that a thread stopping here does not hold cs_main.
            // The interruption leaves this function through the rethrow in ReportHandlerException,
            // skipping the erase below.
            boost::this_thread::interruption_point();
        } catch (...) {
            ReportHandlerException(pfrom, strCommand, nMessageSize);
        }
        if (!fRet)
            pfrom->logLimiter.Printf("ProcessMessage(%s, %u bytes) FAILED\n", strCommand.c_str(),
                                     nMessageSize);
        // One message per call, so that the handler thread visits every peer in turn.
        break;
    }

    // For a peer marked for disconnect the queue is left as it is, including the messages already
    // handled.
    if (!pfrom->fMarkedForDisconnect) pfrom->EraseReceivedMessages(it);
    return fOk;
}

// Expects cs_main to be held, as ProcessMessages does. False means the message was refused or its
// handler failed, and leads to the FAILED line there.
bool ProcessMessage(CPeerNode* pfrom, const std::string& strCommand, CDataStream& vRecv) {
    SeedRandomFromPerfData();
    if (logDebug)
        DebugLogPrintf("received: %s (%u bytes)\n", strCommand.c_str(),
                       static_cast<unsigned int>(vRecv.size()));
    // The option is looked up first, so no random number is drawn without it. A value of 10 drops
    // about one message in ten, and dropping counts as success.
    if (mapOptionValues.count("-dropmessagestest") &&
        GetRandomBelow(static_cast<uint64_t>(GetOptionInt64("-dropmessagestest", 0))) == 0) {
        DebugLogPrintf("dropmessagestest DROPPING RECV MESSAGE\n");
        return true;
    }

    // The handshake comes first, and only once.
    if (strCommand == "version" && pfrom->nPeerVersion != 0) {
        pfrom->Misbehaving(1);
        return false;
    }
    // A peer version of 0 means that no version message has been accepted yet. With this test
    // ahead of Dispatch, the other handlers can count on a nonzero version.
    if (strCommand != "version" && pfrom->nPeerVersion == 0) {
        pfrom->Misbehaving(1);
        return false;
    }

    const HandlerResult result = Dispatch(pfrom, strCommand, vRecv);
    if (result == HandlerResult::FAILED) return false;
    if (result == HandlerResult::DONE) return true;

    // Reached only for CONTINUE, and limited to peers counted as outbound. Ignored commands also
    // get this far, but RefreshesAddress turns them away.
    if (pfrom->fCountedOutbound && RefreshesAddress(strCommand)) MarkAddressConnected(pfrom->addrPeer);
    return true;
}
