// CCITT T.4 (fax Group 3, modified Huffman) and T.6 (Group 4) coding of bilevel rows.
// Decoded rows hold 1 for white; encoders take rows whose set bits are black. Fill order 1
// reads and writes the most significant bit of each byte first, 2 the least significant.
#pragma once

#include "platform/core/Streams.h"

#include <atomic>
#include <cstdint>
#include <vector>

// One-dimensional row from bitPos; returns the bit position after the row.
int64_t CCITTDecode1DRow(uint8_t* row, const uint8_t* data, int64_t dataLength, int32_t fillOrder, int64_t bitPos,
                         int32_t width);
// Modified Huffman row from bit 0; returns the bytes used, rounded up to a whole byte.
int64_t CCITTDecodeHuffmanRow(uint8_t* row, const uint8_t* data, int64_t dataLength, int32_t fillOrder,
                              int32_t width);
// Two-dimensional row from bitPos against refRow (read, then replaced by the decoded row;
// all white before a strip's first row); returns the bit position after the row.
int64_t CCITTDecode2DRow(uint8_t* row, const uint8_t* data, int64_t dataLength, bool group3, int32_t fillOrder,
                         int64_t bitPos, uint8_t* refRow, int32_t width);

// Encoder state carried from row to row within one strip.
struct TCCITTEncodeState {
    int32_t PendingBits = 0;
    uint8_t PendingByte = 0;
    std::vector<uint8_t> RefRow;  // empty at the start of a strip
};

// Each encodes one row (row = null flushes the strip). A short write sets *abort.
void CCITTEncodeHuffmanRow(const uint8_t* row, int32_t width, TStream& out, int32_t fillOrder,
                           std::atomic<bool>* abort, TCCITTEncodeState& state);
void CCITTEncodeG3Row(const uint8_t* row, int32_t width, TStream& out, int32_t fillOrder, std::atomic<bool>* abort,
                      TCCITTEncodeState& state);
void CCITTEncodeG3_2DRow(const uint8_t* row, int32_t width, TStream& out, int32_t fillOrder,
                         std::atomic<bool>* abort, TCCITTEncodeState& state);
void CCITTEncodeG4Row(const uint8_t* row, int32_t width, TStream& out, int32_t fillOrder, std::atomic<bool>* abort,
                      TCCITTEncodeState& state);
