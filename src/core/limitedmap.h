// limitedmap: an ordered map with a capacity. When an insertion brings the
// number of entries up to the capacity, the entry with the smallest value is
// dropped, so between operations the map holds at most capacity - 1 entries.
// A capacity of 0 means no limit. Values are changed only through update(),
// which keeps the value index in step.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

template <typename K, typename V> class limitedmap {
public:
    typedef K key_type;
    typedef V mapped_type;
    typedef std::pair<const key_type, mapped_type> value_type;
    typedef typename std::map<K, V>::const_iterator const_iterator;
    typedef typename std::map<K, V>::size_type size_type;

    explicit limitedmap(size_type nMaxSizeIn = 0) : nMaxSize(nMaxSizeIn) {}

    // The index holds iterators into the entry map, so a copy builds its own
    // index (keeping the order among equal values); a move carries the
    // nodes, and with them valid iterators, over.
    limitedmap(const limitedmap& other) : map(other.map), nMaxSize(other.nMaxSize) {
        for (const auto& element : other.rmap)
            rmap.insert(rmap.end(), std::make_pair(element.first, map.find(element.second->first)));
    }
    limitedmap& operator=(const limitedmap& other) {
        if (this != &other) {
            limitedmap copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    limitedmap(limitedmap&&) = default;
    limitedmap& operator=(limitedmap&&) = default;

    const_iterator begin() const { return map.begin(); }
    const_iterator end() const { return map.end(); }
    size_type size() const { return map.size(); }
    bool empty() const { return map.empty(); }
    size_type count(const key_type& k) const { return map.count(k); }
    const_iterator find(const key_type& k) const { return map.find(k); }
    size_type max_size() const { return nMaxSize; }

    // A key already present keeps its old value.
    void insert(const value_type& x) {
        std::pair<iterator, bool> ret = map.insert(x);
        if (!ret.second) return;
        // ">=" and the emptiness test only matter for a capacity of 1 (the
        // first entry has nothing indexed to drop); otherwise the size never
        // passes the capacity.
        if (nMaxSize != 0 && map.size() >= nMaxSize && !rmap.empty()) {
            // The new entry is not indexed yet, so it is never the one dropped.
            map.erase(rmap.begin()->second);
            rmap.erase(rmap.begin());
        }
        rmap.insert(std::make_pair(x.second, ret.first));
    }
    void insert(const key_type& k, const mapped_type& v) { insert(value_type(k, v)); }

    void erase(const key_type& k) {
        iterator itTarget = map.find(k);
        if (itTarget == map.end()) return;
        rmap.erase(FindIndexEntry(itTarget));
        map.erase(itTarget);
    }

    // Changes the value of the entry at itIn (an iterator of this map).
    void update(const_iterator itIn, const mapped_type& v) {
        // A const_iterator becomes an iterator through an empty erase.
        iterator itTarget = map.erase(itIn, itIn);
        rmap.erase(FindIndexEntry(itTarget));
        itTarget->second = v;
        rmap.insert(std::make_pair(v, itTarget));
    }

private:
    typedef typename std::map<K, V>::iterator iterator;
    typedef std::multimap<V, iterator> index_type;

    // The value-index element of an entry; its absence means the structure
    // is corrupt, and nothing sound can follow.
    typename index_type::iterator FindIndexEntry(iterator itTarget) {
        std::pair<typename index_type::iterator, typename index_type::iterator> range =
            rmap.equal_range(itTarget->second);
        for (typename index_type::iterator it = range.first; it != range.second; ++it)
            if (it->second == itTarget) return it;
        std::fprintf(stderr, "Internal error: limitedmap value index out of step\n");
        std::abort();
    }

    std::map<K, V> map;
    index_type rmap;
    size_type nMaxSize;
};
