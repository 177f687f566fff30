// Importing blocks from a file of block records ("bootstrap.dat", a
// "-loadblock" file, or the node's own block files when reindexing).
//
// The file is scanned for records (message start, size, block); damage
// between or inside records is skipped byte by byte, so every intact record
// is found whatever surrounds it. Each block goes through ProcessBlock as if
// it came from no peer.
#pragma once

#include <cstdio>

class CDiskBlockPos;

// Owns and closes fileIn. With dbp the file is one of the node's own block
// files (dbp->nFile): blocks are taken where they lie instead of being
// written again, and the scan starts at the file's used size recorded in the
// block-tree database (what was indexed already). True when at least one
// block was processed successfully. Stops early only on a fatal processing
// result; a system error raises the fatal-error path and returns what was
// loaded. Takes cs_main for each block only.
bool LoadExternalBlockFile(std::FILE* fileIn, CDiskBlockPos* dbp = nullptr);
