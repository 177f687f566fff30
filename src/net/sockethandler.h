// The socket thread "net": all socket traffic of the peer network. Each pass
// removes nodes that are marked for disconnect or no longer used, deletes
// removed nodes once nobody uses them, reports a changed connection count,
// waits up to 50 ms for the listening and peer sockets, accepts inbound
// connections within the limits, reads received bytes into the peers'
// framing, writes their send queues and disconnects peers that stay silent.
// It never processes messages; the message-handler thread does.
//
// Reading is held back by memory: a peer whose first queued message is
// complete is not read while its queue costs more than ReceiveBufferLimit,
// and while all queues together hold ReceiveMemoryBudget or more, the peers
// holding more than an even share of it are not read either. A peer held back
// is still watched: when it closes its side or its socket fails, it is
// disconnected without reading what it sent before, and its memory goes with
// the node.
//
// Per-peer locks are only tried here, never waited for: a peer busy in
// another thread is skipped for that pass. cs_vNodes is held only to copy or
// change the list, never across a socket call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

class CPeerNode;

// Connections this node opens itself; the inbound limit keeps them free.
constexpr int MAX_OUTBOUND_CONNECTIONS = 8;
// Seconds a connection may go without traffic after its first minute.
constexpr int64_t PEER_INACTIVITY_TIMEOUT = 90 * 60;

// Maximum connections ("-maxconnections", default 125); inbound connections
// are accepted while fewer than nMaxPeerConnections - 8 inbound nodes exist.
// Set by start-up before the network threads run.
extern int nMaxPeerConnections;

// Nodes taken out of vNodes and waiting until nobody uses them. Used by the
// socket thread only (and by the network clean-up once it has ended).
extern std::list<std::unique_ptr<CPeerNode>> listDisconnectedNodes;

// The thread's body; runs until interrupted. The 10 ms pause after a pass is
// left out when the pass did something (see SocketHandlerPass), so that a
// busy peer is read and written at the pace of its socket.
void SocketHandlerThread();
// One pass of the thread's loop, without the pause after it; nPrevNodeCount
// is the connection count last reported (0 before the first pass). True when
// the pass received or sent bytes, accepted a connection or was woken
// (WakeSocketThread).
bool SocketHandlerPass(size_t& nPrevNodeCount);

// Ends the thread's wait for its sockets early, so that it looks at the
// peers again at once: for data queued that the sending thread could not
// write, a peer whose receive lock or memory held it back, a new node. Safe
// from any thread and at any time; a signal while the thread is busy makes
// its next wait end at once.
void WakeSocketThread();
