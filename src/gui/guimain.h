// The desktop program's entry point: reads the options, hands payment URIs
// to a running instance, shows the splash screen and the main window, starts
// the node on the GUI thread, runs the event loop and stops everything again.
// quorvelle-qt's main is only this call; test programs built from the same
// libraries call it too.
#pragma once

#include <boost/thread/thread.hpp>

// The process exit code: 0 after a normal end or when the URIs went to a
// running instance; 1 for a missing data directory, an unreadable
// configuration file, the help box, a failed start-up, a stop forced by a
// fatal error or a shutdown that could not write its state.
int RunGui(int argc, char* argv[]);

// Interrupts and joins the group on a thread of its own while the calling
// (GUI) thread serves queued calls: a worker may be waiting in a blocking
// call into the GUI thread. User input waits meanwhile.
void JoinThreadsServingGui(boost::thread_group& threadGroup);
