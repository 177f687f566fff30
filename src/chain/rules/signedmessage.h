// Signed messages: the text hashed ahead of every message that is signed
// with an address key or checked against one, and the hash itself. The RPC
// commands and the GUI's signing pages share both.
#pragma once

#include "core/uint256.h"

#include <string>

// "Quorvelle Signed Message:\n" (26 bytes); the same text as strMessageMagic.
extern const std::string& strSignedMessagePrefix;

// The double SHA-256 of the prefix and the message, each serialized as a
// string (compact-size length, then the bytes as given).
uint256 SignedMessageHash(const std::string& strMessage);
