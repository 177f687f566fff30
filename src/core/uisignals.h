// The UI signal hub: the one way the core reaches a front end. The core emits
// these signals to show a message or a question, approve a fee, report
// start-up progress, translate a text or refresh the front end's view; the
// GUI or the headless front end connects the handlers.
//
// Handlers run on the emitting thread, in the order they were connected; a
// handler that must reach another thread queues the call itself. Connecting
// and disconnecting are safe against concurrent emission.
#pragma once

#include "core/uint256.h"

#include <boost/signals2/last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// What happened to an item a front end lists (alerts, wallet transactions).
enum ChangeType {
    CT_NEW = 0,
    CT_UPDATED = 1,
    CT_DELETED = 2,
};

// Style bits of ShowMessageBox. Without an icon bit the information icon
// shows. The button bits are the toolkit's standard button values.
enum MessageBoxStyle : unsigned int {
    MSG_ICON_WARNING = 0x1,
    MSG_ICON_ERROR = 0x2,
    MSG_BUTTON_OK = 0x400,
    MSG_BUTTON_ABORT = 0x40000,
    MSG_BUTTON_MASK = 0x7fd4400,
    MSG_MODAL = 0x10000000, // the emitting thread waits for the answer

    MSG_WARNING = MSG_MODAL | MSG_BUTTON_OK | MSG_ICON_WARNING,                   // 0x10000401
    MSG_ERROR = MSG_MODAL | MSG_BUTTON_OK | MSG_ICON_ERROR,                       // 0x10000402
    MSG_QUESTION = MSG_MODAL | MSG_BUTTON_ABORT | MSG_BUTTON_OK | MSG_ICON_ERROR, // 0x10040402; true for OK
};

class CUISignalHub {
public:
    // The last handler's answer decides. Emitting with no handler connected
    // raises boost::signals2::no_slots_error: a front end connects both before
    // the node starts.
    boost::signals2::signal<bool(const std::string& strMessage, const std::string& strCaption,
                                 unsigned int nStyle),
                            boost::signals2::last_value<bool>>
        ShowMessageBox;
    boost::signals2::signal<bool(int64_t nFeeRequired), boost::signals2::last_value<bool>> ConfirmFee;

    // Kept for the front ends' sake; the core never emits it.
    boost::signals2::signal<void(const std::string& strURI)> OpenPaymentURI;
    boost::signals2::signal<void(const std::string& strMessage)> ShowInitMessage;

    // The last handler's string, or an empty optional without a handler. Use
    // TranslateText rather than emitting this directly.
    boost::signals2::signal<std::string(const char* pszMessage)> LookupTranslation;

    boost::signals2::signal<void()> BlockCountChanged;
    boost::signals2::signal<void(int nNewNumConnections)> ConnectionCountChanged;
    boost::signals2::signal<void(const uint256& hashAlert, ChangeType nStatus)> NotifyAlertChanged;
};

extern CUISignalHub uiSignalHub;

// A text for the front end to translate. Only Translatable() makes one, from a
// string literal, so that every text the core has translated is a literal
// inside TranslateText(...) or Translatable(...): tools/coretexts.py collects
// them from the sources for the GUI's translators. A text that reaches
// TranslateText through a table or a variable is marked where it is written.
class CTranslatableText {
public:
    const char* c_str() const { return pszText; }

private:
    constexpr explicit CTranslatableText(const char* pszTextIn) : pszText(pszTextIn) {}
    template <std::size_t N> friend constexpr CTranslatableText Translatable(const char (&pszText)[N]);

    const char* pszText;
};

template <std::size_t N> constexpr CTranslatableText Translatable(const char (&pszText)[N]) {
    return CTranslatableText(pszText);
}

// The front end's translation of the text, or the text itself when no
// handler answers. Every user-visible text of the core passes through here;
// log lines do not.
std::string TranslateText(CTranslatableText text);
template <std::size_t N> std::string TranslateText(const char (&pszMessage)[N]) {
    return TranslateText(Translatable(pszMessage));
}
