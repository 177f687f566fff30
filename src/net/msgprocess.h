// Processing of received peer messages and the per-peer send step: the two
// entry points the message-handler thread calls for each peer in turn.
//
//  - ProcessMessages: takes complete messages off the peer's receive queue,
//    checks start bytes, header and checksum and hands at most one good
//    message per call to ProcessMessage under cs_main; queued "getdata"
//    answers go first.
//  - ProcessMessage: the dispatch by command name with the rules every
//    command obeys (handshake first, misbehaviour scores, the closing
//    address refresh).
//  - SendPeerMessages: what the node owes the peer on its own initiative
//    (keep-alive ping, block download start, address and inventory
//    announcements with their trickle, due data requests).
//
// The inventory and data commands and the request test live in
// net/blockdownload.h.
#pragma once

#include "core/streams.h"

#include <string>

class CPeerNode;

// Called with the peer's cs_vRecvMsg held. False only when a message with
// wrong start bytes was met; the caller then closes the connection.
bool ProcessMessages(CPeerNode* pfrom);

// Handles one checked message; called by ProcessMessages with cs_main held.
// False marks a protocol failure (logged by the caller); the misbehaviour
// score, not the result, punishes the peer.
bool ProcessMessage(CPeerNode* pfrom, const std::string& strCommand, CDataStream& vRecv);

// Called with the peer's cs_vSend taken by try; fSendTrickle is set for the
// one peer chosen at random for this pass of the handler thread. Always true.
bool SendPeerMessages(CPeerNode* pto, bool fSendTrickle);
