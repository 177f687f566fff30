// The orderly stop of the node and the ways a front end without an event
// loop waits for the request to stop (RequestShutdown and
// IsShutdownRequested live in core/settings.h).
#pragma once

#include <boost/thread/thread.hpp>

#include <stdexcept>
#include <string>

// Raised by Shutdown after every step has run when one of them failed (it
// threw, or the coin cache could not be written); the text names the failed
// steps ("coin cache flush failed").
class shutdown_error : public std::runtime_error {
public:
    explicit shutdown_error(const std::string& strMessage) : std::runtime_error(strMessage) {}
};

// Takes the remaining services down in order and writes what must survive:
// the coin cache and the closed databases; removes the pid file start-up
// wrote. Called once the node's thread group has been interrupted and
// joined, also after a start-up that stopped early; copes with every object
// start-up did not create. A second thread calling it meanwhile returns at
// once. A step that fails is logged and the next one runs, so the databases
// are closed whatever went wrong before; the failures reach the caller
// afterwards as one shutdown_error. The wallet is deleted only once the RPC
// server and the staker have stopped.
void Shutdown();

// Returns once a shutdown is requested; on the first poll (every 200 ms) that
// sees the request it interrupts every thread of the group.
void WatchForShutdown(boost::thread_group& threadGroup);

// SIGTERM and SIGINT request a shutdown; SIGHUP makes the logger reopen
// "debug.log" before its next write (after log rotation) and leaves the node
// running. Installed by the headless front end.
void OnTerminateSignal(int nSignal);
void OnHangupSignal(int nSignal);
void InstallTerminateHandlers();
