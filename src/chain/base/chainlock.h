// cs_main: the lock that serializes the chain state (block index, tip, coin
// views, block acceptance) and every peer-message handler. It comes first in
// the node's lock order; every other chain or network lock is taken inside it.
#pragma once

#include "core/sync.h"

extern CRecursiveMutex cs_main;
