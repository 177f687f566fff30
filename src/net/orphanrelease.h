// The orphan transactions a newly accepted transaction releases. They are
// tried against the memory pool in batches of ORPHAN_RELEASE_BATCH, each
// under its own hold of cs_main, so that one parent with thousands of
// waiting orphans (and orphans of those) cannot keep the node from serving
// its peers: the "tx" handler runs the first batch, the message-handler
// thread one more after each pass over the peers.
//
// The order is the walk a parent's arrival starts: the orphans spending the
// parent in id order, then those spending each orphan that got in, in the
// order they got in. An orphan that gets in is relayed; one refused for
// any reason but missing inputs is dropped; one still missing inputs waits.
#pragma once

#include "core/uint256.h"

#include <cstddef>

// Orphans tried per batch; a costly orphan takes milliseconds to check.
constexpr size_t ORPHAN_RELEASE_BATCH = 10;

// Queues the orphans waiting for hashParent, a transaction that just entered
// the memory pool, and drops hashParent itself from the orphans.
void QueueOrphanRelease(const uint256& hashParent);

// Tries up to ORPHAN_RELEASE_BATCH queued orphans with cs_main held; true
// when more are queued.
bool ProcessOrphanReleaseBatch();

// Forgets every queued release.
void ClearOrphanRelease();
