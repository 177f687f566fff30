/*
 * Saves the address manager to disk and loads it back. Write builds the whole image in memory
 * (network bytes, addresses, then a hash over both), puts it in a temporary file and renames that
 * over the real one. Read checks in the order size, checksum, network bytes, and only then lets
 * the address manager parse what remains. The two must agree on layout and stream version.
 */
#include "net/addrmanfile.h"

#include "core/hash.h"
#include "core/protocol.h"
#include "core/random.h"
#include "core/serialize.h"
#include "core/streams.h"
#include "core/uint256.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "net/addrman.h"
#include "platform/files.h"
#include "platform/filespace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr size_t CHECKSUM_SIZE = 32;

} // namespace

CAddrmanFile::CAddrmanFile() : pathAddr(GetDataDirectory() / "peers.dat") {}

CAddrmanFile::CAddrmanFile(const boost::filesystem::path& pathIn) : pathAddr(pathIn) {}

bool CAddrmanFile::Write(const CAddrman& addr) const {
    unsigned char vchRandom[2];
    GetRandomBytes(vchRandom, sizeof(vchRandom));
    // Two random bytes give a suffix from 0000 to ffff: the bytes 0x34 and 0x12 make 0x1234, so
    // the file is "peers.dat.1234".
    const unsigned int nRandom = vchRandom[0] | (static_cast<unsigned int>(vchRandom[1]) << 8);
    const boost::filesystem::path pathTmp = pathAddr.parent_path() / FormatString("peers.dat.%04x", nRandom);

    CDataStream ss(SERIALIZE_DISK, STREAM_VERSION);
    ss.write(reinterpret_cast<const char*>(pchNetMagic), MESSAGE_START_SIZE);
    addr.SaveToStream(ss);
    // Taken before the hash itself is appended, so it covers the network bytes and the addresses,
    // exactly what Read hashes again.
    const uint256 hash = DoubleSha256(ss.begin(), ss.end());
    ss << hash;

    CAutoFile fileout(std::fopen(pathTmp.string().c_str(), "wb"), SERIALIZE_DISK, STREAM_VERSION);
    if (fileout.IsNull()) return LogError("CAddrman::Write() : open failed");
    try {
        fileout.write(ss.data(), ss.size());
    } catch (const std::exception&) {
        return LogError("CAddrman::Write() : I/O error");
    }
    // Data still in the runtime's buffer can fail to reach the file (a full
    // disk): such a file must never replace the old one.
    const bool fCommitted = platform::CommitFile(fileout.Get());
    // release() gives up ownership, so fileout's destructor does not close the handle a second
    // time. The close runs even after a failed commit.
    const bool fClosed = std::fclose(fileout.release()) == 0;
    if (!fCommitted || !fClosed) return LogError("CAddrman::Write() : I/O error");

    if (!platform::RenameOver(pathTmp.string(), pathAddr.string()))
        return LogError("CAddrman::Write() : Rename-into-place failed");
    return true;
}

bool CAddrmanFile::Read(CAddrman& addr) const {
    CAutoFile filein(std::fopen(pathAddr.string().c_str(), "rb"), SERIALIZE_DISK, STREAM_VERSION);
    if (filein.IsNull()) return LogError("CAddrman::Read() : open failed");

    const int64_t nFileSize = platform::GetOpenFileSize(filein.Get());
    if (nFileSize > MAX_PEERS_FILE_SIZE)
        return LogError("CAddrman::Read() : file too large (%lld bytes)", static_cast<long long>(nFileSize));
    // A file shorter than the checksum gives 0 here, not a huge unsigned size: with 20 bytes, 20 -
    // 32 = -12 becomes 0, and reading the hash then fails.
    const size_t nDataSize = static_cast<size_t>(std::max<int64_t>(0, nFileSize - int64_t(CHECKSUM_SIZE)));

    std::vector<unsigned char> vchData(nDataSize);
    uint256 hashIn;
    try {
        filein.read(reinterpret_cast<char*>(vchData.data()), vchData.size());
        filein >> hashIn;
    } catch (const std::exception&) {
        return LogError("CAddrman::Read() 2 : I/O error or stream data corrupted");
    }
    filein.fclose();

    if (DoubleSha256(vchData) != hashIn)
        return LogError("CAddrman::Read() : checksum mismatch; data corrupted");

    CDataStream ss(vchData, SERIALIZE_DISK, STREAM_VERSION);
    // The length test comes first, so memcmp never reads past a short stream.
    if (ss.size() < MESSAGE_START_SIZE || std::memcmp(ss.data(), pchNetMagic, MESSAGE_START_SIZE) != 0)
        return LogError("CAddrman::Read() : invalid network magic number");
    unsigned char pchMagic[MESSAGE_START_SIZE];
    // The comparison above did not consume the magic bytes; this read does, so that LoadFromStream
    // starts at the addresses.
    ss.read(reinterpret_cast<char*>(pchMagic), sizeof(pchMagic));

    try {
        addr.LoadFromStream(ss);
    } catch (const std::exception& e) {
        DebugLogPrintf("CAddrman::Read() : %s\n", e.what());
        return LogError("CAddrman::Read() : I/O error or stream data corrupted");
    }
    return true;
}
