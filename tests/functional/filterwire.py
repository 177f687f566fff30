"""The light-client side of the wire protocol for the bloom filter and alert
tests: transaction and block parsing, MurmurHash3 and the peer bloom filter
("filterload" payload), the receiving side of "merkleblock" (pruned merkle
tree extraction), and until_pong, which collects what a node sends before it
answers a ping. Framing and the peer connection live in nodenet.
"""

import math
import os
import struct
import time

from nodenet import PEER_TIMEOUT, compact_size, sha256d

BLOOM_SEED_MULTIPLIER = 0xFBA4C795
FILTER_UPDATE_NONE = 0
FILTER_UPDATE_ALL = 1
INV_TX = 1
INV_BLOCK = 2
INV_FILTERED_BLOCK = 3
# The largest transaction count a block of at most 1000000 bytes can hold.
MAX_MERKLE_TRANSACTIONS = 16666


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("end of data")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        values = struct.unpack(fmt, self.take(struct.calcsize(fmt)))
        return values[0] if len(values) == 1 else values

    def compact(self):
        first = self.take(1)[0]
        if first < 0xfd:
            return first
        return self.unpack({0xfd: "<H", 0xfe: "<I", 0xff: "<Q"}[first])

    def var_bytes(self):
        return self.take(self.compact())

    def at_end(self):
        return self.pos == len(self.data)


def var_bytes(data):
    return compact_size(len(data)) + data


def hex_hash(raw):
    """A 32-byte hash as the node prints it (most significant byte first)."""
    return raw[::-1].hex()


class Transaction:
    """A transaction as serialized in network streams of version 2000001 and
    block files: its time comes last, after the lock time, from version 2 on."""

    def __init__(self, reader):
        start = reader.pos
        self.version = reader.unpack("<i")
        self.vin = []
        for _ in range(reader.compact()):
            prev_hash, prev_n = reader.take(32), reader.unpack("<I")
            script_sig = reader.var_bytes()
            reader.unpack("<I")
            self.vin.append((prev_hash, prev_n, script_sig))
        self.vout = []
        for _ in range(reader.compact()):
            value = reader.unpack("<q")
            self.vout.append((value, reader.var_bytes()))
        self.lock_time = reader.unpack("<I")
        self.time = reader.unpack("<I") if self.version >= 2 else 0
        self.raw = reader.data[start:reader.pos]
        self.txid = sha256d(self.raw)

    @classmethod
    def parse(cls, raw):
        reader = Reader(raw)
        tx = cls(reader)
        if not reader.at_end():
            raise ValueError("trailing bytes after the transaction")
        return tx


class Block:
    def __init__(self, raw):
        reader = Reader(raw)
        self.header = reader.take(80)
        self.version = struct.unpack_from("<i", self.header)[0]
        self.merkle_root = self.header[36:68]
        self.hash = sha256d(self.header)
        self.txs = [Transaction(reader) for _ in range(reader.compact())]
        self.signature = reader.var_bytes() if self.version > 2 else b""
        if not reader.at_end():
            raise ValueError("trailing bytes after the block")


def murmur3(seed, data):
    """MurmurHash3 x86 32-bit."""
    c1, c2, mask = 0xcc9e2d51, 0x1b873593, 0xffffffff
    h = seed & mask
    rotl = lambda x, r: ((x << r) | (x >> (32 - r))) & mask
    blocks = len(data) // 4
    for i in range(blocks):
        k = struct.unpack_from("<I", data, 4 * i)[0]
        k = rotl((k * c1) & mask, 15) * c2 & mask
        h = (rotl(h ^ k, 13) * 5 + 0xe6546b64) & mask
    tail = data[4 * blocks:]
    k = 0
    for i, byte in enumerate(tail):
        k |= byte << (8 * i)
    if tail:
        k = rotl((k * c1) & mask, 15) * c2 & mask
        h ^= k
    h ^= len(data)
    h ^= h >> 16
    h = (h * 0x85ebca6b) & mask
    h ^= h >> 13
    h = (h * 0xc2b2ae35) & mask
    h ^= h >> 16
    return h


class BloomFilter:
    """A filter sized like the node's own sizing constructor."""

    def __init__(self, elements, rate, tweak, flags):
        bits = int(-1 / (math.log(2) ** 2) * elements * math.log(rate))
        self.bits = bytearray(36000 if bits > 288000 else bits // 8)
        self.hash_count = min(int((len(self.bits) * 8) // elements * math.log(2)), 50)
        self.tweak = tweak
        self.flags = flags

    def _indexes(self, data):
        for i in range(self.hash_count):
            seed = (i * BLOOM_SEED_MULTIPLIER + self.tweak) & 0xffffffff
            yield murmur3(seed, data) % (len(self.bits) * 8)

    def insert(self, data):
        for index in self._indexes(data):
            self.bits[index >> 3] |= 1 << (index & 7)

    def contains(self, data):
        return all(self.bits[index >> 3] & (1 << (index & 7)) for index in self._indexes(data))

    def payload(self):
        """The "filterload" payload."""
        return var_bytes(bytes(self.bits)) + struct.pack("<IIB", self.hash_count, self.tweak, self.flags)


class MerkleBlock:
    """A "merkleblock" payload: the header and the pruned merkle tree."""

    def __init__(self, payload):
        reader = Reader(payload)
        self.header = reader.take(80)
        self.hash = sha256d(self.header)
        self.merkle_root = self.header[36:68]
        self.tx_count = reader.unpack("<I")
        self.hashes = [reader.take(32) for _ in range(reader.compact())]
        flag_bytes = reader.var_bytes()
        self.flag_byte_count = len(flag_bytes)
        self.bits = [bool(flag_bytes[i // 8] & (1 << (i % 8))) for i in range(8 * len(flag_bytes))]
        if not reader.at_end():
            raise ValueError("trailing bytes after the merkleblock")

    def _width(self, height):
        return (self.tx_count + (1 << height) - 1) >> height

    def extract(self):
        """(root the tree proves, [matched txids]); root None when inconsistent."""
        if (self.tx_count == 0 or self.tx_count > MAX_MERKLE_TRANSACTIONS or
                len(self.hashes) > self.tx_count or len(self.bits) < len(self.hashes)):
            return None, []
        height = 0
        while self._width(height) > 1:
            height += 1
        self._bits_used = self._hashes_used = 0
        self._malformed = False
        matches = []
        root = self._extract(height, 0, matches)
        if (self._malformed or (self._bits_used + 7) // 8 != self.flag_byte_count or
                self._hashes_used != len(self.hashes)):
            return None, []
        return root, matches

    def _extract(self, height, pos, matches):
        if self._bits_used >= len(self.bits):
            self._malformed = True
            return bytes(32)
        parent_of_match = self.bits[self._bits_used]
        self._bits_used += 1
        if height == 0 or not parent_of_match:
            if self._hashes_used >= len(self.hashes):
                self._malformed = True
                return bytes(32)
            node = self.hashes[self._hashes_used]
            self._hashes_used += 1
            if height == 0 and parent_of_match:
                matches.append(node)
            return node
        left = self._extract(height - 1, 2 * pos, matches)
        right = self._extract(height - 1, 2 * pos + 1, matches) if 2 * pos + 1 < self._width(height - 1) else left
        return sha256d(left + right)


def inv_payload(items):
    """A "getdata" or "inv" payload of (type, raw 32-byte hash) items."""
    return compact_size(len(items)) + b"".join(struct.pack("<i", t) + h for t, h in items)


def until_pong(peer, timeout=PEER_TIMEOUT):
    """Every message the node sends before it answers a fresh ping, in order."""
    nonce = os.urandom(8)
    peer.send("ping", nonce)
    seen = []
    deadline = time.monotonic() + timeout
    while True:
        msg = peer.receive(max(0.1, deadline - time.monotonic()))
        if msg is None:
            raise ConnectionError("node closed the connection")
        if msg == ("pong", nonce):
            return seen
        seen.append(msg)
        if time.monotonic() > deadline:
            raise TimeoutError("no pong within %ss" % timeout)
