// The work-buffer format of the "getwork" RPC command: the header padded as
// one SHA-256 message, a second padded block for the first hash, and the
// SHA-256 midstate after the header's first 64 bytes. Every 32-bit word of
// the buffers is byte-reversed, as external miners expect.
#pragma once

#include <cstddef>
#include <cstdint>

class CBlockHead;

static constexpr size_t WORK_DATA_SIZE = 128;
static constexpr size_t WORK_HASH1_SIZE = 64;
static constexpr size_t WORK_MIDSTATE_SIZE = 32;

// data: the 80 header bytes, the end marker 0x80 at byte 80 and the length
// of 640 bits in bytes 126..127; hash1: 32 zero bytes, the marker at byte 32
// and the length of 256 bits in bytes 62..63; both word-reversed. midstate:
// the eight state words (in host order) after the first 64 header bytes.
void FormatWorkBuffers(const CBlockHead& block, unsigned char midstate[WORK_MIDSTATE_SIZE],
                       unsigned char data[WORK_DATA_SIZE], unsigned char hash1[WORK_HASH1_SIZE]);

// Byte-reverses each of the 16 input words and runs one SHA-256 compression
// of those 64 bytes from initState; the eight resulting state words.
void ComputeSha256Midstate(uint32_t stateOut[8], const uint32_t input[16], const uint32_t initState[8]);
