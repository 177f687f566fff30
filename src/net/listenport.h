// The port this node listens on and advertises with its own addresses.
#pragma once

// The network's default port: 7143, or 17143 on the test network.
unsigned short GetDefaultPeerPort();
// "-port", or the network's default port without it.
int GetPeerListenPort();
