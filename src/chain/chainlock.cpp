/*
 * Defines the recursive lock under which blocks are assembled and connected.
 */
#include "chain/chainlock.h"

CRecursiveMutex cs_main;
