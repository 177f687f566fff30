// The money commands against a funded wallet: helpers to label addresses,
// hold transactions the chain never saw, read a reply's keys and count what
// the wallet has written.
#pragma once

#include "walletrpc.h"

#include "rpc/json/reader.h"
#include "rpc/json/writer.h"
#include "rpc/params.h"

#include "chain/pool/mempool.h"
#include "core/script/standard.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace walletmoney {

inline std::vector<std::string> KeysOf(const JSONValue& value) {
    std::vector<std::string> vKeys;
    for (const auto& pair : value.GetObj())
        vKeys.push_back(pair.first);
    return vKeys;
}

// A JSON text as a value; a text that does not parse fails the test.
inline JSONValue ParsedJSON(const std::string& strText) {
    JSONValue value;
    EXPECT_TRUE(ReadJSON(strText, value)) << strText;
    return value;
}

class WalletMoneyTest : public walletrpc::WalletRPCTest {
protected:
    // A fresh wallet key's address, labelled.
    std::string LabelledAddress(const std::string& strLabel) {
        const CKeyID keyID = pwallet->GenerateNewKey().GetID();
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->SetAddressBookName(keyID, strLabel));
        return CDastrelAddress(keyID).ToString();
    }

    // Someone else's address.
    std::string OtherAddress() const {
        CDestination dest;
        EXPECT_TRUE(DestinationFromScript(others.vScripts[0], dest));
        return CDastrelAddress(dest).ToString();
    }

    static CScript ScriptOf(const std::string& strAddress) {
        return GetScriptForDestination(CDastrelAddress(strAddress).Get());
    }

    // A transaction from nowhere paying vout, held by the wallet outside any
    // block and the memory pool (a conflict); vin empty means one made-up input.
    CWalletTx& Hold(std::vector<CTxOut> vout, std::vector<CTxIn> vin = {}) {
        CTransaction tx;
        if (vin.empty()) vin.emplace_back(uint256(std::string(64, '7')), static_cast<uint32_t>(vout.size()));
        tx.vin = std::move(vin);
        tx.vout = std::move(vout);
        return Hold(tx);
    }
    CWalletTx& Hold(const CTransaction& tx) {
        LOCK(pwallet->cs_wallet);
        CWalletTx& wtx = pwallet->mapWallet[tx.GetHash()];
        wtx = CWalletTx(pwallet.get(), tx);
        return wtx;
    }

    std::list<CAccountEntry> AccountEntries() const {
        std::list<CAccountEntry> acentries;
        CWalletDB walletdb(pwallet->strWalletFile);
        walletdb.ListAccountCreditDebit("*", acentries);
        return acentries;
    }

    static size_t PoolSize() {
        LOCK(mempool.cs);
        return mempool.mapTransactions.size();
    }
};

} // namespace walletmoney
