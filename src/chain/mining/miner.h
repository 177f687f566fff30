// chain/mining/: making blocks: block templates (blockcreate.h), the getwork
// buffers (blockcreate_getwork.h), and the miner and staker threads with
// their nonce search and the checks of what they found (miner.h,
// miner_search.h). It may include every other group of the chain.

// The node's block producers, worker threads of a group of their own:
//
//  - the staking thread ("quorvelle-stakeminer"), one per wallet while
//    staking is on: it asks the wallet for a coinstake on a fresh
//    proof-of-stake template and submits every block it manages to sign;
//  - the proof-of-work miners ("quorvelle-miner", "-genproclimit" of them,
//    none by default): they search nonces with scrypt while the chain is
//    still below the switch height;
//  - CheckWork and CheckStake, the common exit of both: they verify a found
//    block, keep the reserved key and hand the block to ProcessBlock as if a
//    peer had sent it;
//  - SetMiningThreads: stops the group and starts it again;
//  - the hash meter (dHashesPerSecond) and the staker's pause
//    (nStakeMinerSleep);
//  - SetConnectedPeerCountSource: how the threads learn the number of
//    connected peers, which the network layer owns.
//
// The threads run at the lowest priority except while they submit a block
// and stop at their sleeps and at the search's interruption point.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CBlock;
class CReserveKey;
class CWalletInterface;

// Pause after a failed staking attempt ("-minersleep", default 1000); 0 means
// none. Set by start-up before the threads start.
static constexpr int32_t DEFAULT_STAKE_MINER_SLEEP = 1000;
extern std::atomic<int32_t> nStakeMinerSleep;
// The pause "-minersleep" asks for: a negative value, which would make the
// staker retry without pause as 0 does, takes the default (logged); values
// beyond 32 bits are capped instead of wrapping.
int32_t StakeMinerSleepFromOption(int64_t nValue);
// The miners' last measured hash rate, for the mining RPC commands.
extern std::atomic<double> dHashesPerSecond;
// Start of the current measuring period (wall-clock milliseconds), 0 before
// the first.
extern std::atomic<int64_t> nHashMeterStart;

// The number of connected peers. The network layer registers its count at
// start-up; unset, no peer is connected and the threads wait.
void SetConnectedPeerCountSource(std::function<size_t()> fnCount);
size_t GetConnectedPeerCount();

// Stops the running group, if any: its threads are interrupted and waited
// for, so that none outlives the wallet it borrowed. Then, with fGenerate and
// a wallet, starts the staking thread and "-genproclimit" miners (-1: one per
// hardware thread), never more miners than the machine has hardware threads.
// Called without cs_main or a wallet lock held, since the threads may be
// waiting for them. Empty, or the error of a thread the system would not
// start (the threads started before it run on).
std::string SetMiningThreads(bool fGenerate, CWalletInterface* pwallet);

// The thread bodies; they end when interrupted (passing the interruption
// on) or by themselves when the wallet has no key to pay to, and a miner
// also once the templates turn proof of stake.
void StakeMinerThread(CWalletInterface* pwallet);
void ProofOfWorkMinerThread(CWalletInterface* pwallet);

// A solved proof-of-work block: its work hash meets its target, it still
// extends the best chain, and ProcessBlock accepts it; the reserved key is
// then kept and the wallet counts peers' requests for the block. Takes
// cs_main, then cs_wallet.
bool CheckWork(CBlock* pblock, CWalletInterface& wallet, CReserveKey& reservekey);
// The same for a signed proof-of-stake block, whose stake proof is checked
// first.
bool CheckStake(CBlock* pblock, CWalletInterface& wallet, CReserveKey& reservekey);
