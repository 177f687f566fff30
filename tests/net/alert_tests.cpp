/*
 * Tests signed alerts from wire bytes to their effects. A test usually fills in a body, signs it
 * with a key made by the fixture, passes it through the wire form and calls ProcessReceived, then
 * looks at the stored alerts, the front end notifications, the log or the output of the notify
 * command. The alert key, the alert map, the options and the warning text are global, so they are
 * replaced or emptied around the tests that use them. Other tests call the version, cancelling and
 * relay decisions directly.
 */
#include "net/alert.h"

#include "chain/syncstate.h"
#include "core/hash.h"
#include "core/key.h"
#include "core/streams.h"
#include "core/uisignals.h"
#include "core/util/encoding.h"
#include "core/util/text.h"
#include "core/util/time.h"
#include "net/peer.h"
#include "peer_test_support.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace peertest;

namespace {

// Has to equal the user agent this node reports, because AppliesToMe compares it as exact text. It
// goes with version 2000001, which is why a minimum of 2000002 leaves this node out in the tests
// below.
const char* const OUR_USER_AGENT = "/Gorvetta:2.0.0.1/";

// A missing file reads as an empty string, so a command that never ran shows up as a mismatch.
std::string ReadFile(const boost::filesystem::path& path) {
    std::ifstream file(path.string());
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A key of the test's own put in force as the alert key, an empty alert map,
// and the alert notifications the front end would get.
class AlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before it is overwritten: TearDown puts it back, and one test checks the saved key
        // itself.
        strSavedKey = strAlertPublicKey;
        key.GenerateNew(false);
        const CPubKey pub = key.GetPubKey();
        strAlertPublicKey = HexEncode(pub.begin(), pub.end());
        ClearAlerts();
        connection = uiSignalHub.NotifyAlertChanged.connect(
            [this](const uint256& hash, ChangeType nStatus) { vNotified.emplace_back(hash, nStatus); });
    }
    void TearDown() override {
        // The handler captures this, so it must be gone before the fixture is destroyed; a later
        // signal would otherwise write into a dead vNotified.
        connection.disconnect();
        ClearAlerts();
        strAlertPublicKey = strSavedKey;
    }

    // Empties the map directly under its lock, so no notifications are sent for the alerts that
    // go.
    static void ClearAlerts() {
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }

    // An alert in effect for an hour that applies to every version.
    static CAlert Body(int nID) {
        CAlert alert;
        alert.nRelayUntil = GetNetworkAdjustedTime() + 3600;
        alert.nExpiration = GetNetworkAdjustedTime() + 3600;
        alert.nID = nID;
        alert.nMinVer = 0;
        alert.nMaxVer = 9999999;
        alert.nPriority = 100;
        alert.strStatusBar = "alert " + std::to_string(nID);
        return alert;
    }

    // Serializes the body fields and signs them with signer.
    static CAlert Signed(const CAlert& body, const CKey& signer) {
        // The copy keeps the plain fields next to the signed bytes, so tests can use the result
        // directly without CheckSignature filling them in first.
        CAlert alert = body;
        CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
        // The cast picks the serialization of the body fields. Streaming the CAlert itself would
        // write its two byte vectors, which are still to be filled here.
        ss << static_cast<const CAlertBody&>(body);
        alert.vchAlertBody.assign(ss.begin(), ss.end());
        EXPECT_TRUE(signer.Sign(DoubleSha256(alert.vchAlertBody), alert.vchAlertSignature));
        return alert;
    }
    CAlert Signed(const CAlert& body) const { return Signed(body, key); }

    // As the message handler gets it: only the two byte vectors.
    static CAlert Received(const CAlert& sent) {
        CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
        ss << sent;
        CAlert alert;
        ss >> alert;
        return alert;
    }

    // Takes the whole path: sign, serialize, read back, process. With fThread false the notify
    // command has finished by the time this returns, so its output can be read at once.
    bool Process(const CAlert& body, bool fThread = false) {
        return Received(Signed(body)).ProcessReceived(fThread);
    }

    // Stores an alert as if accepted earlier (for alerts that have expired
    // since).
    void Store(const CAlert& body) {
        const CAlert alert = Signed(body);
        LOCK(cs_mapAlerts);
        // Goes around ProcessReceived, so neither the expiry check nor a notification happens. The
        // key is the alert's own hash, as for an accepted alert.
        mapAlerts[alert.GetHash()] = alert;
    }

    static std::vector<int> StoredIds() {
        std::vector<int> v;
        LOCK(cs_mapAlerts);
        for (const auto& item : mapAlerts)
            v.push_back(item.second.nID);
        // The map is ordered by hash, which says nothing about ids, so they are sorted to compare
        // with a fixed list.
        std::sort(v.begin(), v.end());
        return v;
    }

    CKey key;
    std::string strSavedKey;
    boost::signals2::connection connection;
    // Hash and status in the order the signals came, so tests can also check that a removal is
    // announced before an addition.
    std::vector<std::pair<uint256, ChangeType>> vNotified;
};

// The alert that says the key itself can no longer be relied on. The reserved id is 2147483647,
// and nCancel is one less, 2147483646, so the alert covers all lower ids but not its own.
CAlert KeyCompromised() {
    CAlert alert;
    alert.nRelayUntil = ALERT_KEY_COMPROMISED_ID;
    alert.nExpiration = ALERT_KEY_COMPROMISED_ID;
    alert.nID = ALERT_KEY_COMPROMISED_ID;
    alert.nCancel = ALERT_KEY_COMPROMISED_ID - 1;
    alert.nMinVer = 0;
    alert.nMaxVer = ALERT_KEY_COMPROMISED_ID;
    alert.nPriority = ALERT_KEY_COMPROMISED_ID;
    alert.strStatusBar = ALERT_KEY_COMPROMISED_TEXT;
    return alert;
}

} // namespace

TEST_F(AlertTest, WireFormAndSignatureCheck) {
    CAlert body = Body(7);
    // Given out of order on purpose: the set sorts them, hence "1 3" in the text expected below.
    body.setCancel = {3, 1};
    body.setSubVer = {OUR_USER_AGENT, "/Other:1.0/"};
    body.strComment = "comment";
    body.strFutureUse = "future";
    const CAlert sent = Signed(body);

    CDataStream ss(SERIALIZE_NETWORK, STREAM_VERSION);
    ss << sent;
    CDataStream ssExpected(SERIALIZE_NETWORK, STREAM_VERSION);
    // The wire form is just the signed body and then the signature, each as a byte vector.
    ssExpected << sent.vchAlertBody << sent.vchAlertSignature;
    EXPECT_EQ(ss.GetUnreadString(), ssExpected.GetUnreadString());

    CAlert alert = Received(sent);
    EXPECT_TRUE(alert.IsEmpty()); // the fields come from the checked body only
    // The hash covers the body and not the signature, so signing the same body again gives the
    // same hash.
    EXPECT_EQ(alert.GetHash(), DoubleSha256(sent.vchAlertBody));
    // Checking the signature also unpacks the body into the fields, so it has to come before the
    // comparisons below.
    ASSERT_TRUE(alert.CheckSignature());
    EXPECT_EQ(alert.nID, 7);
    EXPECT_EQ(alert.nExpiration, body.nExpiration);
    EXPECT_EQ(alert.setCancel, body.setCancel);
    EXPECT_EQ(alert.setSubVer, body.setSubVer);
    EXPECT_EQ(alert.strComment, "comment");
    EXPECT_EQ(alert.strFutureUse, "future");
    EXPECT_EQ(alert.ToString(), body.ToString());
    EXPECT_NE(alert.ToString().find("    setCancel    = 1 3 \n"), std::string::npos);
    EXPECT_NE(alert.ToString().find("    setSubVer    = \"/Gorvetta:2.0.0.1/\" \"/Other:1.0/\" \n"),
              std::string::npos);
}

TEST_F(AlertTest, BadSignaturesAreRefused) {
    CKey other;
    other.GenerateNew(false);
    CAlert tampered = Signed(Body(1));
    // One bit changes after signing, so the signature belongs to a body that no longer exists.
    tampered.vchAlertBody.back() ^= 1;
    CAlert cut = Signed(Body(1));
    cut.vchAlertSignature.resize(cut.vchAlertSignature.size() - 1);

    const std::pair<const char*, CAlert> cases[] = {
        {"other key", Signed(Body(1), other)},
        {"tampered body", tampered},
        {"cut signature", cut},
        {"no signature",
         [&] {
             CAlert a = Signed(Body(1));
             a.vchAlertSignature.clear();
             return a;
         }()},
    };
    for (const auto& c : cases) {
        CAlert alert = Received(c.second);
        // Starts as true so that a refusal has to be reported by the call itself.
        bool fResult = true;
        const std::string strLog = CaptureLog([&] { fResult = alert.ProcessReceived(false); });
        EXPECT_FALSE(fResult) << c.first;
        EXPECT_NE(strLog.find("ERROR: CAlert::CheckSignature() : verify signature failed"), std::string::npos)
            << c.first;
    }
    EXPECT_TRUE(StoredIds().empty());
    EXPECT_TRUE(vNotified.empty());

    // The committed key is a valid uncompressed point: alerts signed with
    // its private half can be checked.
    const CPubKey committed(DecodeHex(strSavedKey));
    EXPECT_EQ(strSavedKey.size(), 130u);
    EXPECT_EQ(committed.size(), 65u);
    EXPECT_TRUE(committed.IsValidPoint());
}

TEST_F(AlertTest, BodyTooShortForItsFieldsIsAStreamFailure) {
    CAlert alert;
    // Five bytes cannot hold the fields, yet the signature over them is good. Processing therefore
    // gets past the signature check, and the stream error reaches the caller as an exception
    // instead of a false result.
    alert.vchAlertBody = {1, 0, 0, 0, 5};
    ASSERT_TRUE(key.Sign(DoubleSha256(alert.vchAlertBody), alert.vchAlertSignature));
    EXPECT_THROW(alert.ProcessReceived(false), std::ios_base::failure);
    EXPECT_TRUE(StoredIds().empty());
}

TEST_F(AlertTest, AcceptedAlertIsStoredAndAnnounced) {
    const CAlert sent = Signed(Body(1));
    bool fResult = false;
    const std::string strLog = CaptureLog([&] { fResult = Received(sent).ProcessReceived(false); });
    EXPECT_TRUE(fResult);
    EXPECT_NE(strLog.find("accepted alert 1, AppliesToMe()=1\n"), std::string::npos);
    EXPECT_EQ(StoredIds(), std::vector<int>({1}));
    ASSERT_EQ(vNotified.size(), 1u);
    // Announced under the same hash that serves as the key for FindByHash below.
    EXPECT_EQ(vNotified[0], std::make_pair(sent.GetHash(), CT_NEW));

    const CAlert found = CAlert::FindByHash(sent.GetHash());
    EXPECT_FALSE(found.IsEmpty());
    EXPECT_EQ(found.strStatusBar, "alert 1");
    // An unknown hash gives an empty alert rather than an error, so callers have to test IsEmpty.
    EXPECT_TRUE(CAlert::FindByHash(DoubleSha256(std::string("unknown"))).IsEmpty());
}

TEST_F(AlertTest, ExpiredAlertsAreRefusedAndRemovedLater) {
    CAlert expired = Body(1);
    expired.nExpiration = GetNetworkAdjustedTime() - 1;
    EXPECT_FALSE(Process(expired));
    EXPECT_TRUE(StoredIds().empty());

    // One that expired while stored goes when the next alert is processed.
    Store(expired);
    // Signing again is harmless here: the hash depends on the body alone, so it matches the stored
    // alert.
    const uint256 hashExpired = Signed(expired).GetHash();
    std::string strLog = CaptureLog([&] { EXPECT_TRUE(Process(Body(2))); });
    EXPECT_NE(strLog.find("expiring alert 1\n"), std::string::npos);
    EXPECT_EQ(StoredIds(), std::vector<int>({2}));
    ASSERT_EQ(vNotified.size(), 2u);
    // The expired alert is cleared out before the new one is announced.
    EXPECT_EQ(vNotified[0], std::make_pair(hashExpired, CT_DELETED));
    EXPECT_EQ(vNotified[1].second, CT_NEW);
}

TEST_F(AlertTest, CancellingOtherAlerts) {
    for (int nID : {1, 2, 5, 6, 10})
        ASSERT_TRUE(Process(Body(nID)));
    // Drops the five announcements from the setup, so that what is counted below comes from the
    // canceller.
    vNotified.clear();

    CAlert canceller = Body(20);
    // Cancels by upper bound and by list: 1, 2 and 5 are at most 5, and 10 is named. 6 is neither,
    // so it stays.
    canceller.nCancel = 5;
    canceller.setCancel = {10};
    std::string strLog = CaptureLog([&] { EXPECT_TRUE(Process(canceller)); });
    EXPECT_EQ(StoredIds(), std::vector<int>({6, 20}));
    for (int nID : {1, 2, 5, 10})
        EXPECT_NE(strLog.find("cancelling alert " + std::to_string(nID) + "\n"), std::string::npos) << nID;
    int nDeleted = 0;
    for (const auto& item : vNotified)
        nDeleted += item.second == CT_DELETED;
    EXPECT_EQ(nDeleted, 4);

    // An alert already cancelled by a stored one is refused.
    for (int nID : {3, 10}) {
        strLog = CaptureLog([&] { EXPECT_FALSE(Process(Body(nID))); });
        EXPECT_NE(strLog.find("alert already cancelled by 20\n"), std::string::npos) << nID;
    }
    EXPECT_EQ(StoredIds(), std::vector<int>({6, 20}));

    // An expired alert cancels nothing.
    CAlert expired = Body(30);
    expired.nExpiration = GetNetworkAdjustedTime() - 1;
    // The bound of 1000 would cover id 6, so expiry is what makes the answer false.
    expired.nCancel = 1000;
    EXPECT_FALSE(expired.CancelsAlert(Body(6)));
}

TEST_F(AlertTest, KeyCompromisedAlert) {
    // The last id is the highest one below the reserved id, at the very edge of what nCancel
    // reaches.
    for (int nID : {1, 1000, 2147483646})
        ASSERT_TRUE(Process(Body(nID)));
    ASSERT_TRUE(Process(KeyCompromised()));
    EXPECT_EQ(StoredIds(), std::vector<int>({ALERT_KEY_COMPROMISED_ID}));

    // Every reserved value is required.
    struct Case {
        const char* pszName;
        void (*mutate)(CAlert&);
    };
    // Each case changes one field of an otherwise correct alert, mostly by the smallest possible
    // step, so a refusal can be traced to that field.
    const Case cases[] = {
        {"priority", [](CAlert& a) { a.nPriority = 2147483646; }},
        {"expiration", [](CAlert& a) { a.nExpiration = 2147483646; }},
        {"cancel", [](CAlert& a) { a.nCancel = 2147483645; }},
        {"min version", [](CAlert& a) { a.nMinVer = 1; }},
        {"max version", [](CAlert& a) { a.nMaxVer = 2147483646; }},
        {"sub versions", [](CAlert& a) { a.setSubVer = {OUR_USER_AGENT}; }},
        {"status text", [](CAlert& a) { a.strStatusBar = "URGENT: something else"; }},
    };
    // The alert accepted above would refuse all later ones. Left in the map, it would make the
    // cases below pass for the wrong reason.
    ClearAlerts();
    for (const Case& c : cases) {
        CAlert alert = KeyCompromised();
        c.mutate(alert);
        EXPECT_FALSE(Process(alert)) << c.pszName;
    }
    EXPECT_TRUE(StoredIds().empty());

    // Once stored it cannot be cancelled, not even by an alert that names
    // its id, and it refuses every later alert.
    ASSERT_TRUE(Process(KeyCompromised()));
    CAlert withdraw = Body(5);
    // Names the reserved id both through the bound and through the list, so neither way of
    // cancelling may work.
    withdraw.nCancel = ALERT_KEY_COMPROMISED_ID;
    withdraw.setCancel = {ALERT_KEY_COMPROMISED_ID};
    EXPECT_FALSE(Process(withdraw));
    EXPECT_EQ(StoredIds(), std::vector<int>({ALERT_KEY_COMPROMISED_ID}));
}

TEST_F(AlertTest, VersionRanges) {
    struct Case {
        int nMinVer;
        int nMaxVer;
        std::set<std::string> setSubVer;
        int nVersion;
        const char* pszSubVer;
        bool fApplies;
    };
    // Both ends of the range count: 2000001 to 2000001 still applies to 2000001. An empty
    // setSubVer accepts any user agent, while a filled one needs one exact match, including upper
    // and lower case.
    const Case cases[] = {
        {0, 2000001, {}, 2000001, "/x/", true},
        {2000001, 2000001, {}, 2000001, "/x/", true},
        {2000002, 3000000, {}, 2000001, "/x/", false},
        {0, 2000000, {}, 2000001, "/x/", false},
        {2000002, 2000001, {}, 2000001, "/x/", false}, // an empty range
        {0, 9999999, {"/x/"}, 2000001, "/x/", true},
        {0, 9999999, {"/x/"}, 2000001, "/X/", false}, // exact text
        {0, 9999999, {"/y/", "/x/"}, 2000001, "/x/", true},
    };
    for (const Case& c : cases) {
        CAlert alert = Body(1);
        alert.nMinVer = c.nMinVer;
        alert.nMaxVer = c.nMaxVer;
        alert.setSubVer = c.setSubVer;
        EXPECT_EQ(alert.AppliesToVersion(c.nVersion, c.pszSubVer), c.fApplies)
            << c.nMinVer << " " << c.nMaxVer;
    }
    CAlert expired = Body(1);
    expired.nExpiration = GetNetworkAdjustedTime() - 1;
    // Range and user agent would both fit here; an expired alert still applies to nobody.
    EXPECT_FALSE(expired.AppliesToVersion(2000001, "/x/"));

    CAlert mine = Body(1);
    mine.setSubVer = {OUR_USER_AGENT};
    EXPECT_TRUE(mine.AppliesToMe());
    mine.setSubVer = {"/Other:2.0.0.1/"};
    EXPECT_FALSE(mine.AppliesToMe());
    mine.setSubVer.clear();
    // One above this node's own version, with the user agent filter out of the way, so the version
    // alone decides.
    mine.nMinVer = 2000002;
    EXPECT_FALSE(mine.AppliesToMe());
}

TEST_F(AlertTest, AlertForOtherVersionsIsStoredQuietly) {
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("alertnotify-%%%%%%%%");
    boost::filesystem::create_directories(dir);
    // Appending leaves one line per run, so the exact "ran\n" expected at the end shows a single
    // run, and none for the alert that did not apply.
    const std::string strCommand = "echo ran >> " + (dir / "out").string();
    ScopedOptions options({{"-alertnotify", strCommand.c_str()}});

    CAlert other = Body(1);
    other.nMinVer = 2000002;
    const std::string strLog = CaptureLog([&] { EXPECT_TRUE(Process(other)); });
    EXPECT_NE(strLog.find("accepted alert 1, AppliesToMe()=0\n"), std::string::npos);
    EXPECT_EQ(StoredIds(), std::vector<int>({1}));
    EXPECT_TRUE(vNotified.empty());
    // The command would have finished before Process returned, so a missing file means that it was
    // not started.
    EXPECT_FALSE(boost::filesystem::exists(dir / "out"));

    // One that applies does run it.
    EXPECT_TRUE(Process(Body(2)));
    EXPECT_EQ(ReadFile(dir / "out"), "ran\n");
    boost::filesystem::remove_all(dir);
}

TEST_F(AlertTest, NotifyCommandGetsTheFilteredTextInSingleQuotes) {
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("alertnotify-%%%%%%%%");
    boost::filesystem::create_directories(dir);
    const boost::filesystem::path out = dir / "out";
    const boost::filesystem::path pwned = dir / "pwned";
    // Every %s is replaced; the loop shows each word the shell made of them.
    const std::string strCommand = "for a in %s %s; do echo \"[$a]\"; done > " + out.string();
    ScopedOptions options({{"-alertnotify", strCommand.c_str()}});

    const std::string p = pwned.string();
    // Texts with command substitution, quotes that would close the surrounding ones, separators, a
    // pipe, a line break and another %s. If the shell acted on one of the touch commands, the file
    // pwned would appear.
    const std::string vHostile[] = {
        "Upgrade now! $(touch " + p + ") `touch " + p + "` 'quoted'; touch " + p + " && touch " + p,
        "'\"'\"'; touch " + p + "; echo '",
        "line one\nline two\\ <b>bold</b> | touch " + p + " # 100% $HOME %s",
    };
    for (const std::string& strText : vHostile) {
        // Starts each round from an empty map, so an earlier text has no say in whether the next
        // is accepted.
        ClearAlerts();
        CAlert alert = Body(1);
        alert.strStatusBar = strText;
        ASSERT_TRUE(Process(alert));
        const std::string strSafe = FilterSafeChars(strText);
        EXPECT_EQ(ReadFile(out), "[" + strSafe + "]\n[" + strSafe + "]\n") << strText;
        // The line above compares with the output of the same filter, so this checks the filter by
        // itself: no character with a special meaning from this list may be left.
        EXPECT_EQ(strSafe.find_first_of("'\"$`()\\|&<>#%\n"), std::string::npos);
        EXPECT_FALSE(boost::filesystem::exists(pwned)) << strText;
    }
    boost::filesystem::remove_all(dir);
}

// As the message handler runs it: the command on a detached thread, after
// ProcessReceived has returned. The test waits for the command itself (it
// writes into a named pipe, and opening the pipe for reading waits for the
// writer) rather than for a guessed time.
TEST_F(AlertTest, NotifyCommandOnItsOwnThreadIsWaitedFor) {
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("alertnotify-%%%%%%%%");
    boost::filesystem::create_directories(dir);
    const boost::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.string().c_str(), 0600), 0);
    const std::string strCommand = "echo %s > " + fifo.string();
    ScopedOptions options({{"-alertnotify", strCommand.c_str()}});

    CAlert alert = Body(1);
    alert.strStatusBar = "Upgrade to 2.0.1 $(id) 'now'";
    // The pipe has no reader yet, so the command blocks when it opens it. Process can return here
    // only because the command runs on another thread.
    ASSERT_TRUE(Process(alert, true));

    // The launch policy forces a real thread: opening the pipe blocks until the command opens it
    // for writing, and the test has to stay free to give up waiting.
    std::future<std::string> output = std::async(std::launch::async, [&] {
        const int fd = ::open(fifo.string().c_str(), O_RDONLY);
        std::string str;
        char buf[256];
        // Reads until the writer closes its end, when read returns 0, so output arriving in
        // several pieces is put together.
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof(buf))) > 0;)
            str.append(buf, static_cast<size_t>(n));
        if (fd >= 0) ::close(fd);
        return str;
    });
    // Without a writer the reader would stay stuck in open, and output.get() would wait forever.
    // Opening the write end and closing it again gives the reader an end of file; O_NONBLOCK keeps
    // this open from blocking in turn if no reader is there.
    if (output.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Release the reader so the test can end.
        const int fd = ::open(fifo.string().c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        ADD_FAILURE() << "the notify command never wrote to " << fifo.string();
    }
    // The filter drops "$", the brackets and the quotes but keeps letters, dots and spaces, so
    // "$(id) 'now'" becomes "id now" and id is not run.
    EXPECT_EQ(output.get(), "Upgrade to 2.0.1 id now\n");
    boost::filesystem::remove_all(dir);
}

TEST_F(AlertTest, RelayToPeer) {
    // There is no real connection behind the node; what would be sent is read from vSendQueue
    // instead.
    CPeerNode node(platform::INVALID_SOCKET_HANDLE, PeerAddress("10.0.0.5", 7143), "", true);
    node.nPeerVersion = 2000001;
    node.strPeerUserAgentRaw = "/Other:1.0/";

    // Applies to this node: sent once only.
    const CAlert mine = Signed(Body(1));
    EXPECT_TRUE(mine.RelayToPeer(&node));
    // The first call recorded the hash in the peer's setKnownHashes, which stops the second.
    EXPECT_FALSE(mine.RelayToPeer(&node));
    ASSERT_EQ(node.vSendQueue.size(), 1u);
    CDataStream ssPayload(SERIALIZE_NETWORK, STREAM_VERSION);
    ssPayload << mine;
    EXPECT_EQ(QueuedBytes(node, 0), FrameMessage("alert", ssPayload.GetUnreadString()));

    struct Case {
        const char* pszName;
        int nMinVer;
        std::set<std::string> setSubVer;
        int64_t nRelayOffset;
        int64_t nExpirationOffset;
        bool fSent;
    };
    // A minimum of 2000002 shuts out both this node and the peer, which are at 2000001. What is
    // left is the relay time, 600 seconds ahead or one second past, and a user agent that matches
    // the peer but not this node. The last case shows that expiry outweighs a relay time still
    // running.
    const Case cases[] = {
        {"within relay time", 2000002, {}, 600, 3600, true},
        {"applies to the peer", 0, {"/Other:1.0/"}, -1, 3600, true},
        {"neither", 2000002, {}, -1, 3600, false},
        {"not active", 0, {}, 600, -1, false},
    };
    int nID = 10;
    for (const Case& c : cases) {
        // A new id per case gives each body its own hash; a repeated one would already be known to
        // the peer and be held back for that reason.
        CAlert body = Body(nID++);
        body.nMinVer = c.nMinVer;
        body.setSubVer = c.setSubVer;
        body.nRelayUntil = GetNetworkAdjustedTime() + c.nRelayOffset;
        body.nExpiration = GetNetworkAdjustedTime() + c.nExpirationOffset;
        const CAlert alert = Signed(body);
        const size_t nQueued = node.vSendQueue.size();
        EXPECT_EQ(alert.RelayToPeer(&node), c.fSent) << c.pszName;
        EXPECT_EQ(node.vSendQueue.size(), nQueued + (c.fSent ? 1 : 0)) << c.pszName;
        // Active alerts count as known to the peer either way.
        EXPECT_EQ(node.setKnownHashes.count(alert.GetHash()), c.nExpirationOffset > 0 ? 1u : 0u) << c.pszName;
        // A second call sends nothing in any case: the alert is either known to the peer by now or
        // still not active.
        EXPECT_FALSE(alert.RelayToPeer(&node)) << c.pszName;
    }
}

TEST_F(AlertTest, AlertsRankInTheWarnings) {
    // Hooks the alerts into GetWarnings. The hook is global, so the last line of the test takes it
    // out again.
    RegisterAlertWarnings();
    strWarningText = "";
    CAlert low = Body(1);
    low.nPriority = 1500;
    low.strStatusBar = "upgrade soon";
    CAlert high = Body(2);
    high.nPriority = 2500;
    high.strStatusBar = "upgrade now";
    high.nMinVer = 2000002; // not for this node
    ASSERT_TRUE(Process(low));
    ASSERT_TRUE(Process(high));
    // The other alert has the higher priority, 2500 against 1500, but does not apply to this node,
    // so it must not win.
    EXPECT_EQ(GetWarnings("statusbar"), "upgrade soon");
    // Alert texts show in the status bar warning and stay out of the one for "rpc".
    EXPECT_EQ(GetWarnings("rpc").find("upgrade"), std::string::npos);

    strWarningText = "a fatal error";
    // The alert's priority of 1500 outranks the node's own warning text, so the status bar does
    // not change.
    EXPECT_EQ(GetWarnings("statusbar"), "upgrade soon");
    strWarningText = "";
    SetAlertWarningQuery(nullptr);
}
