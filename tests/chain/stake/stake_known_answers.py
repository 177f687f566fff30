#!/usr/bin/env python3
"""Known answers for the consensus hashes of the stake rules.

Computes, with nothing but hashlib and struct, the expected results of
hand-built cases for the stake-modifier checksum, the stake kernel hash, the
generation of a new stake modifier and the genesis entries' modifier
checkpoints, straight from the rules as written (byte layouts, field order,
little-endian integers), never from our C++ code. The results are written as
stake_known_answers.h, which stake_known_answers_tests.cpp checks our code
against.

  stake_known_answers.py            prints the header
  stake_known_answers.py --check F  fails unless F is exactly what it prints
"""

import hashlib
import struct
import sys

FLAG_PROOF_OF_STAKE = 1
FLAG_STAKE_ENTROPY_BIT = 2
FLAG_STAKE_MODIFIER_NEW = 4
MODIFIER_INTERVAL = 780


def dsha256(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def shown(digest):
    """A 256-bit value's text: its stored (digest) bytes, last first."""
    return digest[::-1].hex()


def as_number(stored):
    return int.from_bytes(stored, "little")


def proof(tag):
    """A hand-made proof hash in stored byte order."""
    return hashlib.sha256(("quorvelle known answer " + tag).encode()).digest()


# The modifier checksum: the top 32 bits of the double SHA-256 of the
# predecessor's checksum (none for the genesis entry), nFlags, the proof hash
# (zeros for proof of work) and the modifier.
def modifier_checksum(prev_checksum, flags, hash_proof, modifier):
    data = b"" if prev_checksum is None else struct.pack("<I", prev_checksum)
    data += struct.pack("<I", flags)
    data += hash_proof if flags & FLAG_PROOF_OF_STAKE else bytes(32)
    data += struct.pack("<Q", modifier)
    assert len(data) == (44 if prev_checksum is None else 48)
    return struct.unpack("<I", dsha256(data)[28:32])[0]


# A chain of three entries: the genesis entry (its proof hash not covered),
# a proof-of-stake entry, and a proof-of-work entry whose proof hash must be
# left out.
CHECKSUM_CHAIN = [
    (FLAG_STAKE_MODIFIER_NEW | FLAG_STAKE_ENTROPY_BIT, proof("genesis"), 0x0123456789ABCDEF),
    (FLAG_PROOF_OF_STAKE | FLAG_STAKE_MODIFIER_NEW, proof("stake"), 0xFEDCBA9876543210),
    (FLAG_STAKE_MODIFIER_NEW, proof("work"), 0x1122334455667788),
]


def checksum_chain():
    out, prev = [], None
    for flags, hash_proof, modifier in CHECKSUM_CHAIN:
        prev = modifier_checksum(prev, flags, hash_proof, modifier)
        out.append((flags, hash_proof, modifier, prev))
    return out


# The stake kernel: modifier (8 bytes), the coin's block time, the offset the
# caller passes, the coin's transaction time, the output index and the
# coinstake time (4 bytes each), hashed with double SHA-256.
KERNEL = {
    "modifier": 0x8877665544332211,
    "block_time": 1400000000,  # the stake fixture's source block
    "tx_prev_offset": 81,
    "tx_prev_time": 1400000000 - 3600,
    "prevout_n": 1,
    "tx_time": 1400000000 + 28800 + 86400,
}


def kernel_hash(k):
    data = struct.pack("<Q", k["modifier"])
    data += struct.pack("<IIIII", k["block_time"], k["tx_prev_offset"], k["tx_prev_time"], k["prevout_n"],
                        k["tx_time"])
    assert len(data) == 28
    return dsha256(data)


# Generating a new modifier: a window of candidates before the new block, 64
# rounds, each picking the candidate with the smallest selection hash among
# those not yet picked up to the round's stop (proof-of-stake hashes shifted
# down 32 bits), and one entropy bit per round.
def section_length(n):
    return MODIFIER_INTERVAL * 63 // (63 + 2 * (63 - n))


SELECTION_INTERVAL = sum(section_length(n) for n in range(64))
assert section_length(0) == 260 and section_length(63) == 780 and SELECTION_INTERVAL == 27489

SLOT = 1400000 * MODIFIER_INTERVAL
SELECTION_PREV_TIME = SLOT + 100
SELECTION_START = SLOT - SELECTION_INTERVAL
SELECTION_PREV_MODIFIER = 0x0F1E2D3C4B5A6978


def selection_chain():
    """(time, flags, proof hash) of every entry, oldest first: one that
    generated the previous modifier before the window, 80 crowded into the
    window's first 3000 seconds, and the new block's predecessor."""
    entries = [(SELECTION_START - 1000, FLAG_STAKE_MODIFIER_NEW, proof("before the window"))]
    for i in range(80):
        flags = (FLAG_PROOF_OF_STAKE if i % 3 == 0 else 0) | (FLAG_STAKE_ENTROPY_BIT if (i * 7 + 3) % 5 < 2 else 0)
        entries.append((SELECTION_START + 7 + 37 * i, flags, proof("candidate %d" % i)))
    entries.append((SELECTION_PREV_TIME, FLAG_STAKE_ENTROPY_BIT, proof("predecessor")))
    return entries


def next_modifier(entries):
    last_gen = max(i for i, e in enumerate(entries) if e[1] & FLAG_STAKE_MODIFIER_NEW)
    prev_modifier_time = entries[last_gen][0]
    prev_time = entries[-1][0]
    assert prev_modifier_time // MODIFIER_INTERVAL < prev_time // MODIFIER_INTERVAL
    start = prev_time // MODIFIER_INTERVAL * MODIFIER_INTERVAL - SELECTION_INTERVAL
    assert start == SELECTION_START
    # Walking back from the predecessor while the times stay in the window;
    # ordered by time (the times here are distinct, so the hash never decides).
    candidates = []
    for time, flags, hash_proof in reversed(entries):
        if time < start:
            break
        candidates.append((time, flags, hash_proof))
    candidates.sort(key=lambda c: c[0])
    assert len({c[0] for c in candidates}) == len(candidates)

    modifier, stop, selected = 0, start, set()
    for n in range(min(64, len(candidates))):
        stop += section_length(n)
        best, best_hash = None, None
        for index, (time, flags, hash_proof) in enumerate(candidates):
            if best is not None and time > stop:
                break
            if index in selected:
                continue
            selection = as_number(dsha256(hash_proof + struct.pack("<Q", SELECTION_PREV_MODIFIER)))
            if flags & FLAG_PROOF_OF_STAKE:
                selection >>= 32
            if best is None or selection < best_hash:
                best, best_hash = index, selection
        selected.add(best)
        if candidates[best][1] & FLAG_STAKE_ENTROPY_BIT:
            modifier |= 1 << n
    return modifier


# The genesis blocks, built from their committed values: one coinbase of
# version 1, which leaves its time out of its serialized form, and an 80-byte
# header. Their entries'
# checksums are the networks' height-0 modifier checkpoints.
GENESIS_BITS = 0x1E0FFFFF
GENESIS = [
    (False,
     "08795136517445238056987515653326978746565045253647784699110785997841012011001784",
     "0421c48aba23de98a9d4950cb9d3eaedcd317e10b603e5b8827b9c4cba01493eaa1062fd93301328112f86dbb5de398b95"
     "cdb94f2ee408cd444b6397cda3c9b8f5",
     1382342087, 3478262),
    (True,
     "On Novemember 18, 2014 the QVL testnet was launched.",
     "048671518ea4d71d2f8568d28e1c5f8038fa766af1a0aaa3089063ea2ad359911c7170cad465468fd7055fb3038c4c4b6e"
     "fba2460918691a21c38851e602370cad",
     1416351712, 1428277),
]


def compact_size(n):
    assert n < 253
    return bytes([n])


def push(data):
    if len(data) < 0x4C:
        return bytes([len(data)]) + data
    assert len(data) <= 0xFF
    return b"\x4c" + bytes([len(data)]) + data


def genesis_block(timestamp, pubkey_hex, time, nonce):
    script_sig = push(bytes.fromhex("ffff001d")) + push(b"\x04") + push(timestamp.encode())
    script_pubkey = push(bytes.fromhex(pubkey_hex)) + b"\xac"  # OP_CHECKSIG
    tx = struct.pack("<i", 1)
    tx += compact_size(1) + bytes(32) + struct.pack("<I", 0xFFFFFFFF)
    tx += compact_size(len(script_sig)) + script_sig + struct.pack("<I", 0xFFFFFFFF)
    tx += compact_size(1) + struct.pack("<q", 100000000) + compact_size(len(script_pubkey)) + script_pubkey
    tx += struct.pack("<I", 0)
    merkle_root = dsha256(tx)  # a single transaction is its own root
    header = struct.pack("<i", 1) + bytes(32) + merkle_root + struct.pack("<III", time, GENESIS_BITS, nonce)
    assert len(header) == 80
    block_hash = dsha256(header)
    flags = FLAG_STAKE_MODIFIER_NEW | (FLAG_STAKE_ENTROPY_BIT if block_hash[0] & 1 else 0)
    return merkle_root, block_hash, modifier_checksum(None, flags, bytes(32), 0)


def header_text():
    lines = [
        "// Known answers for the consensus hashes of the stake rules, computed by",
        "// stake_known_answers.py with Python's hashlib from hand-built cases,",
        "// independently of our code. Generated: rerun the script and replace this",
        "// file when a case changes; a ctest case checks that the two agree.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace stakeanswers {",
        "",
        "// Hashes are in the usual text form (most significant byte first).",
        "struct ChecksumEntry {",
        "    uint32_t nFlags;",
        "    uint64_t nStakeModifier;",
        "    uint32_t nChecksum;",
        "    const char* pszHashProof;",
        "};",
        "// The first entry has no predecessor and stands for the genesis entry.",
        "constexpr ChecksumEntry CHECKSUM_CHAIN[] = {",
    ]
    for flags, hash_proof, modifier, checksum in checksum_chain():
        lines.append('    {%d, 0x%016x, 0x%08x, "%s"},' % (flags, modifier, checksum, shown(hash_proof)))
    lines += ["};", ""]

    k = KERNEL
    lines += [
        "// The kernel's fields and its hash.",
        "constexpr uint64_t KERNEL_STAKE_MODIFIER = 0x%016x;" % k["modifier"],
        "constexpr uint32_t KERNEL_TIME_BLOCK_FROM = %d;" % k["block_time"],
        "constexpr uint32_t KERNEL_TX_PREV_OFFSET = %d;" % k["tx_prev_offset"],
        "constexpr uint32_t KERNEL_TIME_TX_PREV = %d;" % k["tx_prev_time"],
        "constexpr uint32_t KERNEL_PREVOUT = %d;" % k["prevout_n"],
        "constexpr uint32_t KERNEL_TIME_TX = %d;" % k["tx_time"],
        'constexpr const char* KERNEL_HASH = "%s";' % shown(kernel_hash(k)),
        "",
    ]

    entries = selection_chain()
    lines += [
        "struct SelectionEntry {",
        "    uint32_t nTime;",
        "    uint32_t nFlags;",
        "    const char* pszHashProof;",
        "};",
        "// Oldest first; the first generated SELECTION_PREV_MODIFIER, the last is",
        "// the predecessor of the block that generates SELECTION_NEW_MODIFIER.",
        "constexpr uint64_t SELECTION_PREV_MODIFIER = 0x%016x;" % SELECTION_PREV_MODIFIER,
        "constexpr uint64_t SELECTION_NEW_MODIFIER = 0x%016x;" % next_modifier(entries),
        "constexpr SelectionEntry SELECTION_CHAIN[] = {",
    ]
    for time, flags, hash_proof in entries:
        lines.append('    {%d, %d, "%s"},' % (time, flags, shown(hash_proof)))
    lines += ["};", ""]

    lines += [
        "struct GenesisAnswer {",
        "    bool fTestNetwork;",
        "    const char* pszMerkleRoot;",
        "    const char* pszHash;",
        "    uint32_t nModifierChecksum;",
        "};",
        "constexpr GenesisAnswer GENESIS[] = {",
    ]
    for testnet, timestamp, pubkey, time, nonce in GENESIS:
        merkle_root, block_hash, checksum = genesis_block(timestamp, pubkey, time, nonce)
        lines.append('    {%s, "%s",' % ("true" if testnet else "false", shown(merkle_root)))
        lines.append('     "%s", 0x%08x},' % (shown(block_hash), checksum))
    lines += ["};", "", "} // namespace stakeanswers", ""]
    return "\n".join(lines)


def main(argv):
    text = header_text()
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], encoding="utf-8") as f:
            if f.read() != text:
                sys.stderr.write("%s does not hold what stake_known_answers.py computes; regenerate it\n" % argv[2])
                return 1
        return 0
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
