// The user's coin-control choices for one payment: where its change goes and
// which outputs it may spend. The GUI's send page owns one and passes it by
// pointer into coin selection and payment creation.
#pragma once

#include "core/destination.h"
#include "core/primitives/transaction.h"
#include "core/uint256.h"

#include <set>
#include <vector>

class CCoinControl {
public:
    // Change goes here; CNoDestination: to a fresh key of the pool.
    CDestination destChange;

    CCoinControl() { SetNull(); }

    void SetNull() {
        destChange = CNoDestination();
        setSelected.clear();
    }

    // With a selection the payment spends exactly the selected outputs that
    // are spendable; without one it picks from all.
    bool HasSelected() const { return !setSelected.empty(); }
    bool IsSelected(const uint256& hash, unsigned int n) const {
        return setSelected.count(COutPoint(hash, n)) != 0;
    }

    void Select(const COutPoint& output) { setSelected.insert(output); }
    void UnSelect(const COutPoint& output) { setSelected.erase(output); }
    void UnSelectAll() { setSelected.clear(); }
    void ListSelected(std::vector<COutPoint>& vOutpoints) const {
        vOutpoints.assign(setSelected.begin(), setSelected.end());
    }

private:
    std::set<COutPoint> setSelected;
};
