// The outside endpoints the node starts from, one table per network: the two
// IP-echo web services that tell the node its public IPv4 address, the DNS
// seed host names that answer with addresses of nodes, and the fixed seed
// tried when the address book stays empty.
//
// These are deployment values: whoever runs the network's infrastructure
// sets them here. None is set yet, as no host exists that we control; an
// entry left unset is skipped, so until then the node asks no echo service,
// looks up no seed and needs "-addnode", "-connect" or "-seednode" to find
// its first peers.
#pragma once

#include <array>

// An IP-echo service: its numeric address (tried first) and its host name
// (resolved in the second round, and named in the request's Host header).
// Unset while the host name is empty.
struct ExternalIpService {
    const char* pszHost;
    const char* pszNumericAddress;
    unsigned short nPort;

    bool IsSet() const { return pszHost && *pszHost; }
};

// A DNS seed: the host text that resolves to node addresses, and the name
// text resolved to give the source recorded with them. Unset while the host
// text is empty.
struct DnsSeed {
    const char* pszName;
    const char* pszHost;

    bool IsSet() const { return pszHost && *pszHost; }
};

struct NetworkSeeds {
    // The first answers "GET /" with a page holding "Address: <ip>"; the
    // second answers "GET /simple/" with the bare address as its first line.
    std::array<ExternalIpService, 2> echoServices;
    std::array<DnsSeed, 2> dnsSeeds;
    // An IPv4 address in network byte order; all zero when the network has none.
    std::array<unsigned char, 4> fixedSeed;

    bool HasEchoService() const;
    bool HasDnsSeed() const;
    bool HasFixedSeed() const;
};

const NetworkSeeds& GetNetworkSeeds(bool fTestNetwork);
// The table of the active network (fTestNet).
const NetworkSeeds& GetNetworkSeeds();
