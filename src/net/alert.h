// Network alerts: short messages signed with the network's alert key that
// tell node operators about problems (for example that they must upgrade).
// Every node checks and relays them, keeps those in effect in mapAlerts,
// shows those that apply to its own version (through the UI signal hub and
// the warnings text) and may run the "-alertnotify" command.
//
//  - CAlertBody: the signed content;
//  - CAlert: the body as signed (vchAlertBody), its signature, and the rules
//    for when an alert is in effect, cancels another, applies to a version
//    and is relayed to a peer; the signature check and the processing of a
//    received alert;
//  - strAlertPublicKey: the alert key, a chain parameter (tests put a key of
//    their own in force here);
//  - mapAlerts under cs_mapAlerts: the alerts in effect, by hash;
//  - ApplyAlertWarnings / RegisterAlertWarnings: the alerts' share of the
//    warning text.
//
// Lock order: cs_main, then cs_mapAlerts, then a peer's send lock (inside
// PushMessage).
#pragma once

#include "core/serialize.h"
#include "core/sync.h"
#include "core/uint256.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CPeerNode;

// The status text of the one alert that announces the alert key is
// compromised.
extern const char* const ALERT_KEY_COMPROMISED_TEXT;
// The id reserved for that alert.
constexpr int32_t ALERT_KEY_COMPROMISED_ID = 2147483647;

// The uncompressed secp256k1 public key (130 hex digits) alerts must be
// signed with. Set only before the network starts (or by a test for its own
// process).
extern std::string strAlertPublicKey;

class CAlertBody {
public:
    int32_t nVersion;
    int64_t nRelayUntil; // relayed to every peer until then (seconds)
    int64_t nExpiration; // in effect until then; 0 marks an empty alert
    int32_t nID;
    int32_t nCancel;             // cancels every alert with an id up to this
    std::set<int32_t> setCancel; // and these
    int32_t nMinVer;             // protocol versions it applies to
    int32_t nMaxVer;
    std::set<std::string> setSubVer; // user agents it applies to; empty: all
    int32_t nPriority;
    std::string strComment;   // not shown
    std::string strStatusBar; // shown, and passed to "-alertnotify"
    std::string strFutureUse;

    CAlertBody() { SetNull(); }
    // Version 1, every other number 0, sets and texts empty.
    void SetNull();

    // A multi-line dump of the fields, sets in ascending order.
    std::string ToString() const;
    // Logs ToString.
    void Print() const;

    template <typename Stream> void Serialize(Stream& s) const {
        s << nVersion << nRelayUntil << nExpiration << nID << nCancel << setCancel << nMinVer << nMaxVer
          << setSubVer << nPriority << strComment << strStatusBar << strFutureUse;
    }
    template <typename Stream> void Unserialize(Stream& s) {
        s >> nVersion >> nRelayUntil >> nExpiration >> nID >> nCancel;
        UnserializeStringSet(s, setCancel);
        s >> nMinVer >> nMaxVer;
        UnserializeStringSet(s, setSubVer);
        s >> nPriority >> strComment >> strStatusBar >> strFutureUse;
    }
};

class CAlert : public CAlertBody {
public:
    std::vector<unsigned char> vchAlertBody;      // the serialized body exactly as signed
    std::vector<unsigned char> vchAlertSignature; // DER ECDSA over DoubleSha256(vchAlertBody)

    CAlert() { SetNull(); }
    // The body's SetNull, and both byte vectors emptied.
    void SetNull();

    bool IsEmpty() const { return nExpiration == 0; }
    // DoubleSha256 of vchAlertBody.
    uint256 GetHash() const;
    // The network-adjusted time is before nExpiration.
    bool IsActive() const;
    // This alert is active and other's id is at most nCancel or in
    // setCancel. The key-compromised alert is never cancelled.
    bool CancelsAlert(const CAlert& alert) const;
    // Active, nMinVer <= nVersion <= nMaxVer, and setSubVer empty or holding
    // strSubVer exactly.
    bool AppliesToVersion(int nVersionIn, const std::string& strSubVer) const;
    // AppliesToVersion with this node's protocol version and user agent.
    bool AppliesToMe() const;

    // Sends the alert to the peer unless it is not active or the peer already
    // has it; sent only when it applies to the peer or to this node or is
    // still within nRelayUntil. Either way the peer then counts as having it.
    // True when sent. The caller holds cs_vNodes or cs_mapAlerts.
    bool RelayToPeer(CPeerNode* pnode) const;

    // Verifies vchAlertSignature with strAlertPublicKey (false, logged, when
    // it fails) and fills the body fields from vchAlertBody. A body too
    // short for its fields raises the stream failure to the caller.
    bool CheckSignature();

    // Checks a received alert and, when it is valid, active and not
    // cancelled, removes the alerts it cancels and those expired, stores it
    // and, when it applies to this node, notifies the front end and runs
    // "-alertnotify" (on a detached thread with fThread). False when
    // refused; the message handler then scores the sender.
    bool ProcessReceived(bool fThread = true);

    // A copy of the stored alert with this hash, or an empty alert.
    static CAlert FindByHash(const uint256& hash);

    // The "alert" payload: the body bytes, then the signature, each as a
    // byte vector. Reading empties the body fields; CheckSignature fills them.
    template <typename Stream> void Serialize(Stream& s) const { s << vchAlertBody << vchAlertSignature; }
    template <typename Stream> void Unserialize(Stream& s) {
        CAlertBody::SetNull();
        s >> vchAlertBody >> vchAlertSignature;
    }
};

extern CRecursiveMutex cs_mapAlerts;
// The alerts in effect (expired ones stay until the next alert is processed).
extern std::map<uint256, CAlert> mapAlerts;

// Raises nPriority to, and sets strStatusBar from, each stored alert that
// applies to this node and ranks above nPriority. Takes cs_mapAlerts.
void ApplyAlertWarnings(int& nPriority, std::string& strStatusBar);
// Plugs ApplyAlertWarnings into GetWarnings; called once by start-up.
void RegisterAlertWarnings();
