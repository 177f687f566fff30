"""Proof-of-work by hand for whole-node tests: "getwork" data solved with
scrypt, and blocks assembled from a "getblocktemplate" answer with a coinbase
of their own (version 1, as proof-of-work coinbases are).
"""

import hashlib
import struct

from nodenet import compact_size, sha256d


def swap_words(data):
    """The bytes with each 4-byte word reversed (the work-data form)."""
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def work_hash(header):
    return hashlib.scrypt(header, salt=header, n=1024, r=1, p=1, dklen=32)


def solve_header(header, target):
    """The 80-byte header with the first nonce from its own whose scrypt hash meets target."""
    nonce = struct.unpack_from("<I", header, 76)[0]
    while True:
        candidate = header[:76] + struct.pack("<I", nonce)
        if int.from_bytes(work_hash(candidate), "little") <= target:
            return candidate
        nonce = (nonce + 1) & 0xffffffff


def solve_work(work):
    """The "data" of a getwork answer, solved."""
    data = swap_words(bytes.fromhex(work["data"]))
    target = int.from_bytes(bytes.fromhex(work["target"]), "little")
    return swap_words(solve_header(data[:80], target) + data[80:]).hex()


def script_number(n):
    out = bytearray()
    while n:
        out.append(n & 0xff)
        n >>= 8
    if out and out[-1] & 0x80:
        out.append(0)
    return bytes(out)


def push(data):
    return bytes([len(data)]) + data


def coinbase_tx(height, value):
    """A version-1 coinbase for the height paying value to OP_TRUE."""
    script_sig = push(script_number(height)) + push(b"\x01")
    return (struct.pack("<i", 1) + b"\x01" + b"\x00" * 32 + b"\xff" * 4 + push(script_sig) + b"\xff" * 4 +
            b"\x01" + struct.pack("<q", value) + push(b"\x51") + struct.pack("<I", 0))


def merkle_root(txids):
    level = list(txids)
    while len(level) > 1:
        if len(level) % 2:
            level.append(level[-1])
        level = [sha256d(level[i] + level[i + 1]) for i in range(0, len(level), 2)]
    return level[0]


def assemble_block(template, extra_txs=()):
    """A solved block of the template's header fields: its own coinbase, then extra_txs (raw bytes)."""
    txs = [coinbase_tx(template["height"], template["coinbasevalue"])] + list(extra_txs)
    header = (struct.pack("<i", template["version"]) + bytes.fromhex(template["previousblockhash"])[::-1] +
              merkle_root([sha256d(tx) for tx in txs]) + struct.pack("<I", template["curtime"]) +
              bytes.fromhex(template["bits"])[::-1] + struct.pack("<I", 0))
    target = int(template["target"], 16)
    return (solve_header(header, target) + compact_size(len(txs)) + b"".join(txs)).hex()
