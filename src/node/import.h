// The block import thread: rebuilds the block index from the node's own
// block files when a reindex was asked for, then imports "bootstrap.dat" from
// the data directory and every "-loadblock" file, through the same processing
// as blocks from peers.
#pragma once

#include <boost/filesystem/path.hpp>

#include <vector>

// Sets fImporting for its life; imports never nest (asserted).
class ImportingScope {
public:
    ImportingScope();
    ~ImportingScope();
    ImportingScope(const ImportingScope&) = delete;
    ImportingScope& operator=(const ImportingScope&) = delete;
};

// Runs once in the node's thread group; the list is its own copy.
void ImportBlocksThread(std::vector<boost::filesystem::path> vImportFiles);
