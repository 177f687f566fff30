/*
 * Checks how program options are read from the command line and the configuration file, and how
 * they choose the data directory. Tests fill the global maps mapOptionValues and
 * mapOptionMultiValues through Parse, ReadConfigFileOptions or direct writes, then compare the
 * maps or ask for paths. The maps, the cached directory and the environment are shared by the
 * whole process, so the fixture resets them around each test. A test that changes an option
 * affecting a path it has already asked for must clear the cache first, unless the caching itself
 * is being checked.
 */
#include "core/util/options.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

using ValueMap = std::map<std::string, std::string>;
using MultiMap = std::map<std::string, std::vector<std::string>>;

// Builds an argv as main would get it. The pointers refer to the strings in vArgs, so they are
// collected after the insert, which may move those strings, and are valid only until this function
// returns.
void Parse(std::vector<std::string> vArgs) {
    // Fills the program name's place at argv[0]. Without it the first real option would sit there
    // and be skipped.
    vArgs.insert(vArgs.begin(), "quorvelled");
    std::vector<const char*> argv;
    for (const std::string& s : vArgs)
        argv.push_back(s.c_str());
    ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Replaces a file that is already there. Binary mode keeps the line ends exactly as given. The
// folder must exist, since a failed open is not reported.
void WriteFile(const fs::path& path, const std::string& strText) {
    std::ofstream file(path.string(), std::ios::binary);
    file << strText;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied into a string before Set runs, because setenv may invalidate the
    // pointer getenv returned.
    ScopedEnv(const char* pszName, const std::optional<std::string>& value) : strName(pszName) {
        if (const char* pszOld = std::getenv(pszName)) old = pszOld;
        Set(value);
    }
    // Objects for the same variable must end in the reverse order of their creation, as locals do,
    // or an older value would be put back too early.
    ~ScopedEnv() { Set(old); }

private:
    // No value removes the variable, which is different from setting it to an empty string.
    void Set(const std::optional<std::string>& value) {
        if (value)
            setenv(strName.c_str(), value->c_str(), 1);
        else
            unsetenv(strName.c_str());
    }
    std::string strName;
    // Stays empty if the variable was not set before, so the destructor removes it again.
    std::optional<std::string> old;
};

// A fresh per-user data folder and empty option maps for each test.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random part of the name keeps runs at the same time out of each other's folders.
        pathTemp = fs::temp_directory_path() / fs::unique_path("quorvelle-options-%%%%-%%%%");
        fs::create_directories(pathTemp);
        // Points the per-user data folder into the temporary one, so default paths never touch the
        // real user's files. "share" is not created here.
        xdg.emplace("XDG_DATA_HOME", (pathTemp / "share").string());
        Reset();
    }
    void TearDown() override {
        Reset();
        xdg.reset();
        boost::system::error_code ec;
        // Makes the folder that one test locks writable again so that its contents cannot block
        // the removal. The error code absorbs the failure in tests that have no such folder.
        fs::permissions(pathTemp / "locked", fs::owner_all, ec);
        fs::remove_all(pathTemp, ec);
    }
    // Clears the maps and the cached directory together: with the cache left in place, a new
    // "-datadir" or "-testnet" would have no effect.
    static void Reset() {
        mapOptionValues.clear();
        mapOptionMultiValues.clear();
        ClearDataDirectoryCache();
    }
    fs::path DefaultBase() const { return pathTemp / "share" / "Quorvelle"; }

    fs::path pathTemp;
    std::optional<ScopedEnv> xdg;
};

} // namespace

TEST_F(OptionsTest, CommandLineTable) {
    struct Case {
        std::vector<std::string> vArgs;
        ValueMap expected;
    };
    // Two dashes store the option under both spellings, but an explicit "-rpcport" wins over the
    // derived one. A "-no" name also sets the positive option to the opposite value, so
    // "-nolisten=0" gives "-listen" the value 1, unless "-listen" itself is given. An empty
    // argument stops parsing like any other non-option.
    const Case cases[] = {
        {{"-Server"}, {{"-server", ""}}},
        {{"/server=1"}, {{"-server", "1"}}},
        {{"-Name=Value"}, {{"-name", "Value"}}},      // only the name is lower-cased
        {{"-x=a=b"}, {{"-x", "a=b"}}},                // split at the first "="
        {{"-a=1", "payload", "-b=2"}, {{"-a", "1"}}}, // parsing stops at a non-option
        {{"", "-a"}, {}},
        {{"-a=1", "-a=2"}, {{"-a", "2"}}},
        {{"--rpcport=1"}, {{"--rpcport", "1"}, {"-rpcport", "1"}}},
        {{"--rpcport=1", "-rpcport=2"}, {{"--rpcport", "1"}, {"-rpcport", "2"}}},
        {{"-nolisten"}, {{"-nolisten", ""}, {"-listen", "0"}}},
        {{"-nolisten=0"}, {{"-nolisten", "0"}, {"-listen", "1"}}},
        {{"-nolisten", "-listen"}, {{"-nolisten", ""}, {"-listen", ""}}},
        {{"--nolisten"}, {{"--nolisten", ""}, {"-nolisten", ""}, {"-listen", "0"}}},
        {{"/NoUpnp"}, {{"-noupnp", ""}, {"-upnp", "0"}}},
    };
    for (const Case& c : cases) {
        std::string strArgs;
        for (const std::string& s : c.vArgs)
            strArgs += s + " ";
        // No reset is needed between cases, because each parse replaces what the last one stored.
        Parse(c.vArgs);
        EXPECT_EQ(mapOptionValues, c.expected) << strArgs;
    }
}

TEST_F(OptionsTest, CommandLineRefillsAndKeepsEveryValue) {
    Parse({"-addnode=x", "-addnode=y", "-connect"});
    EXPECT_EQ(mapOptionValues["-addnode"], "y");
    // The single-value map keeps the last value, while the multi-value map keeps them all in the
    // order given. An option without "=" counts as one empty value.
    EXPECT_EQ(mapOptionMultiValues, (MultiMap{{"-addnode", {"x", "y"}}, {"-connect", {""}}}));
    Parse({"-b"});
    EXPECT_EQ(mapOptionValues, (ValueMap{{"-b", ""}}));
    EXPECT_EQ(mapOptionMultiValues, (MultiMap{{"-b", {""}}}));
}

TEST_F(OptionsTest, WipedOptionLeavesNoValueBehind) {
    Parse({"-checkpointkey=00ff", "-checkpointkey=a1b2", "-port=1"});
    // Both maps must lose the option, including the earlier value 00ff that only the multi-value
    // map still holds. Wiping an option that was never given does nothing.
    WipeOptionValue("-checkpointkey");
    WipeOptionValue("-absent");
    EXPECT_EQ(mapOptionValues, (ValueMap{{"-port", "1"}}));
    EXPECT_EQ(mapOptionMultiValues, (MultiMap{{"-port", {"1"}}}));
}

TEST_F(OptionsTest, TypedReaders) {
    Parse({"-empty", "-zero=0", "-one=1", "-yes=yes", "-num=12abc", "-word=abc", "-neg= -5", "-plus=+3",
           "-big=9223372036854775807"});
    struct BoolCase {
        const char* pszName;
        bool fDefault, fExpected;
    };
    // An option with no value counts as true. Otherwise the text is read as a number and tested
    // against zero, so "yes" reads as 0 and is false, while "12abc" reads as 12 and is true. The
    // missing option is asked for twice to show that the default comes back either way.
    for (const BoolCase& c : {BoolCase{"-empty", false, true},
                              {"-zero", true, false},
                              {"-one", false, true},
                              {"-yes", true, false},
                              {"-num", false, true},
                              {"-missing", true, true},
                              {"-missing", false, false}})
        EXPECT_EQ(GetBoolOption(c.pszName, c.fDefault), c.fExpected) << c.pszName;

    struct IntCase {
        const char* pszName;
        int64_t nExpected;
    };
    // The default 77 is for missing options only: a value without digits, or an empty one, gives
    // 0. Leading spaces and a sign are accepted, and digits are read up to the first other
    // character.
    for (const IntCase& c : {IntCase{"-num", 12},
                             {"-word", 0},
                             {"-empty", 0},
                             {"-neg", -5},
                             {"-plus", 3},
                             {"-big", INT64_MAX},
                             {"-missing", 77}})
        EXPECT_EQ(GetOptionInt64(c.pszName, 77), c.nExpected) << c.pszName;

    EXPECT_EQ(GetOptionString("-word", "d"), "abc");
    EXPECT_EQ(GetOptionString("-missing", "d"), "d");
}

TEST_F(OptionsTest, SetIfUnsetKeepsGivenValues) {
    Parse({"-listen=0"});
    // The return value tells whether the option was set by this call. One the user gave keeps its
    // value, even when that value is 0.
    EXPECT_FALSE(SetBoolOptionIfUnset("-listen", true));
    EXPECT_EQ(mapOptionValues["-listen"], "0");
    EXPECT_TRUE(SetBoolOptionIfUnset("-discover", false));
    EXPECT_TRUE(SetOptionIfUnset("-port", "12345"));
    EXPECT_FALSE(SetOptionIfUnset("-port", "1"));
    EXPECT_EQ(mapOptionValues["-discover"], "0");
    EXPECT_EQ(mapOptionValues["-port"], "12345");
    // A value filled in by the program goes to the single-value map only, so the multi-value map
    // still shows just what the user gave.
    EXPECT_EQ(mapOptionMultiValues.count("-port"), 0u);
}

TEST_F(OptionsTest, DefaultDataDirectoryAndTestnet) {
    EXPECT_EQ(GetDataDirectory(false), DefaultBase());
    EXPECT_EQ(GetDataDirectory(true), DefaultBase());
    // Asking for the directory also creates it, along with its missing parents.
    EXPECT_TRUE(fs::is_directory(DefaultBase()));

    // An empty value turns the option on, as a bare "-testnet" would. The cache is cleared because
    // the lines above have already stored the base path for both arguments.
    mapOptionValues["-testnet"] = "";
    ClearDataDirectoryCache();
    EXPECT_EQ(GetDataDirectory(true), DefaultBase() / "testnet");
    EXPECT_TRUE(fs::is_directory(DefaultBase() / "testnet"));
    EXPECT_EQ(GetDataDirectory(false), DefaultBase());
    // The configuration file stays in the base directory, the pid file follows the network.
    EXPECT_EQ(GetConfigFilePath(), DefaultBase() / "quorvelle.conf");
    EXPECT_EQ(GetPidFilePath(), DefaultBase() / "testnet" / "quorvelled.pid");

    // Cached: a later option change does not move the directory until the cache is cleared.
    mapOptionValues.erase("-testnet");
    EXPECT_EQ(GetDataDirectory(true), DefaultBase() / "testnet");
}

TEST_F(OptionsTest, UserDataFolderFromEnvironment) {
    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    const ScopedEnv home("HOME", (pathTemp / "home").string());
    const ScopedEnv relative("XDG_DATA_HOME", std::string("relative/share"));
    EXPECT_EQ(GetDefaultDataDirectory(), pathTemp / "home" / ".local" / "share" / "Quorvelle");
    EXPECT_TRUE(fs::is_directory(pathTemp / "home" / ".local" / "share"));
    // A second object over the same variable: on leaving, it puts the relative path back first,
    // and then the object above restores the fixture's value.
    const ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(GetSpecialFolder(SPECIAL_FOLDER_APPDATA, false), pathTemp / "home" / ".local" / "share");
}

TEST_F(OptionsTest, ExplicitDataDirectory) {
    // A missing directory gives an empty path and is not cached.
    mapOptionValues["-datadir"] = (pathTemp / "mine").string();
    // The next lookup succeeds without clearing the cache, which it could not do if this empty
    // result had been kept.
    EXPECT_TRUE(GetDataDirectory(false).empty());
    fs::create_directory(pathTemp / "mine");
    EXPECT_EQ(GetDataDirectory(false), pathTemp / "mine");
    // An explicit directory must not cause the default one to be created as a side effect.
    EXPECT_FALSE(fs::exists(DefaultBase()));

    // A relative one is taken against the current directory.
    Reset();
    // The current directory belongs to the whole process, so it is put back before the checks.
    const fs::path pathOld = fs::current_path();
    fs::current_path(pathTemp);
    mapOptionValues["-datadir"] = "mine";
    const fs::path pathGot = GetDataDirectory(false);
    fs::current_path(pathOld);
    EXPECT_TRUE(pathGot.is_absolute());
    // Compares the directories themselves and not their text, since the temporary path may run
    // through a symbolic link.
    EXPECT_TRUE(fs::equivalent(pathGot, pathTemp / "mine"));

    // A file is not a directory.
    Reset();
    WriteFile(pathTemp / "file", "x");
    mapOptionValues["-datadir"] = (pathTemp / "file").string();
    EXPECT_TRUE(GetDataDirectory(true).empty());
}

TEST_F(OptionsTest, UnusableDataDirectoryIsAClearError) {
    // A file where the test-network folder belongs.
    WriteFile(pathTemp / "testnet", "x");
    mapOptionValues["-datadir"] = pathTemp.string();
    mapOptionValues["-testnet"] = "1";
    // The base directory is still usable; only the network folder inside it is blocked by the
    // file.
    EXPECT_EQ(GetDataDirectory(false), pathTemp);
    try {
        GetDataDirectory(true);
        // Reached only if the call above returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((pathTemp / "testnet").string()), std::string::npos) << e.what();
    }

    if (geteuid() == 0) return; // permissions do not bind root
    Reset();
    fs::create_directory(pathTemp / "locked");
    // Read and search permission without write: the folder exists but cannot be used. That is an
    // error, unlike a missing folder, which gives an empty path.
    fs::permissions(pathTemp / "locked", fs::owner_read | fs::owner_exe);
    mapOptionValues["-datadir"] = (pathTemp / "locked").string();
    EXPECT_THROW(GetDataDirectory(false), std::runtime_error);
}

TEST_F(OptionsTest, ConfigFilePath) {
    // Absolute paths are taken as they are. Relative ones are joined to the data directory, not to
    // the current directory.
    mapOptionValues["-conf"] = "/etc/quorvelle/other.conf";
    EXPECT_EQ(GetConfigFilePath(), fs::path("/etc/quorvelle/other.conf"));
    mapOptionValues["-conf"] = "other.conf";
    EXPECT_EQ(GetConfigFilePath(), DefaultBase() / "other.conf");
    mapOptionValues["-pid"] = "/run/q.pid";
    EXPECT_EQ(GetPidFilePath(), fs::path("/run/q.pid"));
}

TEST_F(OptionsTest, ConfigFileRules) {
    Parse({"-addnode=x", "-addnode=y", "-rpcport=2"});
    // Asking for the directory creates it, so the file has somewhere to go.
    WriteFile(GetDataDirectory(false) / "quorvelle.conf", "# a comment line\n"
                                                          "\n"
                                                          "Server=1\n"
                                                          "addnode=z\n"
                                                          "rpcport=9\n"
                                                          "  timeout = 100   # trailing comment\n"
                                                          "timeout=200\n"
                                                          "nolisten=1\n"
                                                          "noupnp=0\n"
                                                          "[rpc]\n"
                                                          "user=me\n");
    ReadConfigFileOptions(mapOptionValues, mapOptionMultiValues);
    // Names and values are trimmed and comments cut off, so the timeout line gives just 100. A
    // name under "[rpc]" gets the section and a dot in front. "-no" names set their opposite as on
    // the command line.
    EXPECT_EQ(mapOptionValues, (ValueMap{{"-Server", "1"}, // not lower-cased
                                         {"-addnode", "y"},
                                         {"-rpcport", "2"},   // the command line wins
                                         {"-timeout", "100"}, // the first line wins
                                         {"-nolisten", "1"},
                                         {"-listen", "0"},
                                         {"-noupnp", "0"},
                                         {"-upnp", "1"},
                                         {"-rpc.user", "me"}}));
    // Lines from the file are added after the command-line values, even where the single-value map
    // ignores them.
    EXPECT_EQ(mapOptionMultiValues["-addnode"], (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(mapOptionMultiValues["-rpcport"], (std::vector<std::string>{"2", "9"}));
    EXPECT_EQ(mapOptionMultiValues["-timeout"], (std::vector<std::string>{"100", "200"}));
    // The derived "-listen" was never written by the user, so it stays out of the multi-value map.
    EXPECT_EQ(mapOptionMultiValues.count("-listen"), 0u);
}

TEST_F(OptionsTest, ConfigFileMovesDataDirectory) {
    // "-testnet" from the file moves the network directory, though the base was already cached.
    WriteFile(GetDataDirectory(false) / "quorvelle.conf", "testnet=1\n");
    EXPECT_EQ(GetDataDirectory(true), DefaultBase());
    ReadConfigFileOptions(mapOptionValues, mapOptionMultiValues);
    // The test does not clear the cache itself, so reading the file has to do it. Otherwise the
    // base path stored by the earlier call would come back.
    EXPECT_EQ(GetDataDirectory(true), DefaultBase() / "testnet");
}

TEST_F(OptionsTest, MissingConfigFileIsNormal) {
    Parse({"-a=1"});
    // No file was written, so this must neither throw nor change the options already parsed.
    EXPECT_NO_THROW(ReadConfigFileOptions(mapOptionValues, mapOptionMultiValues));
    EXPECT_EQ(mapOptionValues, (ValueMap{{"-a", "1"}}));
}

TEST_F(OptionsTest, ConfigFileErrorNamesFileAndLine) {
    struct Case {
        const char* pszText;
        const char* pszLine;
    };
    for (const Case& c : {Case{"a=1\n# note\nnot an option\nb=2\n", "line 3"},
                          {"[s]\nx=1\n  bad  ", "line 3"},
                          {"oops\n", "line 1"}}) {
        Reset();
        const fs::path path = GetDataDirectory(false) / "quorvelle.conf";
        WriteFile(path, c.pszText);
        try {
            ReadConfigFileOptions(mapOptionValues, mapOptionMultiValues);
            ADD_FAILURE() << "no error for " << c.pszText;
        } catch (const std::runtime_error& e) {
            const std::string strWhat = e.what();
            EXPECT_NE(strWhat.find(path.string()), std::string::npos) << strWhat;
            EXPECT_NE(strWhat.find(c.pszLine), std::string::npos) << strWhat;
        }
        // In the first case "a=1" is a good line before the bad one, yet it must not be stored: a
        // file with an error adds nothing.
        EXPECT_TRUE(mapOptionValues.empty()); // nothing half-read
    }
}
