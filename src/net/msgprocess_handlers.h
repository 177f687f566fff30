// The command handlers behind ProcessMessage, one per received command, for
// the message-processing files only. Each runs with cs_main held and reads
// its payload from vRecv; a payload shorter than its fields raises the stream
// failure to ProcessMessages.
#pragma once

#include "core/streams.h"

#include <string>

class CPeerNode;

// How ProcessMessage goes on after a handler.
enum class HandlerResult {
    CONTINUE, // handled: the closing address refresh runs, the result is true
    DONE,     // handled, true at once without the closing step
    FAILED,   // a protocol failure: false at once
};

// Handshake and peer bookkeeping.
HandlerResult HandleVersion(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleVerack(CPeerNode* pfrom);
HandlerResult HandleAddr(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleGetAddr(CPeerNode* pfrom);
HandlerResult HandlePing(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleAlert(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleCheckpoint(CPeerNode* pfrom, CDataStream& vRecv);
// "filterload", "filteradd" and "filterclear"; strCommand is one of them.
HandlerResult HandleFilterCommand(CPeerNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

// Inventory, data requests and block download.
HandlerResult HandleInv(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleGetData(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleGetBlocks(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleGetHeaders(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleTx(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleBlock(CPeerNode* pfrom, CDataStream& vRecv);
HandlerResult HandleMempool(CPeerNode* pfrom);
