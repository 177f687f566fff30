/*
 * Fills the option maps from the command line and then from the configuration file, and derives
 * file locations from them. ParseCommandLine must come first: it clears the maps, and its "-conf"
 * and "-datadir" decide which file ReadConfigFileOptions opens. Finding that file may cache a data
 * directory, so the cache is dropped before the file's options are added and later calls compute
 * the paths anew. The typed getters parse the stored text on each call, while GetDataDirectory
 * keeps a successful result until ClearDataDirectoryCache.
 */
#include "core/util/options.h"

#include "core/util/logging.h"
#include "platform/files.h"

#include <openssl/crypto.h>

#include <boost/filesystem/operations.hpp>
#include <boost/program_options/detail/config_file.hpp>
#include <boost/program_options/errors.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = boost::filesystem;

std::map<std::string, std::string> mapOptionValues;
std::map<std::string, std::vector<std::string>> mapOptionMultiValues;

namespace {

using OptionMap = std::map<std::string, std::string>;

// A bare option such as "-server" is stored with an empty value and counts as true. Other text
// goes through strtoll, so "0" and "yes" are both false and "2" is true.
bool ReadBool(const OptionMap& mapValues, const std::string& strName, bool fDefault) {
    const auto it = mapValues.find(strName);
    if (it == mapValues.end()) return fDefault;
    if (it->second.empty()) return true;
    return std::strtoll(it->second.c_str(), nullptr, 10) != 0;
}

// Turns "-nolisten" into "-listen" = "0", and "-nolisten=0" into "-listen" = "1". A "-no" name
// that is not in the map reads as false and so also yields "1".
void ApplyNegatedOptionTo(OptionMap& mapValues, const std::string& strName) {
    if (strName.compare(0, 3, "-no") != 0) return;
    const std::string strPositive = "-" + strName.substr(3);
    if (mapValues.count(strPositive)) return; // an explicit positive option wins
    mapValues[strPositive] = ReadBool(mapValues, strName, false) ? "0" : "1";
}

std::string ToLowerAscii(std::string str) {
    for (char& c : str)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return str;
}

// 1-based number of the line that ends at (or contains) byte offset nPos.
int LineNumberAt(const std::string& strText, size_t nPos) {
    nPos = std::min(nPos, strText.size());
    int nLine = static_cast<int>(std::count(strText.begin(), strText.begin() + nPos, '\n'));
    if (nPos > 0 && strText[nPos - 1] != '\n') ++nLine;
    return std::max(nLine, 1);
}

// Data-directory cache: [0] base, [1] network-specific. A reader that sees
// the flag set sees the complete path, so readers take no lock.
std::recursive_mutex mutexDataDir;
// Written only under mutexDataDir while the matching flag is false. Once the flag is true the path
// must not change, since readers copy it without the lock.
fs::path pathCachedDataDir[2];
std::atomic<bool> fCachedDataDir[2] = {{false}, {false}};

} // namespace

void ParseCommandLine(int argc, const char* const argv[]) {
    mapOptionValues.clear();
    mapOptionMultiValues.clear();
    for (int i = 1; i < argc; i++) {
        const std::string strArg = argv[i] ? argv[i] : "";
        const std::string::size_type nEquals = strArg.find('=');
        // Only the name is lower-cased; the value keeps its case. Without "=" the position is
        // npos, so substr takes the whole argument.
        std::string strName = ToLowerAscii(strArg.substr(0, nEquals));
        const std::string strValue = nEquals == std::string::npos ? "" : strArg.substr(nEquals + 1);
        if (!strName.empty() && strName[0] == '/') strName[0] = '-';
        if (strName.empty() || strName[0] != '-') break;
        // A repeated option keeps its last value here and every value in the multi map: "-x=1
        // -x=2" stores "2" and {"1", "2"}.
        mapOptionValues[strName] = strValue;
        mapOptionMultiValues[strName].push_back(strValue);
    }
    // Both rules only add missing names, and the single-dash form of a "--"
    // name gets its "-no" rule at once, so one pass in name order suffices.
    for (auto it = mapOptionValues.begin(); it != mapOptionValues.end(); ++it) {
        std::string strName = it->first;
        if (strName.compare(0, 2, "--") == 0) {
            strName = strName.substr(1);
            if (!mapOptionValues.count(strName)) mapOptionValues[strName] = it->second;
        }
        ApplyNegatedOptionTo(mapOptionValues, strName);
    }
}

void ReadConfigFileOptions(std::map<std::string, std::string>& mapValues,
                           std::map<std::string, std::vector<std::string>>& mapMultiValues) {
    const fs::path pathConfig = GetConfigFilePath();
    std::ifstream file(pathConfig.string(), std::ios::binary);
    if (!file.is_open()) return; // no configuration file is normal

    // Directories are computed again with the file's options ("-testnet", "-datadir").
    ClearDataDirectoryCache();

    const std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream stream(strText);
    // Parse the whole file before changing the maps, so a bad line leaves them as they were.
    std::vector<std::pair<std::string, std::string>> vEntries;
    try {
        // With no registered names and the last argument true, the iterator accepts any option
        // name. Names keep the file's spelling, whereas those of the command line are lower-cased.
        const std::set<std::string> setAnyName;
        boost::program_options::detail::config_file_iterator it(stream, setAnyName, true), end;
        for (; it != end; ++it)
            vEntries.emplace_back("-" + it->string_key, it->value.empty() ? std::string() : it->value[0]);
    } catch (const boost::program_options::error&) {
        // The parser has just read the offending line, so the stream position
        // stands at its end. Its own message quotes the line, which may hold a
        // password or key, so only the line's number is given.
        const std::streamoff nPos = stream.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
        // A failed seek returns -1 and is taken as the end of the text.
        const size_t nOffset = nPos < 0 ? strText.size() : static_cast<size_t>(nPos);
        throw std::runtime_error("Error reading configuration file " + pathConfig.string() + ", line " +
                                 std::to_string(LineNumberAt(strText, nOffset)) +
                                 ": not an option line (name=value) or section header");
    }
    for (const auto& [strName, strValue] : vEntries) {
        // The first value stands, so one already in the map beats the file, and an earlier line
        // beats a later one. The multi map below still receives every value.
        if (!mapValues.count(strName)) {
            mapValues[strName] = strValue;
            ApplyNegatedOptionTo(mapValues, strName);
        }
        mapMultiValues[strName].push_back(strValue);
    }
}

std::string GetOptionString(const std::string& strName, const std::string& strDefault) {
    const auto it = mapOptionValues.find(strName);
    return it == mapOptionValues.end() ? strDefault : it->second;
}

int64_t GetOptionInt64(const std::string& strName, int64_t nDefault) {
    const auto it = mapOptionValues.find(strName);
    if (it == mapOptionValues.end()) return nDefault;
    // An empty value gives 0 rather than nDefault, and a number beyond the int64_t range is held
    // at the nearest limit.
    return std::strtoll(it->second.c_str(), nullptr, 10);
}

bool GetBoolOption(const std::string& strName, bool fDefault) {
    return ReadBool(mapOptionValues, strName, fDefault);
}

// An existing entry is left alone, even one with an empty value. mapOptionMultiValues does not
// receive the derived value.
bool SetOptionIfUnset(const std::string& strName, const std::string& strValue) {
    return mapOptionValues.emplace(strName, strValue).second;
}

bool SetBoolOptionIfUnset(const std::string& strName, bool fValue) {
    return SetOptionIfUnset(strName, fValue ? "1" : "0");
}

void ApplyNegatedOption(const std::string& strName) {
    ApplyNegatedOptionTo(mapOptionValues, strName);
}

fs::path GetSpecialFolder(SpecialFolder nFolder, bool fCreate) {
    std::string strPath;
    switch (nFolder) {
    case SPECIAL_FOLDER_APPDATA:
        strPath = platform::GetUserDataFolder(fCreate);
        break;
    }
    if (strPath.empty()) {
        DebugLogPrintf("SHGetSpecialFolderPathA() failed, could not obtain requested path.\n");
        return {};
    }
    return fs::path(strPath);
}

fs::path GetDefaultDataDirectory() {
    const fs::path pathFolder = GetSpecialFolder(SPECIAL_FOLDER_APPDATA, true);
    // Without a user folder, "Quorvelle" alone would land in the current directory.
    if (pathFolder.empty()) return {};
    return pathFolder / "Quorvelle";
}

// Checks the flag once without the lock and again under it, since another thread may have filled
// the slot while this one waited. Empty results and exceptions leave the flag unset, so the next
// call tries again.
fs::path GetDataDirectory(bool fNetSpecific) {
    const int i = fNetSpecific ? 1 : 0;
    if (fCachedDataDir[i].load(std::memory_order_acquire)) return pathCachedDataDir[i];

    std::lock_guard<std::recursive_mutex> lock(mutexDataDir);
    if (fCachedDataDir[i].load(std::memory_order_acquire)) return pathCachedDataDir[i];

    fs::path path;
    if (mapOptionValues.count("-datadir")) {
        boost::system::error_code ec;
        const fs::path pathCurrent = fs::current_path(ec);
        // A relative "-datadir" is made absolute here, so a later change of the working directory
        // does not move the cached path.
        if (!ec) path = fs::absolute(fs::path(GetOptionString("-datadir", "")), pathCurrent);
        if (ec || !fs::is_directory(path, ec)) {
            pathCachedDataDir[i].clear();
            return pathCachedDataDir[i];
        }
    } else {
        path = GetDefaultDataDirectory();
        if (path.empty()) return path;
    }
    // Appended after the existence check, so a "-datadir" must exist already while its "testnet"
    // folder may be created below.
    if (fNetSpecific && GetBoolOption("-testnet", false)) path /= "testnet";

    boost::system::error_code ec;
    fs::create_directories(path, ec);
    if (ec) throw std::runtime_error("Cannot create data directory " + path.string() + ": " + ec.message());
    if (!platform::IsUsableDirectory(path.string()))
        throw std::runtime_error("Cannot use data directory " + path.string() +
                                 ": it must be readable and writable");

    pathCachedDataDir[i] = path;
    // The path must be complete before this release store, which pairs with the acquire load of
    // the unlocked check.
    fCachedDataDir[i].store(true, std::memory_order_release);
    return path;
}

// Resets only the flags; the old paths stay until a later GetDataDirectory call overwrites them.
void ClearDataDirectoryCache() {
    std::lock_guard<std::recursive_mutex> lock(mutexDataDir);
    fCachedDataDir[0].store(false);
    fCachedDataDir[1].store(false);
}

// A relative name goes into the base directory, which does not depend on "-testnet", an option the
// file itself may set.
fs::path GetConfigFilePath() {
    fs::path path(GetOptionString("-conf", "quorvelle.conf"));
    // Linux paths have no drive, so an absolute path is complete.
    if (!path.is_absolute()) path = GetDataDirectory(false) / path;
    return path;
}

// For a relative name, the network-specific directory gives a main and a "-testnet" process
// separate files even when they share a "-datadir".
fs::path GetPidFilePath() {
    fs::path path(GetOptionString("-pid", "quorvelled.pid"));
    if (!path.is_absolute()) path = GetDataDirectory(true) / path;
    return path;
}

void WipeOptionValue(const std::string& strName) {
    const auto Wipe = [](std::string& str) {
        // A compiler may drop a plain memset on memory that is freed right afterwards;
        // OPENSSL_cleanse is not dropped. It has to run before the erase.
        if (!str.empty()) OPENSSL_cleanse(&str[0], str.size());
    };
    const auto it = mapOptionValues.find(strName);
    if (it != mapOptionValues.end()) {
        Wipe(it->second);
        mapOptionValues.erase(it);
    }
    const auto itMulti = mapOptionMultiValues.find(strName);
    if (itMulti != mapOptionMultiValues.end()) {
        for (std::string& str : itMulti->second)
            Wipe(str);
        mapOptionMultiValues.erase(itMulti);
    }
}
