// The orderly stop of the node and the ways a front end without an event
// loop waits for the request to stop (RequestShutdown and
// IsShutdownRequested live in core/settings.h).
#pragma once

#include <boost/thread/thread.hpp>

// Takes the remaining services down in order and writes what must survive:
// the coin cache and the closed databases. Called once the node's thread
// group has been interrupted and joined, also after a start-up that stopped
// early; copes with every object start-up did not create. A second thread
// calling it meanwhile returns at once. Errors of the called operations
// leave it to the caller.
void Shutdown();

// Returns once a shutdown is requested; on the first poll (every 200 ms) that
// sees the request it interrupts every thread of the group.
void WatchForShutdown(boost::thread_group& threadGroup);

// SIGTERM and SIGINT request a shutdown. Installed by the headless front end.
void OnTerminateSignal(int nSignal);
void InstallTerminateHandlers();
