/*
 * Tests the signature path from the hash of a transaction, through checking with a cache, to
 * signing and merging unlocking scripts. SignatureHash is compared with a slow reference that
 * edits a copy of the transaction. CheckScriptSignature is then run on real keys, alone and from
 * several threads, and the signing tests verify what SignTxInput produces and combine partial
 * results. The verification cache and the option map are process-wide, so SignatureCheckTest
 * clears the cache around each test and removes its size option afterwards, while other tests pass
 * the flag that prevents storing.
 */
#include "core/key.h"
#include "core/keystore.h"
#include "core/primitives/transaction.h"
#include "core/script/interpreter.h"
#include "core/script/sigcache.h"
#include "core/script/sighash.h"
#include "core/script/sign.h"
#include "core/script/standard.h"
#include "core/streams.h"
#include "core/util/logging.h"
#include "core/util/options.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The hash returned when the input, or the output that SIGHASH_SINGLE needs, does not exist. It is
// an ordinary value that can be signed, which several tests below make use of.
const uint256 ONE(static_cast<uint64_t>(1));

// SignatureHash as a changed copy of the transaction, step by step.
uint256 ReferenceSignatureHash(CScript scriptCode, const CTransaction& txTo, unsigned int nIn,
                               int nHashType) {
    // Tested before anything is indexed with nIn. An index equal to the number of inputs is
    // already out of range.
    if (nIn >= txTo.vin.size()) return ONE;
    CScript sep;
    sep << OP_CODESEPARATOR;
    scriptCode.EraseAllOccurrences(sep);
    CTransaction tx = txTo;
    for (CTxIn& txin : tx.vin)
        txin.scriptSig.clear();
    // All unlocking scripts were emptied first, so the signed input is the one that carries a
    // script. This is what makes the hash differ from one input to the next.
    tx.vin[nIn].scriptSig = scriptCode;
    // The low five bits select the base type, and values other than NONE and SINGLE fall through
    // to covering everything. For example, 0xa2 & 0x1f is 2, which is NONE, while 0x21 & 0x1f is 1
    // and behaves as ALL.
    if ((nHashType & 0x1f) == SIGHASH_NONE) {
        tx.vout.clear();
        // Zeroing the other sequence numbers lets their owners change them without breaking this
        // signature. The signed input keeps its own.
        for (unsigned int i = 0; i < tx.vin.size(); i++)
            if (i != nIn) tx.vin[i].nSequence = 0;
    } else if ((nHashType & 0x1f) == SIGHASH_SINGLE) {
        // Has to come before the resize, which would otherwise create an empty output at nIn and
        // hash that instead of returning ONE.
        if (nIn >= tx.vout.size()) return ONE;
        tx.vout.resize(nIn + 1);
        // Earlier outputs are blanked and not removed, so the covered output keeps its index. For
        // input 1 the result is one cleared output followed by the real output 1.
        for (unsigned int i = 0; i < nIn; i++)
            tx.vout[i].Clear();
        for (unsigned int i = 0; i < tx.vin.size(); i++)
            if (i != nIn) tx.vin[i].nSequence = 0;
    }
    if (nHashType & SIGHASH_ANYONECANPAY) {
        // A copy is needed because assign replaces the vector's elements, and its argument must
        // not refer to one of them.
        const CTxIn txin = tx.vin[nIn];
        tx.vin.assign(1, txin);
    }
    CHashWriteStream ss(SERIALIZE_HASH, 0);
    // The hash type is appended as four bytes, although a signature carries just one. Bits above
    // the base type therefore still change the hash: 0x01 and 0x41 cover the same fields but hash
    // differently.
    ss << tx << static_cast<int32_t>(nHashType);
    return ss.GetHash();
}

CScript ScriptOf(std::initializer_list<ScriptOpcode> ops) {
    CScript script;
    for (ScriptOpcode op : ops)
        script << op;
    return script;
}

// Three inputs and two outputs, every field distinct.
CTransaction ThreeInTwoOut() {
    CTransaction tx;
    // Three inputs against two outputs leave input 2 without a partner, which reaches the
    // SIGHASH_SINGLE out-of-range case. Distinct values make a swapped or skipped field visible in
    // the hash.
    for (uint32_t i = 0; i < 3; i++)
        tx.vin.emplace_back(uint256(static_cast<uint64_t>(100 + i)), i, ScriptOf({OP_1, OP_2}), 10 + i);
    tx.vout.emplace_back(111, ScriptOf({OP_DUP}));
    tx.vout.emplace_back(222, ScriptOf({OP_NOP, OP_NOP}));
    tx.nLockTime = 77;
    tx.nTime = 123456;
    return tx;
}

TEST(SignatureHashTest, MatchesChangedCopy) {
    const CTransaction tx = ThreeInTwoOut();
    CScript scriptCode = ScriptOf({OP_CODESEPARATOR, OP_DUP, OP_CODESEPARATOR});
    // The pushed bytes are 0xab, the same value as OP_CODESEPARATOR, but they are data inside a
    // push. Erasing by raw byte and erasing by opcode give different scripts here.
    scriptCode.PushData(valtype{0xab, 0xab});
    scriptCode << OP_CHECKSIG;
    // Besides the six usual combinations the list has 0, 4 and values with bits 0x20 or 0x40 set,
    // which no named type uses. They pin that such types are hashed and not refused.
    const int hashTypes[] = {0, 1, 2, 3, 4, 0x21, 0x41, 0x43, 0x80, 0x81, 0x82, 0x83, 0xa2, 0xff};
    for (int nHashType : hashTypes) {
        // The last index, 3, is one past the final input, so the error result is compared as well.
        for (unsigned int nIn = 0; nIn <= 3; nIn++) {
            EXPECT_EQ(SignatureHash(scriptCode, tx, nIn, nHashType),
                      ReferenceSignatureHash(scriptCode, tx, nIn, nHashType))
                << "hash type " << nHashType << " input " << nIn;
        }
    }
}

TEST(SignatureHashTest, OutOfRangeAndTime) {
    CTransaction tx = ThreeInTwoOut();
    // With one output left, SIGHASH_SINGLE has a partner for input 0 and none for inputs 1 and 2.
    tx.vout.resize(1);
    const CScript code = ScriptOf({OP_1});
    // The errors are looked for on standard output, so console logging is switched on for the
    // capture. The old setting is put back before the checks on the text.
    const bool fOldConsole = logToConsole;
    logToConsole = true;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(SignatureHash(code, tx, 1, SIGHASH_SINGLE), ONE);
    EXPECT_EQ(SignatureHash(code, tx, 2, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY), ONE);
    EXPECT_EQ(SignatureHash(code, tx, 3, SIGHASH_ALL), ONE);
    const std::string strLog = ::testing::internal::GetCapturedStdout();
    logToConsole = fOldConsole;
    EXPECT_NE(strLog.find("ERROR: SignatureHash() : nOut=1 out of range\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("ERROR: SignatureHash() : nOut=2 out of range\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("ERROR: SignatureHash() : nIn=3 out of range\n"), std::string::npos) << strLog;
    // Input 0 still has its output, so an ordinary hash comes back. This shows that ONE is tied to
    // the missing output and not to the type.
    EXPECT_NE(SignatureHash(code, tx, 0, SIGHASH_SINGLE), ONE);

    // Single on input 0 covers exactly one output.
    CTransaction txMore = tx;
    txMore.vout.emplace_back(999, code);
    EXPECT_EQ(SignatureHash(code, txMore, 0, SIGHASH_SINGLE), SignatureHash(code, tx, 0, SIGHASH_SINGLE));
    EXPECT_NE(SignatureHash(code, txMore, 0, SIGHASH_ALL), SignatureHash(code, tx, 0, SIGHASH_ALL));

    // The transaction time is not covered.
    CTransaction txLater = tx;
    txLater.nTime += 1000;
    // Guards the loop below. The time must really alter the transaction's own hash, or equal
    // signature hashes would prove nothing.
    ASSERT_NE(txLater.GetHash(), tx.GetHash());
    for (unsigned int nIn = 0; nIn < 3; nIn++)
        EXPECT_EQ(SignatureHash(code, txLater, nIn, SIGHASH_ALL), SignatureHash(code, tx, nIn, SIGHASH_ALL));

    // A signature over the value 1 verifies for an out-of-range single.
    CKey key;
    key.GenerateNew(true);
    valtype vchSig;
    ASSERT_TRUE(key.Sign(ONE, vchSig));
    vchSig.push_back(SIGHASH_SINGLE);
    // Input 2 has no output 2, so the hash to verify is ONE, exactly what was signed. The same
    // signature fails for input 0 below, where SIGHASH_SINGLE yields a real hash. The flag keeps
    // this test from adding to the global cache, since no fixture clears it here.
    EXPECT_TRUE(
        CheckScriptSignature(vchSig, key.GetPubKey().Raw(), code, tx, 2, 0, SCRIPT_FLAG_NO_CACHE_STORE));
    EXPECT_FALSE(
        CheckScriptSignature(vchSig, key.GetPubKey().Raw(), code, tx, 0, 0, SCRIPT_FLAG_NO_CACHE_STORE));
}

class SignatureCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Passing false gives the uncompressed form of the public key, 65 bytes beginning with 4.
        // The hybrid and truncated key checks index into it and depend on that length.
        key.GenerateNew(false);
        pubkey = key.GetPubKey();
        tx = ThreeInTwoOut();
        code = ScriptOf({OP_CHECKSIG});
        CSigVerifyCache::Global().Clear();
    }
    void TearDown() override {
        // The option is read from a global map, so a limit left in place would shrink the cache
        // for whatever test runs next.
        mapOptionValues.erase("-maxsigcachesize");
        CSigVerifyCache::Global().Clear();
    }

    // Produces the form found in scripts, the encoded signature followed by one byte for the hash
    // type. It uses EXPECT and not ASSERT because a fatal assertion returns without a value and so
    // cannot be used in a function that returns one.
    valtype Sign(int nHashType, unsigned int nIn = 0) const {
        valtype vchSig;
        EXPECT_TRUE(key.Sign(SignatureHash(code, tx, nIn, nHashType), vchSig));
        vchSig.push_back(static_cast<unsigned char>(nHashType));
        return vchSig;
    }

    CKey key;
    CPubKey pubkey;
    CTransaction tx;
    CScript code;
};

TEST_F(SignatureCheckTest, HashTypeAndKeyForms) {
    const unsigned int nNoStore = SCRIPT_FLAG_NO_CACHE_STORE;
    // The signature's own byte gives the hash type: all outputs, this input only.
    const valtype sig81 = Sign(SIGHASH_ALL | SIGHASH_ANYONECANPAY);
    EXPECT_TRUE(CheckScriptSignature(sig81, pubkey.Raw(), code, tx, 0, 0, nNoStore));
    // An argument of 0 accepts whatever type the signature names, while any other value must match
    // it. Here 0x81 is SIGHASH_ALL combined with SIGHASH_ANYONECANPAY, so both calls succeed.
    EXPECT_TRUE(CheckScriptSignature(sig81, pubkey.Raw(), code, tx, 0, 0x81, nNoStore));
    CTransaction txMoreInputs = tx;
    txMoreInputs.vin.emplace_back(uint256(static_cast<uint64_t>(5)), 5);
    EXPECT_TRUE(CheckScriptSignature(sig81, pubkey.Raw(), code, txMoreInputs, 0, 0, nNoStore));
    CTransaction txOtherOutput = tx;
    txOtherOutput.vout[1].nValue++;
    EXPECT_FALSE(CheckScriptSignature(sig81, pubkey.Raw(), code, txOtherOutput, 0, 0, nNoStore));

    // A hash-type argument must equal the signature's byte.
    const valtype sig02 = Sign(SIGHASH_NONE);
    EXPECT_TRUE(CheckScriptSignature(sig02, pubkey.Raw(), code, tx, 0, SIGHASH_NONE, nNoStore));
    EXPECT_FALSE(CheckScriptSignature(sig02, pubkey.Raw(), code, tx, 0, SIGHASH_ALL, nNoStore));

    // A hybrid key (first byte 6 or 7) is a key and is verified.
    const valtype sig01 = Sign(SIGHASH_ALL);
    valtype vchHybrid = pubkey.Raw();
    // The first byte of a hybrid key also states whether Y is odd: 6 for even, 7 for odd. Byte 64
    // is the last byte of Y, so its lowest bit picks the right one.
    vchHybrid[0] = 0x06 | (vchHybrid[64] & 1);
    EXPECT_TRUE(CheckScriptSignature(sig01, vchHybrid, code, tx, 0, 0, nNoStore));
    // 33 bytes beginning with 4 is no key.
    valtype vchShort(pubkey.begin(), pubkey.begin() + 33);
    // The first 33 bytes of the uncompressed key still begin with 4, which calls for 65. The next
    // two checks cover a signature with no bytes and one that is nothing but the hash type.
    EXPECT_FALSE(CheckScriptSignature(sig01, vchShort, code, tx, 0, 0, nNoStore));
    EXPECT_FALSE(CheckScriptSignature(valtype(), pubkey.Raw(), code, tx, 0, 0, nNoStore));
    EXPECT_FALSE(CheckScriptSignature(valtype{SIGHASH_ALL}, pubkey.Raw(), code, tx, 0, 0, nNoStore));
}

TEST_F(SignatureCheckTest, CacheStoreAndLimit) {
    CSigVerifyCache& cache = CSigVerifyCache::Global();
    const valtype sig = Sign(SIGHASH_ALL);
    // Cache entries use the signature without its hash-type byte, so the last byte is dropped
    // before looking one up directly. The type still counts through the hash.
    const valtype der(sig.begin(), sig.end() - 1);
    const uint256 hash = SignatureHash(code, tx, 0, SIGHASH_ALL);

    mapOptionValues["-maxsigcachesize"] = "0";
    // With a limit of 0 the check still verifies and succeeds, but nothing is kept. The option is
    // looked up at the time of the call, so changing the map takes effect at once.
    EXPECT_TRUE(CheckScriptSignature(sig, pubkey.Raw(), code, tx, 0, 0, 0));
    EXPECT_EQ(cache.Size(), 0u);
    mapOptionValues.erase("-maxsigcachesize");

    EXPECT_TRUE(CheckScriptSignature(sig, pubkey.Raw(), code, tx, 0, 0, SCRIPT_FLAG_NO_CACHE_STORE));
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_TRUE(CheckScriptSignature(sig, pubkey.Raw(), code, tx, 0, 0, 0));
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_TRUE(cache.Get(hash, der, pubkey));
    // A failed verification is never stored.
    valtype sigBad = sig;
    // Byte 8 lies inside the first number of the encoded signature, past the headers and lengths.
    // The flip changes the value and leaves the structure readable, so it is the mathematics that
    // fails.
    sigBad[8] ^= 1;
    EXPECT_FALSE(CheckScriptSignature(sigBad, pubkey.Raw(), code, tx, 0, 0, 0));
    EXPECT_EQ(cache.Size(), 1u);

    // A cached triple is accepted without verification.
    const valtype bogus{0x30, 0x01, 0x02};
    // Three bytes that are no valid signature are planted as already verified, so acceptance can
    // come from nowhere but the cache. For input 1 the hash is different, the lookup misses, and
    // real verification rejects them.
    cache.Set(hash, bogus, pubkey);
    valtype bogusSig = bogus;
    bogusSig.push_back(SIGHASH_ALL);
    EXPECT_TRUE(CheckScriptSignature(bogusSig, pubkey.Raw(), code, tx, 0, 0, 0));
    EXPECT_FALSE(CheckScriptSignature(bogusSig, pubkey.Raw(), code, tx, 1, 0, 0));

    // The limit holds: eviction makes room before each insertion.
    mapOptionValues["-maxsigcachesize"] = "10";
    for (uint64_t i = 0; i < 50; i++)
        cache.Set(uint256(i), der, pubkey);
    // The bound is 11 and not 10 because eviction precedes the insertion, so the new entry may
    // stand one above the limit. It also means the newest entry survives, which the next line
    // checks with hash 49.
    EXPECT_LE(cache.Size(), 11u);
    EXPECT_TRUE(cache.Get(uint256(static_cast<uint64_t>(49)), der, pubkey));
}

// Many readers and a few writers at once. All threads start together, the
// readers keep reading until the writers are done and then make one more
// pass, so the checks do not depend on how the threads happen to be
// scheduled (run under -fsanitize=thread to see the locking).
TEST_F(SignatureCheckTest, CacheUnderConcurrentUse) {
    // The option is set before any thread starts and is left alone until they have been joined, so
    // the threads share the map for reading only.
    CSigVerifyCache& cache = CSigVerifyCache::Global();
    mapOptionValues["-maxsigcachesize"] = "100";
    const valtype der{0x30, 0x00};
    const uint64_t nHashes = 300;
    const int nWriters = 2, nReaders = 4;
    std::atomic<bool> fGo{false};
    std::atomic<int> nWritersLeft{nWriters};
    std::atomic<int> nHits{0}, nFalseHits{0}, nOverSize{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < nWriters; t++) {
        // The loop variable t is captured by value because it changes while threads are being
        // created. The rest is captured by reference, which works since they are joined before the
        // function returns.
        threads.emplace_back([&, t] {
            while (!fGo.load())
                std::this_thread::yield();
            for (uint64_t i = 0; i < 2000; i++)
                cache.Set(uint256((i * 7 + t) % nHashes), der, pubkey);
            // Counted down after the last Set, so a reader that sees 0 knows the cache has stopped
            // changing.
            nWritersLeft--;
        });
    }
    for (int t = 0; t < nReaders; t++) {
        threads.emplace_back([&, t] {
            while (!fGo.load())
                std::this_thread::yield();
            auto pass = [&] {
                for (uint64_t i = 0; i < nHashes; i++) {
                    // The offset t makes each reader start elsewhere, but a pass still covers all
                    // 300 hashes.
                    if (cache.Get(uint256((i + t) % nHashes), der, pubkey)) nHits++;
                    // Never written: must never be found.
                    if (cache.Get(uint256(nHashes + i), der, pubkey)) nFalseHits++;
                }
                if (cache.Size() > 101) nOverSize++;
            };
            while (nWritersLeft.load() > 0)
                pass();
            // This pass begins after both writers have finished, so it meets every entry that is
            // left. That makes the lower bound on hits certain: 4 readers times the final size,
            // however the earlier passes went.
            pass();
        });
    }
    // Released after all threads exist, so that the first ones created do not finish before the
    // others begin.
    fGo = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nFalseHits.load(), 0);
    EXPECT_EQ(nOverSize.load(), 0);
    // At most one entry above the limit; the last passes found what is left.
    EXPECT_LE(cache.Size(), 101u);
    EXPECT_GE(nHits.load(), nReaders * static_cast<int>(cache.Size()));
}

// Real signatures checked and stored by several threads at once, with a
// cache small enough to evict all the time: every result stays right.
TEST_F(SignatureCheckTest, ConcurrentChecksThroughTheCache) {
    mapOptionValues["-maxsigcachesize"] = "3";
    // Input 2 has no output of its own: single signs the value 1 there.
    const int hashTypes[] = {SIGHASH_ALL, SIGHASH_NONE, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY};
    std::vector<valtype> sigs;
    // Signatures are stored by input and then by type, three per input. The input is thus
    // recovered as index / 3, which the threads below rely on; index 7, for instance, belongs to
    // input 2.
    for (unsigned int nIn = 0; nIn < 3; nIn++)
        for (int nHashType : hashTypes)
            sigs.push_back(Sign(nHashType, nIn));
    std::atomic<bool> fGo{false};
    std::atomic<int> nWrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            while (!fGo.load())
                std::this_thread::yield();
            for (int round = 0; round < 3; round++) {
                for (size_t i = 0; i < sigs.size(); i++) {
                    // With nine signatures, thread 1 at i = 8 wraps to index 0 and input 0. The
                    // shifted starts make the threads use different signatures at about the same
                    // moment.
                    const unsigned int nIn = static_cast<unsigned int>((i + t) % sigs.size()) / 3;
                    const valtype& sig = sigs[(i + t) % sigs.size()];
                    // Right input verifies; the next input's hash does not.
                    if (!CheckScriptSignature(sig, pubkey.Raw(), code, tx, nIn, 0, 0)) nWrong++;
                    // A cache that mixed up its entries would accept this. The next input gives a
                    // different hash for each type, including the step from input 1 to input 2,
                    // where SIGHASH_SINGLE changes from a real hash to ONE.
                    if (CheckScriptSignature(sig, pubkey.Raw(), code, tx, (nIn + 1) % 3, 0, 0)) nWrong++;
                }
            }
        });
    }
    fGo = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nWrong.load(), 0);
    // The limit of 3 plus the one entry inserted after eviction.
    EXPECT_LE(CSigVerifyCache::Global().Size(), 4u);
}

// Signing for each output shape and hash type, and merging partial signatures.
class SignTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; i++) {
            // Key 0 is uncompressed and the other two are compressed, so the multisig script mixes
            // both forms of public key.
            keys[i].GenerateNew(i != 0);
            pubkeys[i] = keys[i].GetPubKey();
            store.AddKey(keys[i]);
        }
        p2pk << pubkeys[0] << OP_CHECKSIG;
        p2pkh.SetDestination(pubkeys[1].GetID());
        // Two of three signatures are required, and the order of the keys in this list fixes the
        // order in which signatures must appear.
        multisig.SetMultisig(2, {pubkeys[0], pubkeys[1], pubkeys[2]});
        store.AddCScript(multisig);
        // The output holds just the hash of the script, so the signer has to find the full text in
        // the store. This is why multisig, and p2pkh for the next shape, are also added there.
        p2shMultisig.SetDestination(CScriptID(Sha256Ripemd160(multisig.data(), multisig.size())));
        store.AddCScript(p2pkh);
        p2shP2pkh.SetDestination(CScriptID(Sha256Ripemd160(p2pkh.data(), p2pkh.size())));

        // Two inputs and two outputs, so that every hash type has something
        // to leave out.
        txTo.vin.emplace_back(uint256(static_cast<uint64_t>(1)), 0);
        txTo.vin.emplace_back(uint256(static_cast<uint64_t>(2)), 0);
        txTo.vout.emplace_back(100, p2pk);
        txTo.vout.emplace_back(200, p2pkh);
    }

    bool Verifies(const CScript& scriptPubKey, const CTransaction& tx, unsigned int nIn = 0) const {
        // Without the P2SH flag, a script-hash output would be satisfied by the redeem script
        // alone and its signatures would go unchecked. The final 0 accepts the hash type named by
        // each signature.
        return VerifyScriptSig(tx.vin[nIn].scriptSig, scriptPubKey, tx, nIn,
                               SCRIPT_FLAG_P2SH | SCRIPT_FLAG_STRICT_ENCODING | SCRIPT_FLAG_NO_CACHE_STORE,
                               0);
    }

    CKey keys[3];
    CPubKey pubkeys[3];
    CBasicKeyStore store;
    CScript p2pk, p2pkh, multisig, p2shMultisig, p2shP2pkh;
    CTransaction txTo;
};

TEST_F(SignTest, SignThenVerifyEveryShapeAndHashType) {
    const int hashTypes[] = {SIGHASH_ALL,
                             SIGHASH_NONE,
                             SIGHASH_SINGLE,
                             SIGHASH_ALL | SIGHASH_ANYONECANPAY,
                             SIGHASH_NONE | SIGHASH_ANYONECANPAY,
                             SIGHASH_SINGLE | SIGHASH_ANYONECANPAY};
    const CScript* scripts[] = {&p2pk, &p2pkh, &multisig, &p2shMultisig, &p2shP2pkh};
    for (const CScript* pScript : scripts) {
        for (int nHashType : hashTypes) {
            SCOPED_TRACE(pScript->ToString() + " hash type " + std::to_string(nHashType));
            CTransaction tx = txTo;
            // Signs a fresh copy each time, so no unlocking script from the previous combination
            // is left to make a failed signing look good.
            ASSERT_TRUE(SignTxInput(store, *pScript, tx, 0, nHashType));
            EXPECT_TRUE(Verifies(*pScript, tx));

            // Removes the anyone-can-pay bit: 0x83 becomes 3, SIGHASH_SINGLE. Each check below
            // changes one field of the signed copy, and the expected result says whether that
            // field was covered.
            const int nBase = nHashType & 0x1f;
            // Output 1 is covered by all only; output 0 by all and single.
            CTransaction txOut1 = tx;
            txOut1.vout[1].nValue++;
            EXPECT_EQ(Verifies(*pScript, txOut1), nBase != SIGHASH_ALL);
            CTransaction txOut0 = tx;
            txOut0.vout[0].nValue++;
            EXPECT_EQ(Verifies(*pScript, txOut0), nBase == SIGHASH_NONE);
            // The other input's sequence is covered by all only, the other
            // inputs themselves unless anyone-can-pay.
            CTransaction txSeq = tx;
            txSeq.vin[1].nSequence = 5;
            // SIGHASH_ALL with anyone-can-pay passes too, because the other input is then left out
            // altogether along with its sequence.
            EXPECT_EQ(Verifies(*pScript, txSeq), nBase != SIGHASH_ALL || (nHashType & SIGHASH_ANYONECANPAY));
            CTransaction txExtraIn = tx;
            txExtraIn.vin.emplace_back(uint256(static_cast<uint64_t>(3)), 0);
            EXPECT_EQ(Verifies(*pScript, txExtraIn), (nHashType & SIGHASH_ANYONECANPAY) != 0);
            // Lock and transaction time.
            CTransaction txTime = tx;
            txTime.nTime++;
            EXPECT_TRUE(Verifies(*pScript, txTime));
            CTransaction txLock = tx;
            txLock.nLockTime++;
            EXPECT_FALSE(Verifies(*pScript, txLock));
        }
    }
}

TEST_F(SignTest, SigningFailures) {
    // A key the store lacks: fails and leaves the unlocking script empty.
    CBasicKeyStore empty;
    CTransaction tx = txTo;
    // A leftover opcode is placed first, so that an empty script afterwards shows it was cleared
    // and not merely untouched.
    tx.vin[0].scriptSig << OP_1;
    EXPECT_FALSE(SignTxInput(empty, p2pkh, tx, 0));
    EXPECT_TRUE(tx.vin[0].scriptSig.empty());

    // A redeem script the store lacks, and a nonstandard output.
    EXPECT_FALSE(SignTxInput(empty, p2shMultisig, tx, 0));
    EXPECT_FALSE(SignTxInput(store, ScriptOf({OP_1}), tx, 0));
    // An input index out of range.
    EXPECT_FALSE(SignTxInput(store, p2pk, tx, 2));

    // Only one of the two multisig keys: the one signature stays.
    CBasicKeyStore one;
    one.AddKey(keys[2]);
    EXPECT_FALSE(SignTxInput(one, multisig, tx, 0));
    std::vector<valtype> stack;
    ASSERT_TRUE(EvaluateScript(stack, tx.vin[0].scriptSig, tx, 0, 0, 0));
    // The two items are the OP_0 that the multisig opcode takes as an extra argument and the
    // single signature. Signing reports failure yet keeps this partial script, which merging
    // depends on.
    EXPECT_EQ(stack.size(), 2u);
}

TEST_F(SignTest, SignFromPreviousTransaction) {
    CTransaction txFrom;
    txFrom.vout.emplace_back(10, p2pk);
    txFrom.vout.emplace_back(20, p2shMultisig);
    CTransaction tx = txTo;
    // Points input 1 at output 1 of txFrom, the script-hash one. This overload takes the output
    // script from the previous transaction through prevout, so both the hash and the index must be
    // right.
    tx.vin[1].prevout = COutPoint(txFrom.GetHash(), 1);
    ASSERT_TRUE(SignTxInput(store, txFrom, tx, 1));
    EXPECT_TRUE(Verifies(p2shMultisig, tx, 1));
    tx.vin[1].prevout.n = 2;
    // The hash still matches, but txFrom has outputs 0 and 1 only, so index 2 has no script to
    // sign for.
    EXPECT_FALSE(SignTxInput(store, txFrom, tx, 1));
}

TEST_F(SignTest, MergePartialSignatures) {
    // Each store holds one of the three keys plus the redeem script, like two holders who sign
    // separately.
    CBasicKeyStore store1, store3;
    store1.AddKey(keys[0]);
    store1.AddCScript(multisig);
    store3.AddKey(keys[2]);
    store3.AddCScript(multisig);

    for (const CScript* pScript : {&multisig, &p2shMultisig}) {
        const bool fP2sh = pScript == &p2shMultisig;
        CTransaction tx1 = txTo, tx3 = txTo;
        // False is expected because one signature of two is present. The partial script left in
        // the input is the material for the merge.
        EXPECT_FALSE(SignTxInput(store1, *pScript, tx1, 0));
        EXPECT_FALSE(SignTxInput(store3, *pScript, tx3, 0));
        std::vector<valtype> stack1, stack3;
        ASSERT_TRUE(EvaluateScript(stack1, tx1.vin[0].scriptSig, tx1, 0, 0, 0));
        ASSERT_TRUE(EvaluateScript(stack3, tx3.vin[0].scriptSig, tx3, 0, 0, 0));
        // Item 0 is the value of OP_0 and item 1 the signature. In the script-hash case the redeem
        // script follows, so the index is the same for both shapes.
        const valtype& sig1 = stack1[1];
        const valtype& sig3 = stack3[1];

        // Either order gives OP_0, the signature of key 1, that of key 3.
        CScript expected;
        // The signature check moves forward through keys and signatures together, so signatures
        // must follow key order. Merging in either argument order therefore has to place key 0's
        // signature ahead of key 2's.
        expected << OP_0;
        expected.PushData(sig1);
        expected.PushData(sig3);
        if (fP2sh) expected.PushData(multisig.data(), multisig.data() + multisig.size());
        EXPECT_EQ(MergeScriptSigs(*pScript, txTo, 0, tx1.vin[0].scriptSig, tx3.vin[0].scriptSig), expected);
        EXPECT_EQ(MergeScriptSigs(*pScript, txTo, 0, tx3.vin[0].scriptSig, tx1.vin[0].scriptSig), expected);
        CTransaction txMerged = txTo;
        txMerged.vin[0].scriptSig = expected;
        EXPECT_TRUE(Verifies(*pScript, txMerged));

        // One signature in total: padded with OP_0.
        CScript expectedOne;
        // Merging a script with itself must not count the same signature twice. One real signature
        // remains and an OP_0 fills the second required place, so the result still does not
        // satisfy the output.
        expectedOne << OP_0;
        expectedOne.PushData(sig3);
        expectedOne << OP_0;
        if (fP2sh) expectedOne.PushData(multisig.data(), multisig.data() + multisig.size());
        EXPECT_EQ(MergeScriptSigs(*pScript, txTo, 0, tx3.vin[0].scriptSig, tx3.vin[0].scriptSig),
                  expectedOne);
        if (fP2sh) {
            // A script without the redeem script yields to the other.
            EXPECT_EQ(MergeScriptSigs(*pScript, txTo, 0, CScript(), tx3.vin[0].scriptSig),
                      tx3.vin[0].scriptSig);
        }
    }

    // Pay to key id: the first non-empty script.
    CTransaction tx = txTo;
    ASSERT_TRUE(SignTxInput(store, p2pkh, tx, 0));
    EXPECT_EQ(MergeScriptSigs(p2pkh, txTo, 0, CScript(), tx.vin[0].scriptSig), tx.vin[0].scriptSig);
    // The first argument wins here because it is not empty, whatever the second contains.
    EXPECT_EQ(MergeScriptSigs(p2pkh, txTo, 0, tx.vin[0].scriptSig, ScriptOf({OP_1})), tx.vin[0].scriptSig);
    // Nonstandard: the longer stack, the first when equal.
    EXPECT_EQ(MergeScriptSigs(ScriptOf({OP_1}), txTo, 0, ScriptOf({OP_1}), ScriptOf({OP_2, OP_3})),
              ScriptOfPushes({valtype{2}, valtype{3}}));
    // Both stacks have one item, so the tie goes to the first argument and the value 4 is kept.
    EXPECT_EQ(MergeScriptSigs(ScriptOf({OP_1}), txTo, 0, ScriptOf({OP_4}), ScriptOf({OP_5})),
              ScriptOfPushes({valtype{4}}));
}

} // namespace
