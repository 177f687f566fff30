// The proof-of-work hash of a block: scrypt (RFC 7914) of the 80-byte header
// with N = 1024, r = 1, p = 1 and a 32-byte result, the header serving as both
// password and salt. The result is read as a uint256 with output byte 0 as the
// least significant byte.
//
// The hash needs 128 KiB of scratch memory starting on a 64-byte boundary.
// ComputeScryptHash takes it from the calling thread's stack, so threads that
// check or mine blocks need stacks well above that; the miner passes its own
// buffer to ComputeScryptHashScratch and reuses it for every nonce. Nothing
// here allocates on the heap.
#pragma once

#include "core/uint256.h"

#include <cstddef>
#include <cstdint>

// Size of the scratch buffer a caller passes: the 131072 bytes the hash works
// in, plus up to 63 bytes to reach the next 64-byte boundary. The bytes before
// that boundary are never touched.
constexpr size_t SCRYPT_SCRATCHPAD_SIZE = 131072 + 63;
constexpr size_t SCRYPT_HEADER_SIZE = 80;
constexpr size_t SCRYPT_HASH_SIZE = 32;

// The scrypt hash of pInput[0..80) into pOutput[0..32), working in the first
// 131072 bytes of pScratchpad from its first 64-byte boundary on. pScratchpad
// must hold at least SCRYPT_SCRATCHPAD_SIZE bytes.
void ComputeScryptHashScratch(const void* pInput, unsigned char* pOutput, unsigned char* pScratchpad);

// The same hash with a scratch buffer on the caller's stack.
void ComputeScryptHash(const void* pInput, unsigned char* pOutput);
uint256 ComputeScryptHash(const void* pInput);

// B = B xor Bx, then B = Salsa20/8(B): eight rounds on a copy of B whose words
// are then added to B modulo 2^32 (the Salsa20/8 core of RFC 7914).
void XorSalsa20_8(uint32_t B[16], const uint32_t Bx[16]);
