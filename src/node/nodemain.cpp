#include "node/nodemain.h"

#include "chain/base/fatalerror.h"
#include "core/uisignals.h"
#include "core/util/logging.h"
#include "core/util/options.h"
#include "core/util/version.h"
#include "node/help.h"
#include "node/init.h"
#include "node/plainhandlers.h"
#include "node/shutdown.h"
#include "rpc/client.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <cstdio>
#include <exception>
#include <string>

namespace {

// The usage header of "-?": the program runs the node, and with a command
// after its options it is the command-line client of a running node.
std::string BuildUsageHeader() {
    struct UsageRow {
        const char* pszCommand;
        CTranslatableText description;
    };
    static constexpr UsageRow vUsageRows[] = {
        {"  quorvelled [options]                     ", Translatable("Start Quorvelle server")},
        {"  quorvelled [options] <command> [params]  ",
         Translatable("Send command to -server or quorvelled")},
        {"  quorvelled [options] help                ", Translatable("List commands")},
        {"  quorvelled [options] help <command>      ", Translatable("Get help for a command")},
    };
    std::string strText = TranslateText("Quorvelle version") + " " + GetFullVersionString() + "\n\n" +
                          TranslateText("Usage:") + "\n";
    for (const auto& row : vUsageRows)
        strText += std::string(row.pszCommand) + TranslateText(row.description) + "\n";
    return strText + "\n";
}

// Reads the configuration file over the parsed command line; false (after
// printing why) when the node cannot start from the options.
bool ReadOptions() {
    if (mapOptionValues.count("-datadir") &&
        !boost::filesystem::is_directory(boost::filesystem::path(GetOptionString("-datadir", "")))) {
        std::fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n",
                     GetOptionString("-datadir", "").c_str());
        return false;
    }
    // Both the file and a data directory it names can be unusable; either
    // is reported, never left to end the process.
    try {
        ReadConfigFileOptions(mapOptionValues, mapOptionMultiValues);
        // The configuration file may name another data directory or network.
        ClearDataDirectoryCache();
        if (GetDataDirectory(false).empty()) {
            std::fprintf(stderr, "Error: no usable data directory.\n");
            return false;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return false;
    }
    return true;
}

// Help comes before the configuration file and the data directory are
// looked at, so it works whatever they hold and leaves them as they are.
bool PrintHelpIfAsked() {
    if (!mapOptionValues.count("-?") && !mapOptionValues.count("--help")) return false;
    std::fputs((BuildUsageHeader() + BuildHelpMessage()).c_str(), stdout);
    std::fflush(stdout);
    return true;
}

} // namespace

bool HasCommandArgument(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-' && argv[i][0] != '/') return true;
    return false;
}

int RunCommandLineClient(int argc, char* argv[]) {
    // The client never holds the data directory's lock: what it logs goes to
    // standard error.
    logFileAllowed = false;
    ParseCommandLine(argc, argv);
    if (PrintHelpIfAsked()) return 0;
    if (!ReadOptions()) return 1;
    return CommandLineRPC(argc, argv);
}

int RunNode(int argc, char* argv[]) {
    // Nothing goes into the data directory before this process holds its
    // lock (start-up allows the log file then).
    logFileAllowed = false;
    ParseCommandLine(argc, argv);
    if (PrintHelpIfAsked()) return 0;
    if (!ReadOptions()) return 1;
    InstallTerminateHandlers();
    ConnectPlainHandlers();

    boost::thread_group threadGroup;
    bool fRunning = false;
    try {
        fRunning = InitApplication(threadGroup);
        if (fRunning) WatchForShutdown(threadGroup);
    } catch (const std::exception& e) {
        LogExceptionContinue(&e, "AppInit()");
    } catch (...) {
        LogExceptionContinue(nullptr, "AppInit()");
    }
    threadGroup.interrupt_all();
    threadGroup.join_all();
    try {
        Shutdown();
    } catch (const std::exception& e) {
        LogExceptionContinue(&e, "Shutdown()");
        return 1;
    } catch (...) {
        LogExceptionContinue(nullptr, "Shutdown()");
        return 1;
    }
    // A stop forced by a fatal error is a failure too.
    return fRunning && !IsFatalErrorRaised() ? 0 : 1;
}
