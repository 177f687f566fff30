// The GUI's handlers of the UI signal hub: the core's messages and fee
// questions go to the main window (blocking when the core must wait for the
// answer), translations come from the installed translators. Connected by
// the entry point before the node starts; they stay connected to the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

class DastrelGUI;

// The main window the handlers reach; null before it exists and from the end
// of the event loop on. Read from any thread.
extern std::atomic<DastrelGUI*> activeMainWindow;

// Without a main window: the caption and message go to the log and standard
// error, and the answer is false. A modal style waits for the user's answer
// (true for OK); otherwise the message is queued and the answer is false.
bool GuiMessageBox(const std::string& strMessage, const std::string& strCaption, unsigned int nStyle);
// True without asking for a fee below the base fee or not above the user's
// chosen fee; false without a main window; otherwise the user's answer.
bool GuiAskFee(int64_t nFeeRequired);
// The text translated in the context "dastrel-core", as UTF-8.
std::string GuiTranslate(const char* pszText);

// Connects the four handlers (message box, fee, init message, translation)
// to the hub, in that order.
void ConnectGuiHandlers();

// Logs the exception (null: of unknown type), shows the fatal-error box and
// ends the process with exit code 1.
[[noreturn]] void HandleRunawayException(const std::exception* pex);
