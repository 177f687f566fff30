/*
 * Splits a console line with a state machine that reads one byte at a time, and uses the resulting
 * words to decide what may be echoed. Both isSecretConsoleCommand and consoleEchoText rely on
 * splitConsoleCommand filling args even when it returns false, so a badly quoted line is still
 * recognised by its first word.
 */
#include "gui/consolecommand.h"

#include <boost/algorithm/string/predicate.hpp>

#include <array>

namespace {

// Commands whose arguments the console never shows nor keeps: passphrases,
// and for signrawtransaction its list of private keys.
constexpr std::array<const char*, 5> secretCommands = {
    "encryptwallet", "walletpassphrase", "walletpassphrasechange", "importprivkey", "signrawtransaction",
};

// What the echo shows in place of the arguments: neither their text nor
// their number or length.
constexpr const char* secretMask = "********";

} // namespace

bool splitConsoleCommand(std::vector<std::string>& args, const std::string& strCommand) {
    enum State { EatingSpaces, Argument, SingleQuoted, DoubleQuoted, EscapeOuter, EscapeDoubleQuoted };
    State state = EatingSpaces;
    std::string cur;
    args.clear();
    for (const char ch : strCommand) {
        switch (state) {
        case EatingSpaces:
        case Argument:
            switch (ch) {
            case '"':
                state = DoubleQuoted;
                break;
            case '\'':
                state = SingleQuoted;
                break;
            case '\\':
                state = EscapeOuter;
                break;
            case ' ':
            case '\n':
            case '\t':
                // A run of blanks ends at most one word, so it adds no empty ones. Quotes do not
                // end a word: a"b c"d gives the single word ab cd, and a bare pair of quotes gives
                // an empty word.
                if (state == Argument) {
                    args.push_back(cur);
                    cur.clear();
                }
                state = EatingSpaces;
                break;
            default:
                cur += ch;
                state = Argument;
            }
            break;
        case SingleQuoted:
            if (ch == '\'')
                state = Argument;
            else
                cur += ch;
            break;
        case DoubleQuoted:
            if (ch == '"')
                state = Argument;
            else if (ch == '\\')
                state = EscapeDoubleQuoted;
            else
                cur += ch;
            break;
        case EscapeOuter:
            cur += ch;
            state = Argument;
            break;
        case EscapeDoubleQuoted:
            // Before any other character the backslash is kept, so \n inside double quotes stays
            // two characters.
            if (ch != '"' && ch != '\\') cur += '\\';
            cur += ch;
            state = DoubleQuoted;
            break;
        }
    }
    if (state == EatingSpaces) return true;
    args.push_back(cur);
    return state == Argument;
}

bool isSecretConsoleCommand(const std::string& strCommand) {
    std::vector<std::string> words;
    // An open quote must not hide the command's name, so the result of the split is not consulted.
    splitConsoleCommand(words, strCommand);
    if (words.empty()) return false;
    for (const char* pszName : secretCommands)
        if (boost::algorithm::iequals(words[0], pszName)) return true;
    return false;
}

std::string consoleEchoText(const std::string& strCommand) {
    std::vector<std::string> words;
    const bool fSplit = splitConsoleCommand(words, strCommand);
    // Past this test words has at least one entry, since a line without words does not count as
    // secret.
    if (!isSecretConsoleCommand(strCommand)) return strCommand;
    // An unfinished line may still hold a secret after the name.
    if (words.size() > 1 || !fSplit) return words[0] + " " + secretMask;
    return words[0];
}
