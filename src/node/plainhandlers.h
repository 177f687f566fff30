// The plain front end for running the node without a GUI: answers to the
// hub's message-box, fee-question and init-message signals as lines on the
// debug log and standard error.
#pragma once

#include <cstdint>
#include <string>

// Connects, in this order, PlainMessageBox, PlainConfirmFee and
// PlainInitMessage to the hub.
void ConnectPlainHandlers();

// Logs and prints "<caption>: <message>"; the caption is "Warning", "Error" or
// "Information" for those exact styles, else the one passed. Answers false,
// so a question (such as rebuilding the block database) gets "no".
bool PlainMessageBox(const std::string& strMessage, const std::string& strCaption, unsigned int nStyle);
// Approves every fee.
bool PlainConfirmFee(int64_t nFeeRequired);
// Logs "init message: <text>".
void PlainInitMessage(const std::string& strMessage);
