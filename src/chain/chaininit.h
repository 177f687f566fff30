// Bringing the chain state up at start-up and looking at it:
//
//  - LoadBlockIndex: rebuilds the block index from the block-tree database
//    (chain work, candidates, stake-modifier checksums, current block file,
//    flags, the tip from the coin database), then checks the stored
//    checkpoint master key and loads the sync checkpoint;
//  - InitBlockIndex: on new databases, stores the transaction-index flag and
//    writes, indexes and checkpoints the active network's genesis block;
//  - VerifyDB: checks the newest blocks against the block files, the undo
//    files and the coin database, at levels 0 (read) to 4 (reconnect);
//    reports, never repairs;
//  - PrintBlockIndexTree: the whole block tree to the debug log.
//
// All of them run with cs_main held (taken here too; it is recursive). The
// databases (pblockTreeDB, pcoinsDBView, pcoinsChainTip) must exist.
#pragma once

// False (logged) when the stored index cannot be loaded, an entry fails its
// stake-modifier checkpoint, or the checkpoint database refuses the master
// key or holds no sync checkpoint. When reindexing only the checkpoint part
// runs. Database failures raise leveldb_error or std::runtime_error.
bool LoadBlockIndex();

// True at once when a genesis entry exists, or (after storing the flag) when
// reindexing; false (logged) when the genesis block cannot be stored or
// accepted.
bool InitBlockIndex();

// Checks the last nCheckDepth blocks (0 or less: all but the genesis block)
// at nCheckLevel (clamped to 0..4):
//   0 every block reads back; 1 and CheckBlock passes; 2 and its undo data
//   reads back; 3 and the blocks disconnect cleanly from the coin set (as far
//   as the coin-cache limit allows); 4 and they connect again.
// Works on a private cache over pcoinsChainTip, which it leaves as it was.
bool VerifyDB(int nCheckLevel, int nCheckDepth);

// Depth-first from the genesis entry, the main chain in the first column and
// side branches opening to the right; each line gives height, file, offset,
// time and transaction count, followed by what each registered wallet adds.
void PrintBlockIndexTree();
