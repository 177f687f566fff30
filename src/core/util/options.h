// Options from the command line and the configuration file "quorvelle.conf",
// typed readers for them, and the paths of the node's files (data directory,
// configuration file, process-id file).
//
// The option maps are written only before the worker threads start (command
// line, configuration file, start-up derivations) and read without locking
// afterwards.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One value per option name; names keep their leading dash ("-server").
extern std::map<std::string, std::string> mapOptionValues;
// Every value given per name: command-line values in order, then the file's.
extern std::map<std::string, std::vector<std::string>> mapOptionMultiValues;

// Refills both maps from the command line. Parsing stops at the first argument
// that starts with neither "-" nor "/".
void ParseCommandLine(int argc, const char* const argv[]);

// Adds the options of the configuration file to the given maps; values already
// present win. A missing file is not an error. A line the parser rejects throws
// std::runtime_error naming the file and the line number.
void ReadConfigFileOptions(std::map<std::string, std::string>& mapValues,
                           std::map<std::string, std::vector<std::string>>& mapMultiValues);

std::string GetOptionString(const std::string& strName, const std::string& strDefault);
// Overwrites every stored value of an option with zeros and removes it, for
// options that carry a secret once it has been taken into safe keeping.
void WipeOptionValue(const std::string& strName);
// The value as a signed decimal (leading white space and sign accepted, reading
// stops at the first non-digit, no digits give 0), or the default when absent.
int64_t GetOptionInt64(const std::string& strName, int64_t nDefault);
// True when present with an empty value, else whether the value reads as a
// non-zero integer ("yes" is false); the default when absent.
bool GetBoolOption(const std::string& strName, bool fDefault);

// Store a derived option only when it is not set; true when stored.
bool SetOptionIfUnset(const std::string& strName, const std::string& strValue);
bool SetBoolOptionIfUnset(const std::string& strName, bool fValue);

// The "-no" rule: for a name "-noX", sets "-X" to "0" (or "1" when the "-no"
// option's value is false) unless "-X" is set itself.
void ApplyNegatedOption(const std::string& strName);

// The data directory: "-datadir" or the default, with "testnet" appended when
// fNetSpecific and "-testnet" are set; created when missing. Empty when
// "-datadir" is not an existing directory or no user data folder is known.
// Throws std::runtime_error when the directory cannot be created or used.
boost::filesystem::path GetDataDirectory(bool fNetSpecific = true);
// Forgets the cached data directories so the next call computes them again
// with the current options (after reading the configuration file, or when a
// test changes them). Only for start-up: a thread must not read the paths
// while they are being recomputed.
void ClearDataDirectoryCache();

enum SpecialFolder {
    SPECIAL_FOLDER_APPDATA, // the per-user application-data folder
};
// The path of a special folder, created when fCreate; empty (and logged) on failure.
boost::filesystem::path GetSpecialFolder(SpecialFolder nFolder, bool fCreate);
// The user's application-data folder (created when missing) with "Quorvelle"
// appended; empty when that folder cannot be found.
boost::filesystem::path GetDefaultDataDirectory();

// "-conf" (default "quorvelle.conf"), relative paths inside the base data directory.
boost::filesystem::path GetConfigFilePath();
// "-pid" (default "quorvelled.pid"), relative paths inside the network-specific
// data directory.
boost::filesystem::path GetPidFilePath();
