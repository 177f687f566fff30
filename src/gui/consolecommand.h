// How the RPC console reads a command line: its words, split like a shell
// line, and the echo of lines that carry secrets.
#pragma once

#include <string>
#include <vector>

// Splits the line into words: blanks, tabs and newlines separate words;
// single quotes keep everything up to the next single quote; double quotes
// do the same, except that a backslash before a double quote or a backslash
// gives that character alone; outside quotes a backslash takes the next byte
// as it is. False for an open quote or a trailing backslash outside quotes;
// args then holds the words read so far, the unfinished one last.
bool splitConsoleCommand(std::vector<std::string>& args, const std::string& strCommand);

// Whether the line names a command whose arguments are passphrases or private
// keys ("encryptwallet", "walletpassphrase", "walletpassphrasechange",
// "importprivkey", "signrawtransaction"; the name in any case, as the user
// may mistype it). Also true for such a line that does not split.
bool isSecretConsoleCommand(const std::string& strCommand);

// The line as the console shows it: a secret line as its command's name
// followed by one mask for all its arguments, any other line unchanged.
std::string consoleEchoText(const std::string& strCommand);
