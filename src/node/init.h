// The node's start-up sequence and the two message helpers every start-up
// step reports through.
//
// InitApplication brings the node up from its options: limits and node-wide
// flags, fees, the data-directory lock, the pid file ("-pid"), the log
// header, the script-check workers, the wallet's environment, the network
// settings and listening sockets, the block databases and block index, the
// wallet, the best chain, the import thread, the peer addresses, the network
// threads, the RPC server ("-server") and the staker. Whatever it returns, the
// caller afterwards interrupts and joins the thread group and calls Shutdown
// (node/shutdown.h).
//
// Unless "-disablewallet" is given, the wallet's database environment opens
// right after the data-directory lock, the wallet loads (or is created) after
// the block index and catches up with the chain, and the staker and the
// wallet's flush thread start with the network.
#pragma once

#include <boost/thread/thread.hpp>

#include <string>

class CService;

// True when the node is running and no shutdown was requested meanwhile;
// false when a step stopped start-up (it has shown why).
bool InitApplication(boost::thread_group& threadGroup);

// Shows an error through the hub's message box (style 0x10000402); always
// false, so a stopping step can return its result.
bool ShowInitError(const std::string& strMessage);
// Shows a warning (style 0x10000401); always true.
bool ShowInitWarning(const std::string& strMessage);

enum BindFlags {
    BIND_NONE = 0,
    BIND_EXPLICIT = 1,     // bind even when the address's network is limited
    BIND_REPORT_ERROR = 2, // show a failure as a start-up error
};
// Binds one listening socket for inbound peers.
bool BindListener(const CService& addr, unsigned int nFlags);
