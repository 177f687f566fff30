// RecentSet: an ordered set with a capacity that forgets its oldest elements.
// A peer keeps the inventory it is known to have in one, so that nothing is
// announced to it twice while the memory per peer stays bounded.
#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <utility>

template <typename T> class RecentSet {
public:
    using set_type = std::set<T>;
    using iterator = typename set_type::const_iterator;
    using const_iterator = typename set_type::const_iterator;
    using size_type = typename set_type::size_type;

    // A capacity of 0 keeps every element.
    explicit RecentSet(size_type nMaxElementsIn = 0) : nMaxElements(nMaxElementsIn) {}

    // Adds x unless present; a new element beyond the capacity pushes out the
    // element inserted longest ago. Returns x's position and whether it was new.
    // A repeated insert does not renew an element's age.
    std::pair<iterator, bool> Insert(const T& x) {
        std::pair<iterator, bool> result = setElements.insert(x);
        if (!result.second) return result;
        if (nMaxElements != 0 && queueInserted.size() == nMaxElements) {
            setElements.erase(queueInserted.front());
            queueInserted.pop_front();
        }
        queueInserted.push_back(x);
        return result;
    }

    size_type count(const T& x) const { return setElements.count(x); }
    const_iterator find(const T& x) const { return setElements.find(x); }
    const_iterator begin() const { return setElements.begin(); }
    const_iterator end() const { return setElements.end(); }
    size_type size() const { return setElements.size(); }
    bool empty() const { return setElements.empty(); }

    size_type GetMaxElements() const { return nMaxElements; }
    // A non-zero capacity first drops the oldest elements down to it.
    void SetMaxElements(size_type n) {
        if (n != 0) {
            while (queueInserted.size() > n) {
                setElements.erase(queueInserted.front());
                queueInserted.pop_front();
            }
        }
        nMaxElements = n;
    }

private:
    set_type setElements;
    std::deque<T> queueInserted; // oldest first
    size_type nMaxElements;
};
