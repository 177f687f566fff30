// Estimates of the heap memory records take, for bounds that must hold in
// memory and not only in bytes on the wire: a transaction of 5000 bytes can
// take seven times that once its inputs, outputs and index entries are
// separate allocations.
//
// The figures follow the 64-bit GNU allocator: a block of n bytes takes n
// plus an 8-byte header, rounded up to 16 bytes, and at least 32 bytes; a
// node of a std::map, std::multimap, std::set or std::list adds its links
// to the element.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

class CTransaction;

namespace memusage {

// The heap a single allocation of nBytes takes; nothing for 0 bytes.
constexpr size_t MallocUsage(size_t nBytes) {
    return nBytes == 0 ? 0 : std::max<size_t>(32, (nBytes + 8 + 15) & ~static_cast<size_t>(15));
}

// One node of a red-black tree (colour and three links) holding an Element.
template <typename Element> constexpr size_t TreeNodeUsage() {
    return MallocUsage(4 * sizeof(void*) + sizeof(Element));
}

// One node of a doubly linked list holding an Element.
template <typename Element> constexpr size_t ListNodeUsage() {
    return MallocUsage(2 * sizeof(void*) + sizeof(Element));
}

template <typename T> size_t VectorUsage(const std::vector<T>& v) {
    return MallocUsage(v.capacity() * sizeof(T));
}

// What a transaction owns beyond its own object: the input and output
// arrays and every script.
size_t TransactionHeapUsage(const CTransaction& tx);

} // namespace memusage
