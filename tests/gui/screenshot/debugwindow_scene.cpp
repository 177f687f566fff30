// The debug window: its information tab before a client model and with one
// over a short chain and one peer, and its console after a few commands: an
// object reply, the command list, a passphrase and an error; and the
// information tab in German, whose captions are the longest.
#include "screenshot/scene.h"

#include "eventwait.h"

#include "chain/chainfixture.h"

#include "gui/models/clientmodel.h"
#include "gui/rpcconsole.h"

#include "core/netaddress.h"
#include "core/sync.h"
#include "net/peer.h"
#include "platform/socket.h"
#include "rpc/commandtable.h"
#include "rpc/json/value.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <iterator>
#include <vector>

namespace {

constexpr uint32_t FIRST_BLOCK_TIME = 1735732800; // 2025-01-01 12:00 UTC

// An inbound peer without a socket, listed in vNodes while the object lives.
class CListedPeer {
public:
    CListedPeer()
        : peer(platform::INVALID_SOCKET_HANDLE, CPeerAddress(CService("10.0.0.9", 7143), 1), "", true) {
        LOCK(cs_vNodes);
        vNodes.push_back(&peer);
    }
    ~CListedPeer() {
        LOCK(cs_vNodes);
        vNodes.clear();
    }

private:
    CPeerNode peer;
};

// A reply of the shape "getinfo" gives, for as long as the node's own command
// is still to come: an object with a nested one, to show the indentation.
JSONValue StandInGetInfo(const JSONArray&, bool) {
    return JSONObject{{"version", "v2.0.0.1-beta"},
                      {"blocks", 4},
                      {"connections", 1},
                      {"difficulty", JSONObject{{"proof-of-work", 0.00024414}, {"proof-of-stake", 0.0625}}},
                      {"testnet", false},
                      {"errors", ""}};
}

// The node's command table with the stand-in in the "getinfo" row.
const CRPCCommandTable& SceneCommandTable() {
    static const std::vector<CRPCCommandEntry> rows = [] {
        std::vector<CRPCCommandEntry> v(std::begin(rpcCommandRows), std::end(rpcCommandRows));
        for (CRPCCommandEntry& row : v)
            if (row.name == "getinfo") row.handler = StandInGetInfo;
        return v;
    }();
    static const CRPCCommandTable table(rows.data(), rows.size());
    return table;
}

std::unique_ptr<RPCConsole> Console(SceneFixture& fixture, bool fWithModel) {
    auto console = std::make_unique<RPCConsole>(nullptr, SceneCommandTable());
    if (fWithModel) {
        auto* chain = fixture.Keep(std::make_unique<testchain::CTestChain>(true));
        for (uint32_t i = 0; i < 5; i++)
            chain->Add(FIRST_BLOCK_TIME + 60 * i, 0x1e0fffff);
        fixture.Keep(std::make_unique<CListedPeer>());
        console->setModel(fixture.Keep(std::make_unique<ClientModel>(nullptr)));
    }
    return console;
}

} // namespace

SCREENSHOT_SCENE("debug-window-no-model") {
    return Console(fixture, false);
}

namespace {

std::unique_ptr<QWidget> InformationTab(SceneFixture& fixture) {
    auto console = Console(fixture, true);
    // The block rows fill in with the model's first poll; until then they
    // show the form's "N/A", in whatever language.
    auto* blocks = console->findChild<QLabel*>(QStringLiteral("numberOfBlocks"));
    fixture.AfterShown([blocks, before = blocks->text()] {
        guitest::ProcessEventsUntil([blocks, &before] { return blocks->text() != before; });
    });
    return console;
}

} // namespace

SCREENSHOT_SCENE("debug-window-information") {
    return InformationTab(fixture);
}

SCREENSHOT_SCENE("debug-window-information-de") {
    fixture.UseTranslation(QStringLiteral("de"));
    return InformationTab(fixture);
}

SCREENSHOT_SCENE("debug-window-console") {
    auto console = Console(fixture, true);
    console->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    RPCConsole* window = console.get();
    fixture.AfterShown([window] {
        auto* line = window->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        const auto* log = window->findChild<QTextEdit*>(QStringLiteral("messagesWidget"));
        // Each command waits for its reply, as it does when typed by hand.
        const QStringList commands = {QStringLiteral("getinfo"), QStringLiteral("help"),
                                      QStringLiteral("walletpassphrase 'my secret' 60"),
                                      QStringLiteral("getblockhash tip")};
        int nRows = log->document()->rootFrame()->childFrames().size();
        for (const QString& command : commands) {
            QTest::keyClicks(line, command);
            QTest::keyClick(line, Qt::Key_Return);
            nRows += 2;
            guitest::ProcessEventsUntil(
                [log, nRows] { return log->document()->rootFrame()->childFrames().size() >= nRows; });
        }
        // A command half typed.
        QTest::keyClicks(line, QStringLiteral("getbl"));
    });
    return console;
}
