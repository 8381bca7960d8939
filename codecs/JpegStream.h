// Small routines that look into a JPEG datastream without decoding it: where it starts, how
// long it is, its embedded ICC profile and the quality it was written with.
// All read the stream from its current position. FindJpegStart, GetJpegStreamLength and
// ReadJpegICCProfile put the position back; EstimateJpegQualities leaves it after the last byte
// it read. None throws for bad data.
#pragma once

#include <cstdint>
#include <vector>

class TStream;
class TIOParamsVals;

// Position of the first FF D8 FF within the 100 bytes from the current position, or -1.
int64_t FindJpegStart(TStream& stream);

// Bytes from the current position to just past the first end-of-image marker outside any
// segment (to the end of the stream when there is none).
uint32_t GetJpegStreamLength(TStream& stream);

// Joins the "ICC_PROFILE" APP2 chunks that come before the frame header, in sequence order,
// into params.EmbeddedProfile. Chunks too short to hold their header, or whose sequence number
// is 0 or above their chunk count, are passed over. The params are untouched when no usable
// chunk is found.
void ReadJpegICCProfile(TStream& stream, TIOParamsVals& params);

// Quality estimates (1..100) of the luminance and chrominance tables of the first DQT segment,
// at most 15; returns how many there are. Tables other than 0 and 1 give no estimate.
int32_t EstimateJpegQualities(TStream& stream, std::vector<int32_t>& qualities);
