// The ratio demosaic of a capture frame (methods 15 and 16 of the frame development): greens by
// the pattern of their four neighbours, ratio spikes suppressed along rows and columns, the
// colours from colour-to-green ratios, the luminance zipper smoothed, and clipped colours taken
// from the unclipped direction. Works on the frame's samples without white balance and writes
// the whole frame (three samples a pixel, rows of the frame's width), a two-pixel black frame
// around it.
#pragma once

#include <cstdint>

class CRawShotImage;
using CCaptureFrame = CRawShotImage;
class CTaskQueues;
struct DemosaicJob;

struct RatioDemosaicRecord {
    const CCaptureFrame* frame = nullptr;
    const DemosaicJob* job = nullptr;
    std::uint16_t* output = nullptr;
    std::int32_t width = 0, height = 0;
};

RatioDemosaicRecord InitRatioDemosaic(const DemosaicJob& job);
// All stages with progress (hundredths of the sink's span) and a cancel poll after each;
// false when cancelled (the later stages unrun) or without samples or line memory.
bool DemosaicFrameByRatios(CTaskQueues* sink, const RatioDemosaicRecord& record);

void InterpolateGreenByPattern(const RatioDemosaicRecord& record);
void SuppressRatioSpikes(const RatioDemosaicRecord& record, bool alongRows);
void InterpolateColoursByRatio(const RatioDemosaicRecord& record);
// `line` holds max(width, height) luminances of the line before its changes.
void SmoothLuminanceZipper(const RatioDemosaicRecord& record, bool alongRows, std::uint32_t* line);
void RepairClippedColours(const RatioDemosaicRecord& record);
