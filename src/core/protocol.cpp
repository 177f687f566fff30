/*
 * Backs the peer protocol records: builds and checks message headers, computes payload checksums,
 * fills address defaults and maps inventory types to command names and back. New headers copy
 * their start bytes from pchNetMagic and IsValid compares with the same array, so the network has
 * to be selected first; a header built before a switch to the other network fails the check
 * afterwards. IsValid judges the header alone and does not compare the payload with its checksum.
 */
#include "core/protocol.h"

#include "core/hash.h"
#include "core/util/format.h"
#include "core/util/logging.h"

#include <cstring>
#include <stdexcept>

namespace {

const unsigned char pchMainNetMagic[MESSAGE_START_SIZE] = {0xc7, 0xc0, 0xfc, 0xd5};
const unsigned char pchTestNetMagic[MESSAGE_START_SIZE] = {0xfc, 0xc1, 0xb7, 0xdc};

} // namespace

// Starts with the main network's bytes, so they apply until SelectNetMagic is called.
unsigned char pchNetMagic[MESSAGE_START_SIZE] = {0xc7, 0xc0, 0xfc, 0xd5};

void SelectNetMagic(bool fTestNetwork) {
    std::memcpy(pchNetMagic, fTestNetwork ? pchTestNetMagic : pchMainNetMagic, MESSAGE_START_SIZE);
}

uint64_t nOwnServices = SERVICE_FULL_NODE;
bool fBloomFilters = true;

uint32_t GetMessageChecksum(const void* pPayload, size_t nSize) {
    const uint256 hash = DoubleSha256(pPayload, nSize);
    const unsigned char* pHash = hash.begin();
    // Assembled byte by byte, so the value does not depend on the machine's byte order: hash bytes
    // 01 02 03 04 give 0x04030201. The casts keep a high byte from being shifted into the sign bit
    // of an int.
    return static_cast<uint32_t>(pHash[0]) | static_cast<uint32_t>(pHash[1]) << 8 |
           static_cast<uint32_t>(pHash[2]) << 16 | static_cast<uint32_t>(pHash[3]) << 24;
}

// ---------------------------------------------------------- CMessageHeader

CMessageHeader::CMessageHeader() : nMessageSize(0xffffffff), nChecksum(0) {
    std::memcpy(pchMagic, pchNetMagic, MESSAGE_START_SIZE);
    std::memset(pchCommandName, 0, COMMAND_SIZE);
    // A nonzero byte after the NUL at index 0 breaks the padding rule in IsValid, and the size
    // 0xffffffff is above MAX_SIZE too.
    pchCommandName[1] = 0x01;
}

CMessageHeader::CMessageHeader(const char* pszCommand, uint32_t nMessageSizeIn)
    : nMessageSize(nMessageSizeIn), nChecksum(0) {
    std::memcpy(pchMagic, pchNetMagic, MESSAGE_START_SIZE);
    std::memset(pchCommandName, 0, COMMAND_SIZE);
    // A name of 12 or more characters fills the field and leaves no NUL, so pchCommandName must
    // not be used as a C string; GetCommand bounds its search for that reason.
    for (size_t i = 0; i < COMMAND_SIZE && pszCommand[i] != '\0'; ++i)
        pchCommandName[i] = pszCommand[i];
}

std::string CMessageHeader::GetCommand() const {
    const void* pNul = std::memchr(pchCommandName, '\0', COMMAND_SIZE);
    const size_t nLength = pNul ? static_cast<const char*>(pNul) - pchCommandName : COMMAND_SIZE;
    return std::string(pchCommandName, nLength);
}

bool CMessageHeader::IsValid() const {
    if (std::memcmp(pchMagic, pchNetMagic, MESSAGE_START_SIZE) != 0) return false;

    bool fEnded = false;
    // Once a NUL is seen only NULs may follow, so each command has one valid encoding: "ping" with
    // eight NULs passes, "ping", NUL, "x" does not.
    for (const char ch : pchCommandName) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == 0) {
            fEnded = true;
        } else if (fEnded || c < 32 || c > 126) {
            return false;
        }
    }

    if (nMessageSize > MAX_SIZE) {
        DebugLogPrintf("CMessageHeader::IsValid() : (%s, %u bytes) nMessageSize > MAX_SIZE\n",
                       GetCommand().c_str(), nMessageSize);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ CPeerAddress

CPeerAddress::CPeerAddress() : CService() {
    SetDefaults();
}

CPeerAddress::CPeerAddress(const CService& addr, uint64_t nServiceBitsIn)
    : CService(addr), nServiceBits(nServiceBitsIn), nSeenTime(UNKNOWN_SEEN_TIME), nLastTryTime(0) {}

// UnserializeFromStream calls this first, so a reused record does not keep an old time when the
// stream carries none.
void CPeerAddress::SetDefaults() {
    nServiceBits = SERVICE_FULL_NODE;
    nSeenTime = UNKNOWN_SEEN_TIME;
    nLastTryTime = 0;
}

// -------------------------------------------------------------------- CInv

const char* const inventoryTypeNames[4] = {"ERROR", "tx", "block", "filtered block"};

namespace {
// Index 0, "ERROR", lies outside the known range, so the name lookup cannot match it and
// GetCommand cannot return it.
constexpr int nFirstKnownType = INV_TX;
constexpr int nLastKnownType = INV_FILTERED_BLOCK;
} // namespace

CInv::CInv() : type(0) {}

CInv::CInv(int typeIn, const uint256& hashIn) : type(typeIn), hash(hashIn) {}

CInv::CInv(const std::string& strCommand, const uint256& hashIn) : type(0), hash(hashIn) {
    for (int i = nFirstKnownType; i <= nLastKnownType; ++i) {
        if (strCommand == inventoryTypeNames[i]) {
            type = i;
            return;
        }
    }
    throw std::out_of_range(
        FormatString("CInv::CInv(string, uint256) : unknown type '%s'", strCommand.c_str()));
}

bool CInv::HasKnownType() const {
    return type >= nFirstKnownType && type <= nLastKnownType;
}

const char* CInv::GetCommand() const {
    // Unserialize accepts any 32-bit type, so this test is what keeps the array index in range.
    if (!HasKnownType())
        throw std::out_of_range(FormatString("CInv::GetCommand() : type=%d unknown type", type));
    return inventoryTypeNames[type];
}

std::string CInv::ToString() const {
    return FormatString("%s %s", GetCommand(), hash.ToHex().c_str());
}

void CInv::Print() const {
    // Throws for an unknown type, by way of ToString and GetCommand; check HasKnownType first on
    // items read from a stream.
    DebugLogPrintf("CInv(%s)\n", ToString().c_str());
}

bool operator<(const CInv& a, const CInv& b) {
    return a.type < b.type || (a.type == b.type && a.hash < b.hash);
}
