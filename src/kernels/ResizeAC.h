// CResizeAC: the interface of the line resamplers. A resampler takes one 16-bit RGB
// source line per call and delivers at most one target line, telling the caller through
// two flags whether the next call needs the next source line and whether a line came out.
#pragma once

#include <cstdint>

class CResizeAC {
public:
    CResizeAC() = default;
    CResizeAC(const CResizeAC&) = delete;
    CResizeAC& operator=(const CResizeAC&) = delete;

    // `source` holds the current source line (3 x source width samples), `target` room for
    // 3 x target width samples. `needInput` false means the next call is given the same
    // source line again (it is not read); `produced` true means `target` holds the next
    // output line. After the last output line both flags come back false.
    virtual void ResizeLine(const std::uint16_t* source, std::uint16_t* target, bool& needInput,
                            bool& produced) = 0;
    // Starts an image of these sizes; `fullRange` clamps results to 65535 instead of
    // 16383. False when a size is 0, which leaves the resampler producing nothing.
    virtual bool Init(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t targetWidth,
                      std::uint32_t targetHeight, bool fullRange) = 0;
    virtual ~CResizeAC() = default;
};
