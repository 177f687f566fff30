// The debug window: its information tab before a client model and with one
// over a short chain and one peer, and its console after a few commands, an
// error and a passphrase among them.
#include "screenshot/scene.h"

#include "eventwait.h"

#include "chain/chainfixture.h"

#include "gui/models/clientmodel.h"
#include "gui/rpcconsole.h"

#include "core/netaddress.h"
#include "core/sync.h"
#include "net/peer.h"
#include "platform/socket.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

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

std::unique_ptr<RPCConsole> Console(SceneFixture& fixture, bool fWithModel) {
    auto console = std::make_unique<RPCConsole>();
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

SCREENSHOT_SCENE("debug-window-information") {
    auto console = Console(fixture, true);
    // The block rows fill in with the model's first poll.
    auto* blocks = console->findChild<QLabel*>(QStringLiteral("numberOfBlocks"));
    fixture.AfterShown([blocks] {
        guitest::ProcessEventsUntil([blocks] { return blocks->text() != QLatin1String("N/A"); });
    });
    return console;
}

SCREENSHOT_SCENE("debug-window-console") {
    auto console = Console(fixture, true);
    console->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    RPCConsole* window = console.get();
    fixture.AfterShown([window] {
        auto* line = window->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        const auto* log = window->findChild<QTextEdit*>(QStringLiteral("messagesWidget"));
        const QStringList commands = {QStringLiteral("getblockcount"), QStringLiteral("getpeerinfo"),
                                      QStringLiteral("walletpassphrase 'my secret' 60"),
                                      QStringLiteral("getblockhash tip")};
        for (const QString& command : commands) {
            QTest::keyClicks(line, command);
            QTest::keyClick(line, Qt::Key_Return);
        }
        // The welcome row, then a request and a reply row per command.
        const int nRows = 1 + 2 * commands.size();
        guitest::ProcessEventsUntil(
            [log, nRows] { return log->document()->rootFrame()->childFrames().size() >= nRows; });
        // A command half typed.
        QTest::keyClicks(line, QStringLiteral("getbl"));
    });
    return console;
}
