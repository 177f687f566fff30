/*
 * Tests the debug console from the typed line to the row in its log, together with the functions
 * that split a line into words and mask secrets. The console passes a command to another thread
 * and gets the reply back through the event loop, so the helpers type real keys and then process
 * events until the echo and the reply have arrived. Some cases use the node's own commands, others
 * a table whose handlers record their arguments or block until released. Calls are recorded under
 * a mutex, because the handlers do not run on the test's thread.
 */
#include "eventwait.h"
#include "guifixture.h"
#include "qtprint.h"

#include "chain/chainfixture.h"
#include "chain/storage/blockindex.h"

#include "gui/consolecommand.h"
#include "gui/models/clientmodel.h"
#include "gui/rpcconsole.h"

#include "core/settings.h"
#include "core/util/version.h"
#include "rpc/commandtable.h"
#include "rpc/json/value.h"
#include "rpc/json/writer.h"
#include "rpc/protocol.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>
#include <QThread>
#include <QTimer>

#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using guitest::ProcessEventsUntil;

namespace {

// One row of the console's log: the message cell's text and colour.
struct LogRow {
    QString text;
    QColor colour;
};

// Every message in the log is a table of its own, with the text in the third column. The rows come
// back in document order, so an index taken before a command finds that command's echo and reply.
std::vector<LogRow> LogRows(const RPCConsole& console) {
    const auto* log = console.findChild<QTextEdit*>(QStringLiteral("messagesWidget"));
    std::vector<LogRow> rows;
    for (QTextFrame* frame : log->document()->rootFrame()->childFrames()) {
        const auto* table = qobject_cast<QTextTable*>(frame);
        if (!table || table->columns() < 3) continue;
        const QTextTableCell cell = table->cellAt(0, 2);
        QTextCursor cursor = cell.firstCursorPosition();
        // Stretches the selection from the start to the end of the cell, so that just this cell's
        // text is taken.
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        QString text = cursor.selectedText();
        // selectedText() returns Unicode separators for line and paragraph ends, and the log keeps
        // indentation as non-breaking blanks. All are turned back into plain characters so that
        // the callers can compare with ordinary strings.
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::Nbsp, QLatin1Char(' '));
        QTextCursor first = cell.firstCursorPosition();
        // charFormat() describes the character before the cursor, so the cursor must step past the
        // first one to report that character's colour.
        first.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        rows.push_back({text, first.charFormat().foreground().color()});
    }
    return rows;
}

// Takes in the whole document and not just the message cells, so a search for a secret misses no
// column.
QString LogText(const RPCConsole& console) {
    return console.findChild<QTextEdit*>(QStringLiteral("messagesWidget"))->toPlainText();
}

QLineEdit* LineEdit(const RPCConsole& console) {
    return console.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
}

// Types the line over what the line edit shows and presses Return.
void Enter(const RPCConsole& console, const QString& line) {
    // Selecting everything lets the first key replace the old text. An empty line types no key, so
    // Return then submits whatever the edit already holds.
    LineEdit(console)->selectAll();
    QTest::keyClicks(LineEdit(console), line);
    QTest::keyClick(LineEdit(console), Qt::Key_Return);
}

// Enters the line and waits for its reply row; returns that row.
LogRow RunLine(const RPCConsole& console, const QString& line) {
    // Counts the rows before entering: the echo lands at nRows and the reply at nRows + 1. This
    // holds when no earlier command is still running, as its late reply would be counted too. A
    // line that runs nothing has no reply and would wait until the bound.
    const size_t nRows = LogRows(console).size();
    Enter(console, line);
    EXPECT_TRUE(ProcessEventsUntil([&] { return LogRows(console).size() >= nRows + 2; }))
        << line.toStdString();
    const std::vector<LogRow> rows = LogRows(console);
    // If the reply did not come in time, an empty row is returned, so the caller's comparison
    // fails and nothing is read past the end.
    return rows.size() >= nRows + 2 ? rows[nRows + 1] : LogRow{};
}

// The entry shown after pressing a browsing key.
QString Browse(const RPCConsole& console, Qt::Key key) {
    QTest::keyClick(LineEdit(console), key);
    return LineEdit(console)->text();
}

const QColor red(Qt::red);

// A table of the test's own, for results and timings the node's commands do
// not give. The handlers keep what they were called with.
std::mutex mutexCalls;
// Guarded by mutexCalls: the handlers append on the console's worker thread while the tests clear
// and read on their own.
std::vector<std::pair<std::string, JSONArray>> vCalls;

void Record(const char* pszName, const JSONArray& params) {
    std::lock_guard<std::mutex> lock(mutexCalls);
    vCalls.emplace_back(pszName, params);
}

JSONValue NullCommand(const JSONArray&, bool) {
    return JSONValue();
}
JSONValue StringCommand(const JSONArray&, bool) {
    return "plain \"text\"";
}
JSONValue ObjectCommand(const JSONArray&, bool) {
    // Takes nothing from its arguments, so a test can call it directly to get the text it expects
    // in the log. The nesting gives the indentation several levels.
    return JSONObject{{"version", "v1"}, {"blocks", 12}, {"list", JSONArray{1, JSONObject{{"a", true}}}}};
}
JSONValue BadErrorCommand(const JSONArray&, bool) {
    // The code is a text and not a number, so the usual form of message and number does not fit
    // and the console falls back to showing the whole object.
    throw JSONObject{{"code", "x"}, {"message", "odd"}};
}
JSONValue PassphraseCommand(const JSONArray& params, bool) {
    Record("walletpassphrase", params);
    return JSONValue();
}
JSONValue SignCommand(const JSONArray& params, bool) {
    Record("signrawtransaction", params);
    return "signed";
}
JSONValue ImportCommand(const JSONArray& params, bool) {
    Record("importprivkey", params);
    return JSONValue();
}

// The slow command runs until the test releases it.
std::promise<void> slowEntered;
// Shared, and replaced by each test that uses it, since the command waits on it from another
// thread while the test holds the promise.
std::shared_future<void> slowRelease;
// Atomic because the worker thread writes it while the test's thread reads it.
std::atomic<bool> fSlowDone{false};
std::atomic<QThread*> slowThread{nullptr};

JSONValue SlowCommand(const JSONArray&, bool) {
    // The thread must be stored before slowEntered is fulfilled: the test reads it as soon as that
    // promise is ready. A promise can be fulfilled once, so a second run needs a fresh one.
    slowThread = QThread::currentThread();
    slowEntered.set_value();
    slowRelease.wait();
    fSlowDone = true;
    return "slow done";
}

// Some rows carry the names of real wallet commands, so masking and argument conversion, which go
// by name, act on them as usual while the handlers merely record.
const CRPCCommandEntry vTestRows[] = {
    {"null", NullCommand, true, true, false},
    {"string", StringCommand, true, true, false},
    {"object", ObjectCommand, true, true, false},
    {"baderror", BadErrorCommand, true, true, false},
    {"walletpassphrase", PassphraseCommand, true, true, false},
    {"signrawtransaction", SignCommand, true, true, false},
    {"importprivkey", ImportCommand, true, true, false},
    {"slow", SlowCommand, true, true, false},
};
// Has to stand after the rows it is built from, because objects in one source file are initialised
// in the order of their definition.
const CRPCCommandTable testTable(vTestRows, std::size(vTestRows));

class RPCConsoleTest : public guifixture::GuiTest {
protected:
    void SetUp() override {
        guifixture::GuiTest::SetUp();
        std::lock_guard<std::mutex> lock(mutexCalls);
        vCalls.clear();
    }
    void TearDown() override {
        // The "stop" command leaves a request to shut down that lasts beyond the case; cleared
        // here so that the next one starts without it.
        ClearShutdownRequest();
        guifixture::GuiTest::TearDown();
    }
};

} // namespace

TEST(ConsoleCommandTest, SplitsLikeAShellLine) {
    struct Case {
        const char* pszLine;
        bool fOk;
        std::vector<std::string> words; // on failure, the words read so far
    };
    // In single quotes a backslash is an ordinary character; in double quotes it escapes just a
    // quote or another backslash, so "a\nb" keeps both the backslash and the n. Quoted and bare
    // parts that touch form one word, and a pair of quotes with nothing inside gives an empty
    // word. A carriage return does not separate words. A word left open by a missing quote is
    // still returned, even when it is empty.
    const Case cases[] = {
        {"", true, {}},
        {" \t\n ", true, {}},
        {"getinfo", true, {"getinfo"}},
        {"  a   b  ", true, {"a", "b"}},
        {"a 'b c' d", true, {"a", "b c", "d"}},
        {"a \"b c\" d", true, {"a", "b c", "d"}},
        {"a\\ b", true, {"a b"}},
        {"'r\\s'", true, {"r\\s"}},
        {"\"r\\s\"", true, {"r\\s"}},
        {"x'y z'w", true, {"xy zw"}},
        {"x\"y z\"w", true, {"xy zw"}},
        {"w ''", true, {"w", ""}},
        {"w \"\"", true, {"w", ""}},
        {"\"a\\\"b\\\\c\"", true, {"a\"b\\c"}},
        {"\"a\\nb\"", true, {"a\\nb"}},
        {"'a\\'", true, {"a\\"}},
        {"'\"' \"'\"", true, {"\"", "'"}},
        {"a\rb", true, {"a\rb"}},
        {"a 'b c", false, {"a", "b c"}},
        {"a \"b c", false, {"a", "b c"}},
        {"a\\", false, {"a"}},
        {"\"a\\", false, {"a"}},
        {"'", false, {""}},
    };
    for (const Case& c : cases) {
        // The old entry proves that the function replaces the list and does not append to it.
        std::vector<std::string> words{"stale"};
        EXPECT_EQ(splitConsoleCommand(words, c.pszLine), c.fOk) << c.pszLine;
        EXPECT_EQ(words, c.words) << c.pszLine;
    }
}

TEST(ConsoleCommandTest, SecretLinesEchoOnlyTheCommandName) {
    // The first word decides, compared without regard to case and after its quotes are removed.
    // Everything behind it becomes one mask, so neither the number nor the length of the arguments
    // shows. Without arguments there is nothing to mask, and a longer name such as
    // walletpassphrases does not match.
    const std::pair<const char*, const char*> cases[] = {
        {"walletpassphrase secret 60", "walletpassphrase ********"},
        {"  walletpassphrase   'two words' 60 true", "walletpassphrase ********"},
        {"WalletPassphrase secret 60", "WalletPassphrase ********"},
        {"encryptwallet secret", "encryptwallet ********"},
        {"walletpassphrasechange old new", "walletpassphrasechange ********"},
        {"importprivkey 5Kkey label", "importprivkey ********"},
        {"signrawtransaction 00 [] [\"5Kkey\"]", "signrawtransaction ********"},
        {"'walletpassphrase' secret", "walletpassphrase ********"},
        // Lines that do not split still keep their secret out.
        {"walletpassphrase \"unclosed secret", "walletpassphrase ********"},
        {"importprivkey 5Kkey\\", "importprivkey ********"},
        {"encryptwallet", "encryptwallet"},
        // Every other line as typed.
        {"walletlock", "walletlock"},
        {"help walletpassphrase", "help walletpassphrase"},
        {"getblockcount  ", "getblockcount  "},
        {"walletpassphrases x", "walletpassphrases x"},
    };
    for (const auto& [pszLine, pszEcho] : cases)
        EXPECT_EQ(consoleEchoText(pszLine), pszEcho) << pszLine;
}

TEST_F(RPCConsoleTest, RunsTheNodesCommands) {
    // A few blocks are added before the console is built, so that getblockcount has a height above
    // zero to report.
    testchain::CTestChain chain(true);
    for (uint32_t i = 0; i < 4; i++)
        chain.Add(1400000000 + 60 * i, 0x1e0fffff);
    RPCConsole console;

    const std::vector<LogRow> welcome = LogRows(console);
    ASSERT_EQ(welcome.size(), 1u);
    EXPECT_TRUE(welcome[0].text.startsWith(QStringLiteral("Welcome to the Quorvelle RPC console.")));

    // One usage line per command.
    const QStringList helpLines = RunLine(console, QStringLiteral("help")).text.split(QLatin1Char('\n'));
    EXPECT_TRUE(helpLines.contains(QStringLiteral("help [command]")));
    EXPECT_TRUE(helpLines.contains(QStringLiteral("stop")));

    // A number result is shown as its text.
    ASSERT_GT(nBestHeight, 0);
    EXPECT_EQ(RunLine(console, QStringLiteral("getblockcount")).text, QString::number(nBestHeight));

    const LogRow unknown = RunLine(console, QStringLiteral("nosuchcommand 1 2"));
    // An error object with a text and a numeric code is shown as the text followed by the code;
    // -32601 is JSON-RPC's number for an unknown method.
    EXPECT_EQ(unknown.text, QStringLiteral("Method not found (code -32601)"));
    EXPECT_EQ(unknown.colour, red);

    const LogRow parse = RunLine(console, QStringLiteral("help 'getinfo"));
    EXPECT_EQ(parse.text, QStringLiteral("Parse error: unbalanced ' or \""));
    EXPECT_EQ(parse.colour, red);

    // The argument has to be a number, so "tip" fails in the conversion, before the command itself
    // runs.
    const LogRow conversion = RunLine(console, QStringLiteral("getblockhash tip"));
    EXPECT_EQ(conversion.text, QStringLiteral("Error: Error parsing JSON:tip"));

    // A line of blanks is echoed but runs nothing; an empty one is not even echoed.
    const size_t nRows = LogRows(console).size();
    Enter(console, QStringLiteral("   "));
    Enter(console, QString());
    const LogRow stop = RunLine(console, QStringLiteral("stop"));
    const std::vector<LogRow> rows = LogRows(console);
    // One row comes from the blank line, none from the empty one, and two from "stop", its echo
    // and its reply, which makes three.
    ASSERT_EQ(rows.size(), nRows + 3);
    EXPECT_EQ(rows[nRows].text, QStringLiteral("   "));
    EXPECT_EQ(rows[nRows + 1].text, QStringLiteral("stop"));
    EXPECT_EQ(rows[nRows + 1].colour, QColor(0x00, 0x60, 0x60));

    // The typed "stop" asks the node to shut down, as the RPC call does; its
    // string reply is shown without quotes.
    EXPECT_EQ(stop.text, QStringLiteral("Quorvelle server stopping"));
    EXPECT_TRUE(IsShutdownRequested());
}

TEST_F(RPCConsoleTest, ShowsEachFormOfResultAndError) {
    RPCConsole console(nullptr, testTable);
    const LogRow null = RunLine(console, QStringLiteral("null"));
    // An empty result still gets a row of its own; RunLine would otherwise wait in vain for the
    // second one.
    EXPECT_EQ(null.text, QString());
    EXPECT_EQ(RunLine(console, QStringLiteral("string")).text, QStringLiteral("plain \"text\""));
    // The indentation survives the log's HTML.
    EXPECT_EQ(RunLine(console, QStringLiteral("object")).text,
              QString::fromStdString(WriteJSONIndented(ObjectCommand({}, false))));
    const LogRow badError = RunLine(console, QStringLiteral("baderror"));
    EXPECT_EQ(badError.text, QStringLiteral("{\"code\":\"x\",\"message\":\"odd\"}"));
    EXPECT_EQ(badError.colour, red);
    // Markup in a reply is shown as text.
    EXPECT_EQ(RunLine(console, QStringLiteral("nosuch<b>x</b>")).text,
              QStringLiteral("Method not found (code -32601)"));
    // Had the echo been taken as HTML, the tags would be gone and the plain text would read
    // "nosuchx".
    EXPECT_TRUE(LogText(console).contains(QStringLiteral("nosuch<b>x</b>")));
}

TEST_F(RPCConsoleTest, HistoryKeepsTheLastFiftyAndBrowses) {
    RPCConsole console(nullptr, testTable);
    EXPECT_EQ(Browse(console, Qt::Key_Up), QString());

    // Enter is used without waiting for replies, because a line joins the history as soon as it is
    // entered.
    for (const char* psz : {"a", "b", "c"})
        Enter(console, QString::fromLatin1(psz));
    EXPECT_EQ(Browse(console, Qt::Key_Up), QStringLiteral("c"));
    EXPECT_EQ(Browse(console, Qt::Key_Up), QStringLiteral("b"));
    // Entering a line while b is shown drops b and what came after it.
    Enter(console, QStringLiteral("d"));
    // The history was a, b, c; entering d while b was shown leaves a, d. Going up gives d, then a,
    // and stays on a. Going down gives d, then the empty line past the newest entry, and stays
    // there too.
    EXPECT_EQ(Browse(console, Qt::Key_Up), QStringLiteral("d"));
    EXPECT_EQ(Browse(console, Qt::Key_Up), QStringLiteral("a"));
    EXPECT_EQ(Browse(console, Qt::Key_Up), QStringLiteral("a"));
    EXPECT_EQ(Browse(console, Qt::Key_Down), QStringLiteral("d"));
    EXPECT_EQ(Browse(console, Qt::Key_Down), QString());
    EXPECT_EQ(Browse(console, Qt::Key_Down), QString());

    // One line more than the limit pushes out a, d and x1, so x2 becomes the oldest.
    for (int i = 1; i <= RPCConsole::MaxHistoryEntries + 1; i++)
        Enter(console, QStringLiteral("x%1").arg(i));
    QString oldest;
    // Sixty presses go further than the history reaches, so the walk is certain to end on its
    // oldest entry.
    for (int i = 0; i < 60; i++)
        oldest = Browse(console, Qt::Key_Up);
    EXPECT_EQ(oldest, QStringLiteral("x2"));

    // Clearing empties the log and the history and greets again.
    console.findChild<QPushButton*>(QStringLiteral("clearButton"))->click();
    EXPECT_EQ(Browse(console, Qt::Key_Up), QString());
    const std::vector<LogRow> rows = LogRows(console);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].text.startsWith(QStringLiteral("Welcome")));
}

TEST_F(RPCConsoleTest, SecretsStayOutOfTheLogAndTheHistory) {
    RPCConsole console(nullptr, testTable);
    // Puts one harmless line into the history, so that there is something to find once the secret
    // lines have been left out.
    RunLine(console, QStringLiteral("string"));

    struct Case {
        const char* pszLine;
        const char* pszEcho;
        const char* pszReply;
    };
    // The failing rows matter most. With the arguments swapped, "secret" stands where a number
    // belongs, and the error must not quote it, although the same error for an ordinary command
    // does name the word, as in "JSON:tip".
    const Case cases[] = {
        {"walletpassphrase secret 60", "walletpassphrase ********", ""},
        {"walletpassphrase 60 secret", "walletpassphrase ********", "Error: Error parsing JSON"},
        {"signrawtransaction 00 [] '[\"secret\"]'", "signrawtransaction ********", "signed"},
        {"signrawtransaction 00 [] [secret", "signrawtransaction ********", "Error: Error parsing JSON"},
        {"importprivkey \"secret", "importprivkey ********", "Parse error: unbalanced ' or \""},
        {"importprivkey secret label", "importprivkey ********", ""},
    };
    for (const Case& c : cases) {
        const size_t nRows = LogRows(console).size();
        const LogRow reply = RunLine(console, QString::fromLatin1(c.pszLine));
        EXPECT_EQ(LogRows(console)[nRows].text, QString::fromLatin1(c.pszEcho)) << c.pszLine;
        EXPECT_EQ(reply.text, QString::fromLatin1(c.pszReply)) << c.pszLine;
    }
    EXPECT_FALSE(LogText(console).contains(QStringLiteral("secret")));
    // Nor can the line edit's undo bring one back.
    QTest::keyClick(LineEdit(console), Qt::Key_Z, Qt::ControlModifier);
    // Undo could otherwise restore the text that was in the edit when Return was pressed.
    EXPECT_EQ(LineEdit(console)->text(), QString());
    // Only the plain command is in the history.
    EXPECT_EQ(Browse(console, Qt::Key_Up), QStringLiteral("string"));
    // The second press stays on the same line, which shows that it is the oldest entry as well as
    // the newest.
    EXPECT_EQ(Browse(console, Qt::Key_Up), QStringLiteral("string"));

    // The commands themselves ran with the words as typed.
    std::lock_guard<std::mutex> lock(mutexCalls);
    // Three of the six lines ran; two failed in the conversion of an argument and one had an open
    // quote.
    ASSERT_EQ(vCalls.size(), 3u);
    EXPECT_EQ(vCalls[0].first, "walletpassphrase");
    // The secret arrives as text and 60 as a number, so masking changed just the display and not
    // the call.
    EXPECT_EQ(vCalls[0].second, (JSONArray{"secret", 60}));
    EXPECT_EQ(vCalls[1].first, "signrawtransaction");
    EXPECT_EQ(vCalls[1].second, (JSONArray{"00", JSONArray{}, JSONArray{"secret"}}));
    EXPECT_EQ(vCalls[2].first, "importprivkey");
    EXPECT_EQ(vCalls[2].second, (JSONArray{"secret", "label"}));
}

TEST_F(RPCConsoleTest, ShutdownWaitsForTheRunningCommand) {
    // Both promises are renewed, because a fulfilled one cannot be used again, and the flag is
    // reset with them.
    slowEntered = std::promise<void>();
    std::promise<void> release;
    slowRelease = release.get_future().share();
    fSlowDone = false;

    RPCConsole console(nullptr, testTable);
    // RunLine would not do here: it waits for a reply that cannot come before the release further
    // down.
    Enter(console, QStringLiteral("slow"));
    // This wait blocks the test's thread without serving events, so it succeeds just because the
    // command runs on another thread.
    ASSERT_EQ(slowEntered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The guarded pointer turns null when the thread object is deleted, which is checked after the
    // shutdown.
    const QPointer<QThread> thread(slowThread.load());
    ASSERT_FALSE(thread.isNull());

    // Runs inside the shutdown's wait, which serves the GUI thread's events:
    // the command is still running then, and the shutdown has to outlast it.
    bool fRanInsideWait = false;
    QTimer::singleShot(0, [&] {
        // The flag must be read before the release, as the command may finish at any moment after
        // it.
        fRanInsideWait = !fSlowDone;
        release.set_value();
    });
    // No events are processed between setting the timer and this call, so the timer has to fire
    // inside it. If the shutdown blocked without serving events, the release would never come and
    // the test would hang.
    console.shutdownExecutor();
    EXPECT_TRUE(fRanInsideWait);
    EXPECT_TRUE(fSlowDone);
    EXPECT_TRUE(thread.isNull());
    // Its reply was delivered; a command entered now runs nowhere.
    EXPECT_EQ(LogRows(console).back().text, QStringLiteral("slow done"));
    Enter(console, QStringLiteral("string"));
    QCoreApplication::processEvents();
    // The last row is the echo of the line; had the command run, its reply, plain "text", would
    // stand below it.
    EXPECT_EQ(LogRows(console).back().text, QStringLiteral("string"));
    // A repeated shutdown must return even though the thread is already gone.
    console.shutdownExecutor();
}

TEST_F(RPCConsoleTest, TypingIntoTheLogGoesToTheLine) {
    RPCConsole console(nullptr, testTable);
    auto* log = console.findChild<QTextEdit*>(QStringLiteral("messagesWidget"));
    QTest::keyClicks(log, QStringLiteral("help"));
    // The keys may be passed on through posted events, so the test waits for the text instead of
    // reading it at once.
    EXPECT_TRUE(ProcessEventsUntil([&] { return LineEdit(console)->text() == QStringLiteral("help"); }));
    EXPECT_TRUE(LogRows(console).size() == 1u);
}

TEST_F(RPCConsoleTest, InformationFollowsTheClientModel) {
    RPCConsole console;
    // These labels depend on the model and show a placeholder until one is set. The OpenSSL
    // version comes from the library and is there from the start.
    const char* const valueLabels[] = {"clientName",  "clientVersion",       "buildDate",
                                       "startupTime", "numberOfConnections", "numberOfBlocks",
                                       "totalBlocks", "lastBlockTime"};
    const auto label = [&](const char* pszName) {
        return console.findChild<QLabel*>(QString::fromLatin1(pszName))->text();
    };
    for (const char* pszName : valueLabels)
        EXPECT_EQ(label(pszName), QStringLiteral("N/A")) << pszName;
    EXPECT_EQ(label("openSSLVersion"), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)));

    // Set before the model is attached, so that the check box is right as soon as setModel
    // returns.
    fTestNet = true;
    ClientModel model(nullptr);
    console.setModel(&model);
    EXPECT_EQ(label("clientName"), QStringLiteral("Gorvetta"));
    EXPECT_EQ(label("clientVersion"), QString::fromStdString(GetFullVersionString()));
    EXPECT_EQ(label("buildDate"), model.getBuildDate());
    EXPECT_EQ(label("startupTime"), model.formatStartupTime());
    EXPECT_EQ(label("numberOfConnections"), QStringLiteral("0"));
    EXPECT_TRUE(console.findChild<QCheckBox*>(QStringLiteral("isTestNet"))->isChecked());
    // The block rows wait for the model's first announcement.
    for (const char* pszName : {"numberOfBlocks", "totalBlocks", "lastBlockTime"})
        EXPECT_EQ(label(pszName), QStringLiteral("N/A")) << pszName;

    // The test emits the model's signals itself, so no real blocks or peers are needed, and the
    // labels have changed by the next statement. A total of 0 counts as unknown and stays N/A,
    // while a height of 0 is shown as a number.
    Q_EMIT model.numBlocksChanged(0, 0);
    EXPECT_EQ(label("numberOfBlocks"), QStringLiteral("0"));
    EXPECT_EQ(label("totalBlocks"), QStringLiteral("N/A"));
    EXPECT_EQ(label("lastBlockTime"), model.getLastBlockDate().toString());
    Q_EMIT model.numBlocksChanged(12, 340);
    EXPECT_EQ(label("numberOfBlocks"), QStringLiteral("12"));
    EXPECT_EQ(label("totalBlocks"), QStringLiteral("340"));
    Q_EMIT model.numConnectionsChanged(3);
    EXPECT_EQ(label("numberOfConnections"), QStringLiteral("3"));
}
