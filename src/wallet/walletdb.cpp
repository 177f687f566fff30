/*
 * Turns wallet records into typed keys and passes them to the database base class, whose result
 * goes back to the caller. The type string comes first in a key, so records of one type lie
 * together in the file, and the scan over accounting entries depends on that. New entries draw
 * their numbers from nAccountingEntryCounter, which the loader has to set before the first one is
 * written, or numbers already in the file would be given out again. Balances are not stored but
 * summed from a fresh scan.
 */
#include "wallet/walletdb.h"

#include "wallet/wallettx.h"

#include "chain/storage/blockindex.h"
#include "core/util/logging.h"

#include <stdexcept>

// Raised before the database call, so a failed write counts too: a change in the number means that
// the file may have changed.
std::atomic<unsigned int> nWalletDBUpdateCount{0};
uint64_t nAccountingEntryCounter = 0;

namespace {

template <typename K> std::pair<std::string, K> RecordKey(const char* pszType, const K& key) {
    return std::make_pair(std::string(pszType), key);
}

// The "addrIncoming" marker's value.
class CVersionFieldOnly {
public:
    // Only writing is defined, so this type cannot be used to read the marker back.
    template <typename Stream> void Serialize(Stream& s) const { wallet_detail::WriteVersionField(s); }
};

} // namespace

bool CWalletDB::WriteName(const std::string& strAddress, const std::string& strName) {
    ++nWalletDBUpdateCount;
    return Write(RecordKey("name", strAddress), strName);
}

bool CWalletDB::EraseName(const std::string& strAddress) {
    ++nWalletDBUpdateCount;
    return Erase(RecordKey("name", strAddress));
}

bool CWalletDB::WriteTx(const uint256& hash, const CWalletTx& wtx) {
    ++nWalletDBUpdateCount;
    return Write(RecordKey("tx", hash), wtx);
}

bool CWalletDB::EraseTx(const uint256& hash) {
    ++nWalletDBUpdateCount;
    return Erase(RecordKey("tx", hash));
}

bool CWalletDB::WriteKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey) {
    ++nWalletDBUpdateCount;
    // The false forbids overwriting, so a second write for the same public key cannot destroy the
    // stored private key.
    return Write(RecordKey("key", vchPubKey), vchPrivKey, false);
}

bool CWalletDB::WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                                bool fEraseUnencryptedKey) {
    ++nWalletDBUpdateCount;
    // The encrypted secret has to be stored before the plain records go: if this write fails, the
    // plain key is still in the file.
    if (!Write(RecordKey("ckey", vchPubKey), vchCryptedSecret, false)) return false;
    if (fEraseUnencryptedKey) {
        Erase(RecordKey("key", vchPubKey));
        Erase(RecordKey("wkey", vchPubKey));
    }
    return true;
}

bool CWalletDB::WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey) {
    ++nWalletDBUpdateCount;
    // The cast fixes the width of the id in the key. An existing record is replaced, which is how
    // a passphrase change stores the re-encrypted master key under its old id.
    return Write(RecordKey("mkey", static_cast<uint32_t>(nID)), kMasterKey);
}

bool CWalletDB::WriteCScript(const uint160& hash, const CScript& redeemScript) {
    ++nWalletDBUpdateCount;
    return Write(RecordKey("cscript", hash), redeemScript, false);
}

bool CWalletDB::HaveKeyRecord(const CPubKey& vchPubKey) {
    // A "wkey" record alone does not count.
    return Exists(RecordKey("key", vchPubKey)) || Exists(RecordKey("ckey", vchPubKey));
}

bool CWalletDB::HaveCScriptRecord(const uint160& hash) {
    return Exists(RecordKey("cscript", hash));
}

bool CWalletDB::WriteDefaultKey(const CPubKey& vchPubKey) {
    ++nWalletDBUpdateCount;
    // A key without further fields allows one such record per file, so each write replaces the
    // last.
    return Write(std::string("defaultkey"), vchPubKey);
}

bool CWalletDB::ReadPool(int64_t nPool, CKeyPoolEntry& keypool) {
    return Read(RecordKey("pool", nPool), keypool);
}

bool CWalletDB::WritePool(int64_t nPool, const CKeyPoolEntry& keypool) {
    ++nWalletDBUpdateCount;
    return Write(RecordKey("pool", nPool), keypool);
}

bool CWalletDB::ErasePool(int64_t nPool) {
    ++nWalletDBUpdateCount;
    return Erase(RecordKey("pool", nPool));
}

bool CWalletDB::WriteOrderPosNext(int64_t nOrderPosNext) {
    ++nWalletDBUpdateCount;
    return Write(std::string("orderposnext"), nOrderPosNext);
}

bool CWalletDB::WriteBestBlock(const CChainLocator& locator) {
    ++nWalletDBUpdateCount;
    return Write(std::string("bestblock"), locator);
}

bool CWalletDB::WriteMinVersion(int nVersion) {
    return Write(std::string("minversion"), static_cast<int32_t>(nVersion));
}

bool CWalletDB::WriteCryptRewriteMark() {
    ++nWalletDBUpdateCount;
    return Write(std::string("cryptrewrite"), true);
}

bool CWalletDB::HasCryptRewriteMark() {
    // The mark's presence is what counts; its stored value is not looked at.
    return Exists(std::string("cryptrewrite"));
}

bool CWalletDB::EraseCryptRewriteMark() {
    ++nWalletDBUpdateCount;
    return Erase(std::string("cryptrewrite"));
}

bool CWalletDB::WriteAccount(const std::string& strAccount, const CAccountRecord& account) {
    return Write(RecordKey("acc", strAccount), account);
}

bool CWalletDB::ReadAccount(const std::string& strAccount, CAccountRecord& account) {
    // Cleared first, so that a failed read cannot leave data from an earlier use of the object.
    account.SetNull();
    return Read(RecordKey("acc", strAccount), account);
}

bool CWalletDB::WriteAccountingEntry(const CAccountEntry& acentry) {
    if (acentry.strComment.find('\0') != std::string::npos)
        return LogError("CWalletDB::WriteAccountingEntry() : the comment holds a zero byte");
    // The comment is checked before the counter moves, so a refused entry uses up no number. With
    // the counter at 7, the next accepted entry becomes 8.
    return WriteAccountingEntry(++nAccountingEntryCounter, acentry);
}

bool CWalletDB::WriteAccountingEntry(uint64_t nAccEntryNum, const CAccountEntry& acentry) {
    if (acentry.strComment.find('\0') != std::string::npos)
        return LogError("CWalletDB::WriteAccountingEntry() : the comment holds a zero byte");
    return Write(RecordKey("acentry", std::make_pair(acentry.strAccount, nAccEntryNum)), acentry);
}

void CWalletDB::ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountEntry>& acentries) {
    const bool fAllAccounts = strAccount == "*";

    const CDbCursor pcursor(GetCursor());
    if (!pcursor) throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    // The first read jumps to the first key at or after the one built below, later reads step on
    // from there. Number 0 and the empty account sort lowest, so no entry is passed over. Numbers
    // compare by their little-endian bytes: 256 (00 01 ...) comes before 1 (01 00 ...).
    u_int32_t nFlags = DB_SET_RANGE;
    while (true) {
        CDataStream ssKey(SERIALIZE_DISK, STREAM_VERSION);
        if (nFlags == DB_SET_RANGE)
            ssKey << RecordKey("acentry",
                               std::make_pair(fAllAccounts ? std::string() : strAccount, uint64_t(0)));
        CDataStream ssValue(SERIALIZE_DISK, STREAM_VERSION);
        const int ret = ReadAtCursor(pcursor.get(), ssKey, ssValue, nFlags);
        nFlags = DB_NEXT;
        if (ret == DB_NOTFOUND) break;
        if (ret != 0) throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : error scanning DB");

        std::string strType;
        ssKey >> strType;
        // Keys are sorted, so the first record of another type, or below of another account, ends
        // the listing.
        if (strType != "acentry") break;
        CAccountEntry acentry;
        ssKey >> acentry.strAccount;
        if (!fAllAccounts && acentry.strAccount != strAccount) break;
        ssValue >> acentry;
        // The key's fields have to be read in the order they were written: type, account, number.
        ssKey >> acentry.nEntryNumber;
        acentries.push_back(acentry);
    }
}

// Gives 0 for an account without entries and the sum over all accounts for "*"; an exception from
// the scan passes through.
int64_t CWalletDB::GetAccountCreditDebit(const std::string& strAccount) {
    std::list<CAccountEntry> entries;
    ListAccountCreditDebit(strAccount, entries);
    int64_t nCreditDebit = 0;
    for (const CAccountEntry& entry : entries)
        nCreditDebit += entry.nAmount;
    return nCreditDebit;
}

// A setting's record does not tell the type of its value, so the caller has to choose the reader
// that matches what was written.
bool CWalletDB::ReadSettingBool(const std::string& strName, bool& fValue) {
    return Read(RecordKey("setting", strName), fValue);
}

bool CWalletDB::ReadSettingInt(const std::string& strName, int32_t& nValue) {
    return Read(RecordKey("setting", strName), nValue);
}

bool CWalletDB::ReadSettingAddress(const std::string& strName, CPeerAddress& addr) {
    return Read(RecordKey("setting", strName), addr);
}

bool CWalletDB::ReadSettingService(const std::string& strName, CService& addr) {
    return Read(RecordKey("setting", strName), addr);
}

bool CWalletDB::EraseSetting(const std::string& strName) {
    ++nWalletDBUpdateCount;
    return Erase(RecordKey("setting", strName));
}

bool CWalletDB::WriteAddrIncomingMarker() {
    // Going through WriteSetting gives the marker a "setting" key and counts the write.
    return WriteSetting("addrIncoming", CVersionFieldOnly());
}
