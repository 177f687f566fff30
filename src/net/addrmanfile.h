// The file "peers.dat" that keeps the address manager across restarts:
//   the network's 4 message-start bytes,
//   the address manager's serialized form (disk stream, version 2000001),
//   the double SHA-256 of everything before it (32 bytes).
// There is no length field: everything but the last 32 bytes is checked.
//
// Writing goes through a temporary file in the same directory that is flushed
// to disk and then renamed over "peers.dat", so a failure or a crash mid-write
// leaves the previous file intact. Reading a damaged, foreign or hostile file
// fails with a logged error and leaves the address manager untouched.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>

class CAddrman;

// Files larger than this are refused unread: a full address manager takes
// well under 2 MiB, so anything this big is not one of ours.
constexpr int64_t MAX_PEERS_FILE_SIZE = 32 * 1024 * 1024;

class CAddrmanFile {
public:
    // "peers.dat" in the data directory of the active network.
    CAddrmanFile();
    // A peers file at another place (tests).
    explicit CAddrmanFile(const boost::filesystem::path& pathIn);

    const boost::filesystem::path& GetPath() const { return pathAddr; }

    // Both log the failure through LogError and return false; neither throws.
    bool Write(const CAddrman& addr) const;
    bool Read(CAddrman& addr) const;

private:
    boost::filesystem::path pathAddr;
};
