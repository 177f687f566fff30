// The stages of InitApplication, shared by the files that hold them. Each
// returns false when start-up stops (having shown why).
#pragma once

#include <boost/thread/thread.hpp>

#include <string>

struct CInitContext {
    explicit CInitContext(boost::thread_group& threadGroupIn) : threadGroup(threadGroupIn) {}

    boost::thread_group& threadGroup;
    // "-disablewallet", or no wallet in this build.
    bool fWalletDisabled = true;
    // The network-specific data directory, for messages.
    std::string strDataDir;
    // Descriptors available after raising the open-file limit.
    int nFileDescriptors = 0;
    // Errors collected by the later stages and shown together before any
    // network thread starts.
    std::string startupErrors;
};

// The network settings: proxies, limited networks, listening sockets, own addresses, the
// checkpoint key and the seed nodes.
bool InitNetworkSettings(CInitContext& ctx);

// The block files: sets fReindexing from "-reindex"; when the data directory has no
// "blocks" folder yet, creates it and adopts the block files of the older
// layout (blk0001.dat, blk0002.dat ... in the data directory) as hard links
// blk00000.dat, blk00001.dat ... inside it, turning reindexing on. True when
// it adopted any file.
bool PrepareBlockFiles();

// The rest of start-up: block files, caches, block index, best chain, import thread,
// peer addresses, final checks and the network threads.
bool InitChainAndThreads(CInitContext& ctx);

// Plugs the layers' services into each other (name lookup, block checks,
// warnings, sync checkpoints) before anything runs.
void ConnectNodeServices();
