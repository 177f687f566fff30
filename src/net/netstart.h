// Start and stop of the peer network: the network threads with the local
// pseudo-node, own-address discovery and UPnP, the message-handler thread
// that drives message processing and sending for every peer, the orderly
// stop, and the final clean-up at process exit.
//
// Start-up binds the listening sockets (net/listenport.h) and calls
// StartNodeThreads with its thread group; shutdown interrupts the group,
// calls StopNode and joins the group. NetworkCleanup then frees what is
// left (it also runs at exit).
#pragma once

#include <boost/thread/thread.hpp>

#include <functional>
#include <memory>
#include <vector>

class CPeerNode;

// This node itself: a socketless node for 127.0.0.1 port 0 with nOwnServices,
// never in vNodes. Created by StartNodeThreads.
extern std::unique_ptr<CPeerNode> pnodeSelf;

// Creates the outbound slot semaphore and pnodeSelf when missing, discovers
// own addresses (when "-discover"; the external address only when the seed
// table names an echo service), starts the DNS seed thread (when "-dnsseed"
// and the seed table names a DNS seed), the UPnP mapping ("-upnp") and, in
// this order, the threads "net", "addcon", "opencon", "msghand" and
// "dumpaddr" in the group. Logs once when the node has no seeds and was given
// no peer to start from.
void StartNodeThreads(boost::thread_group& threadGroup);

// Stops staking and mining, the UPnP mapping and the external address
// lookup, wakes every thread waiting for an outbound slot and saves the
// address book when LoadAddressBook has run, then logs the counts of the
// lines peers had left out of the log. The caller has interrupted the
// thread group and joins it afterwards. Returns true.
bool StopNode();

// Reads "peers.dat" into the address manager, logging "Invalid or missing
// peers.dat; recreating" when that fails and then how many addresses the
// manager holds. Only from then on does StopNode write the file, so a
// start-up that stopped before it leaves the file as it was.
void LoadAddressBook();

// Stops the staking and mining threads; registered by whoever owns them
// (nothing is called without one). StopNode calls it first.
void SetMiningStopHandler(std::function<void()> fnStop);

// Body of "msghand": for every peer, its received messages and then its
// sending step, then a batch of released orphans, until interrupted. With
// nothing more to do it waits up to 100 ms, less when woken.
void MessageHandlerThread();

// Ends the message handler's wait early: a message has arrived, or a peer
// held back by its send limit has room again. Safe from any thread at any
// time; a signal while the handler is busy ends its next wait at once.
void WakeMessageHandler();

// The peer to download the chain from among vNodesCopy: a full, handshaken,
// lasting peer not marked for disconnect, at most 143 blocks behind, whose
// version is not 32000..32399; the one heard from longest ago wins. It gets
// fStartSyncPending and becomes pnodeSyncPeer; none when nobody qualifies.
CPeerNode* ChooseSyncPeer(const std::vector<CPeerNode*>& vNodesCopy);

// Writes the address manager to "peers.dat" and logs how many addresses
// went and how long it took.
void SaveAddressBook();

// Ends the external address lookup, closes every socket, deletes every node
// and the outbound slot semaphore and pnodeSelf, logs the counts of lines
// peers had left out of the log, and forgets that the
// address book was loaded. For after the network threads have ended; runs at
// exit too.
void NetworkCleanup();
