/*
 * Defines the one lock object behind the header's extern declaration.
 */
#include "chain/base/chainlock.h"

// Recursive: the holding thread may lock again.
CRecursiveMutex cs_main;
