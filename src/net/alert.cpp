/*
 * Decides which signed alerts a node accepts, keeps, shows and passes on. A received alert is at
 * first only raw bytes and a signature; CheckSignature verifies those bytes and fills the body
 * fields that the other rules read, so it has to run first. ProcessReceived then drops cancelled
 * and expired entries from the shared map, stores the new alert and notifies the user. The warning
 * text is later computed from that same map.
 */
#include "net/alert.h"

#include "chain/syncstate.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/protocol.h"
#include "core/streams.h"
#include "core/uisignals.h"
#include "core/util/encoding.h"
#include "core/util/format.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "core/util/thread.h"
#include "core/util/time.h"
#include "core/util/version.h"
#include "net/peer.h"

#include <cinttypes>

const char* const ALERT_KEY_COMPROMISED_TEXT = "URGENT: Alert key compromised, upgrade required";

// The network's alert key. Only its public half is part of the program; the
// private half is kept outside the source tree.
std::string strAlertPublicKey = "04669d8d11635e31988d7527a57af5444b9dcf054488114c97766b2938d50da2dd"
                                "3aa9d4a826734ac8790d4906e8df323f2f00f79bc4845306eacb61a3b58463e6";

// Recursive, so a NotifyAlertChanged handler that calls FindByHash on the same thread can take it
// again while ProcessReceived holds it.
CRecursiveMutex cs_mapAlerts;
std::map<uint256, CAlert> mapAlerts;

void CAlertBody::SetNull() {
    nVersion = 1;
    nRelayUntil = 0;
    nExpiration = 0;
    nID = 0;
    nCancel = 0;
    setCancel.clear();
    nMinVer = 0;
    nMaxVer = 0;
    setSubVer.clear();
    nPriority = 0;
    strComment.clear();
    strStatusBar.clear();
    strFutureUse.clear();
}

// strFutureUse is not part of the dump. Set entries each end in a space, so {3, 7} prints as "3 7
// ".
std::string CAlertBody::ToString() const {
    std::string strSetCancel;
    for (const int32_t n : setCancel)
        strSetCancel += FormatString("%d ", n);
    std::string strSetSubVer;
    for (const std::string& str : setSubVer)
        strSetSubVer += "\"" + str + "\" ";
    return FormatString("CAlert(\n"
                        "    nVersion     = %d\n"
                        "    nRelayUntil  = %" PRId64 "\n"
                        "    nExpiration  = %" PRId64 "\n"
                        "    nID          = %d\n"
                        "    nCancel      = %d\n"
                        "    setCancel    = %s\n"
                        "    nMinVer      = %d\n"
                        "    nMaxVer      = %d\n"
                        "    setSubVer    = %s\n"
                        "    nPriority    = %d\n"
                        "    strComment   = \"%s\"\n"
                        "    strStatusBar = \"%s\"\n"
                        ")\n",
                        nVersion, nRelayUntil, nExpiration, nID, nCancel, strSetCancel.c_str(), nMinVer,
                        nMaxVer, strSetSubVer.c_str(), nPriority, strComment.c_str(), strStatusBar.c_str());
}

void CAlertBody::Print() const {
    // The text goes through "%s" because an alert may contain percent signs, which must not be
    // read as format directives.
    DebugLogPrintf("%s", ToString().c_str());
}

void CAlert::SetNull() {
    // The qualifier is needed: this method hides the base one, and a bare SetNull() would call
    // itself without end.
    CAlertBody::SetNull();
    vchAlertBody.clear();
    vchAlertSignature.clear();
}

uint256 CAlert::GetHash() const {
    // The signature is not hashed, so the same body under two different signatures counts as one
    // alert.
    return DoubleSha256(vchAlertBody);
}

bool CAlert::IsActive() const {
    // The end is exclusive: with nExpiration 1000 the alert is active at 999 and no longer at
    // 1000.
    return GetNetworkAdjustedTime() < nExpiration;
}

bool CAlert::CancelsAlert(const CAlert& alert) const {
    if (!IsActive()) return false;
    // The key-compromised alert is stored only when it has every reserved
    // value; whoever holds the compromised key must not be able to withdraw
    // the warning.
    if (alert.nID == ALERT_KEY_COMPROMISED_ID) return false;
    // With nCancel 5 and setCancel {9}, ids up to 5 and id 9 are cancelled, while 7 stays.
    return alert.nID <= nCancel || setCancel.count(alert.nID) > 0;
}

bool CAlert::AppliesToVersion(int nVersionIn, const std::string& strSubVer) const {
    return IsActive() && nMinVer <= nVersionIn && nVersionIn <= nMaxVer &&
           (setSubVer.empty() || setSubVer.count(strSubVer) > 0);
}

bool CAlert::AppliesToMe() const {
    return AppliesToVersion(PEER_PROTOCOL_VERSION,
                            FormatUserAgent(strClientName, CLIENT_VERSION, std::vector<std::string>()));
}

bool CAlert::RelayToPeer(CPeerNode* pnode) const {
    // Tested before the insert below, so an inactive alert is not recorded as known to the peer.
    if (!IsActive()) return false;
    // Recorded even when not sent, so the alert is not offered again.
    if (!pnode->setKnownHashes.insert(GetHash()).second) return false;
    if (AppliesToVersion(pnode->nPeerVersion, pnode->strPeerUserAgentRaw) || AppliesToMe() ||
        GetNetworkAdjustedTime() < nRelayUntil) {
        // Sends the bytes as they were signed. Serializing the fields again could give different
        // bytes, and the signature would no longer match.
        pnode->PushMessage("alert", vchAlertBody, vchAlertSignature);
        return true;
    }
    return false;
}

bool CAlert::CheckSignature() {
    // Decoded on each call, so a key replaced in strAlertPublicKey counts from the next check on.
    const CPubKey key(DecodeHex(strAlertPublicKey));
    if (!key.Verify(DoubleSha256(vchAlertBody), vchAlertSignature))
        return LogError("CAlert::CheckSignature() : verify signature failed");

    // Parsed only after the signature holds. The cast selects the body's Unserialize; CAlert's own
    // would expect two byte vectors. Bytes left over after the last known field are ignored.
    CDataStream ss(vchAlertBody, SERIALIZE_NETWORK, PEER_PROTOCOL_VERSION);
    ss >> static_cast<CAlertBody&>(*this);
    return true;
}

namespace {

// The key-compromised alert must carry exactly these values.
bool IsWellFormedKeyCompromisedAlert(const CAlert& alert) {
    // An nCancel of 2147483646 covers every id but the reserved one. While this alert is stored
    // and active, ProcessReceived therefore drops or refuses all alerts with another id.
    return alert.nExpiration == ALERT_KEY_COMPROMISED_ID && alert.nCancel == ALERT_KEY_COMPROMISED_ID - 1 &&
           alert.nMinVer == 0 && alert.nMaxVer == ALERT_KEY_COMPROMISED_ID && alert.setSubVer.empty() &&
           alert.nPriority == ALERT_KEY_COMPROMISED_ID && alert.strStatusBar == ALERT_KEY_COMPROMISED_TEXT;
}

// "-alertnotify" with every "%s" replaced by the status text, filtered to
// safe characters (no quote among them) and enclosed in single quotes, so the
// shell takes it as one literal word.
void NotifyAlert(const std::string& strStatusBar, bool fThread) {
    const std::string strTemplate = GetOptionString("-alertnotify", "");
    if (strTemplate.empty()) return;
    const std::string strQuoted = "'" + FilterSafeChars(strStatusBar) + "'";
    std::string strCommand;
    // Searches the template, never the command being built, so a "%s" in the inserted text is not
    // expanded. For "echo %s" the match is at 5, nPos becomes 7, and the final append adds the
    // empty rest.
    for (size_t nPos = 0;;) {
        const size_t nFound = strTemplate.find("%s", nPos);
        if (nFound == std::string::npos) {
            strCommand.append(strTemplate, nPos, std::string::npos);
            break;
        }
        strCommand.append(strTemplate, nPos, nFound - nPos).append(strQuoted);
        nPos = nFound + 2;
    }
    if (!fThread) {
        runCommand(strCommand);
        return;
    }
    StartDetachedCommand(strCommand);
}

} // namespace

bool CAlert::ProcessReceived(bool fThread) {
    if (!CheckSignature()) return false;
    if (!IsActive()) return false;
    if (nID == ALERT_KEY_COMPROMISED_ID && !IsWellFormedKeyCompromisedAlert(*this)) return false;

    const uint256 hash = GetHash();
    bool fAppliesToMe = false;
    {
        LOCK(cs_mapAlerts);
        // This pass runs before the opposite test below, so when two alerts cancel each other, the
        // one arriving later wins.
        for (auto it = mapAlerts.begin(); it != mapAlerts.end();) {
            const CAlert& alert = it->second;
            if (CancelsAlert(alert)) {
                DebugLogPrintf("cancelling alert %d\n", alert.nID);
            } else if (!alert.IsActive()) {
                DebugLogPrintf("expiring alert %d\n", alert.nID);
            } else {
                ++it;
                continue;
            }
            // Must come before the erase, which destroys the key that it->first refers to.
            uiSignalHub.NotifyAlertChanged(it->first, CT_DELETED);
            it = mapAlerts.erase(it);
        }

        for (const auto& item : mapAlerts) {
            if (item.second.CancelsAlert(*this)) {
                DebugLogPrintf("alert already cancelled by %d\n", item.second.nID);
                return false;
            }
        }

        mapAlerts[hash] = *this;

        fAppliesToMe = AppliesToMe();
        if (fAppliesToMe) {
            // Sent after the alert is stored, so a handler can already look it up by this hash.
            uiSignalHub.NotifyAlertChanged(hash, CT_NEW);
            NotifyAlert(strStatusBar, fThread);
        }
    }
    DebugLogPrintf("accepted alert %d, AppliesToMe()=%d\n", nID, fAppliesToMe);
    return true;
}

CAlert CAlert::FindByHash(const uint256& hash) {
    LOCK(cs_mapAlerts);
    const auto it = mapAlerts.find(hash);
    // Returns a copy made under the lock, as another thread may erase the entry once the lock is
    // released.
    if (it != mapAlerts.end()) return it->second;
    return CAlert();
}

void ApplyAlertWarnings(int& nPriority, std::string& strStatusBar) {
    LOCK(cs_mapAlerts);
    for (const auto& item : mapAlerts) {
        const CAlert& alert = item.second;
        // nPriority is both the bar to beat and the result: starting from 0, alerts of 10, 50 and
        // 20 leave 50 and its text. An equal priority changes nothing, so the caller's own warning
        // wins a tie.
        if (alert.AppliesToMe() && alert.nPriority > nPriority) {
            nPriority = alert.nPriority;
            strStatusBar = alert.strStatusBar;
        }
    }
}

void RegisterAlertWarnings() {
    SetAlertWarningQuery(ApplyAlertWarnings);
}
