// The details of a payment received, waiting in the memory pool.
#include "screenshot/scene.h"
#include "screenshot/walletscene.h"

#include "historymaker.h"

#include "gui/models/transactiontablemodel.h"
#include "gui/transactiondescdialog.h"

#include "chain/pool/mempool.h"
#include "chain/pool/merkletx.h"
#include "core/util/money.h"

SCREENSHOT_SCENE("transaction-details") {
    auto* wallet = fixture.Keep(std::make_unique<SceneWallet>());
    if (!wallet->IsLoaded()) return nullptr;
    // The payment is put into the wallet before Model() is first called below, so the model is
    // built over a wallet that already has it. The amount is 12.5 coins.
    history::CHistoryMaker maker(wallet->Wallet(), 1);
    CWalletTx& wtx = maker.AddReceived(12 * COIN + COIN / 2, 0);
    wtx.mapValue["message"] = "Thank you for the apples";
    // The pool the chain looks transactions up in, emptied with the window.
    struct PoolEntry {
        // The entry's own copy, so the destructor can remove the same transaction without relying
        // on the wallet's.
        CTransaction tx;
        explicit PoolEntry(const CTransaction& txIn) : tx(txIn) {
            mempool.AddUnchecked(tx.GetHash(), tx);
            SetTransactionPoolLookup(&mempool);
        }
        ~PoolEntry() {
            // Undone in reverse: the lookup is detached before the pool loses the transaction.
            SetTransactionPoolLookup(nullptr);
            mempool.Remove(tx);
        }
    };
    // Handed over after the wallet, so it is destroyed before it.
    fixture.Keep(std::make_unique<PoolEntry>(wtx));
    TransactionTableModel* table = wallet->Model().getTransactionTableModel();
    if (!table || table->rowCount() != 1) return nullptr;
    return std::make_unique<TransactionDescDialog>(table->index(0, 0));
}
