// Shared by the socket-thread tests: the list of live nodes as a test sees
// and fills it.
#pragma once

#include "net/peer.h"

#include <cstddef>
#include <memory>

namespace peertest {

inline size_t NodeCount() {
    LOCK(cs_vNodes);
    return vNodes.size();
}

// Lists a node made by the test, with the list's reference, before the
// socket thread sees it.
inline CPeerNode* AddNode(std::unique_ptr<CPeerNode> pnode) {
    pnode->AddRef();
    LOCK(cs_vNodes);
    vNodes.push_back(pnode.get());
    return pnode.release();
}

} // namespace peertest
