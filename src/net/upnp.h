// The UPnP port mapping: a thread "upnp" that finds the Internet gateway
// device, learns the external address from it (as an own address, when
// discovery is on), maps the listening port to this host and renews the
// mapping every 20 minutes; when stopped it removes the mapping.
//
// Stopping interrupts the thread and waits for it. Each gateway call is
// bounded by the library's own time-outs (discovery waits 2 seconds), and
// the thread looks for a stop request between them, so it never maps a port
// after it was asked to stop.
#pragma once

#include <string>

// With true (re)starts the thread, stopping a running one first; with false
// stops it (StopPortMapping). Discovery sends its search from the interface
// with the address strDiscoveryInterface, or from the one the system chooses
// when it is empty (as the node does).
void SetPortMapping(bool fUseUPnP, const std::string& strDiscoveryInterface = "");
// Interrupts the thread, waits for it to end and forgets it; nothing when
// none runs.
void StopPortMapping();
// Whether a mapping thread has been started and not stopped (it may have
// ended on its own when no gateway answered).
bool IsPortMappingStarted();

// The thread's body.
void PortMappingThread(const std::string& strDiscoveryInterface);
