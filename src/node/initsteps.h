// The stages of InitApplication, shared by the files that hold them. Each
// returns false when start-up stops (having shown why).
#pragma once

#include "core/uisignals.h"

#include <boost/thread/thread.hpp>

#include <string>

struct CInitContext {
    explicit CInitContext(boost::thread_group& threadGroupIn) : threadGroup(threadGroupIn) {}

    boost::thread_group& threadGroup;
    // "-disablewallet".
    bool fWalletDisabled = false;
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

// The rest of start-up: block files, caches, block index, the wallet and its
// rescan, best chain, import thread, peer addresses, final checks, the
// network threads, the RPC server, the staker and the wallet's flush thread.
bool InitChainAndThreads(CInitContext& ctx);

// Shows the translated text as start-up's progress.
void InitMessage(CTranslatableText text);

// The wallet's database environment in the data directory (a "database"
// folder it cannot use moved aside for one more try); "-salvagewallet"
// rebuilds "wallet.dat" from its keys, and a damaged one is rebuilt from
// every record that can still be read. Nothing with "-disablewallet".
bool OpenWalletEnvironment(CInitContext& ctx);
// Loads or creates pwalletMain on "wallet.dat" ("-upgradewallet", a default
// key on a first run) and registers it with the chain. A wallet that did not
// load adds its error to startupErrors and is dropped unchanged; a file that
// had to be rewritten stops start-up at once.
bool LoadMainWallet(CInitContext& ctx);
// Rescans pwalletMain from the genesis block ("-rescan"), else from the
// first main-chain block its "bestblock" names, unless that is the tip; then
// stores the tip as its best block. Nothing without a wallet.
void RescanMainWallet();
// Corrects pwalletMain's spent flags from the coins and offers its
// unconfirmed transactions to the memory pool again.
void ReacceptMainWallet();
// The sizes of the key pool, the wallet transactions and the address book
// (0 without a wallet).
void LogWalletSizes();
// The staking thread ("-staking") on pwalletMain, when there is one.
void StartStaking();
// The flush thread on pwalletMain's file, in the node's thread group.
void StartWalletFlushThread(CInitContext& ctx);

// Plugs the layers' services into each other (name lookup, block checks,
// warnings, sync checkpoints) before anything runs.
void ConnectNodeServices();
