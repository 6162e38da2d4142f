// The values of the current scanner on which the frame manager's lookups depend. The
// scanner object provides them; the frame manager never drives the scanner.
#pragma once

#include <cstdint>

class CFrameScanner {
public:
    virtual ~CFrameScanner() = default;

    // Index into the per-model scanner table; 0 for an unknown scanner.
    virtual int GetModelIndex() const = 0;
    // Bit n-1 for model index n (first column of the per-model table).
    virtual std::uint32_t GetModelMask() const = 0;
    // 1 for the 7992-pixel sensor.
    virtual int GetCCDSetting() const = 0;
    // Width variant (0 or 1) and generation of the model.
    virtual int GetWidthVariant() const = 0;
    virtual int GetGeneration() const = 0;
    virtual std::uint32_t GetCapabilityBits() const = 0;
    // The attached feeder (2 is a slide feeder).
    virtual int GetFeederType() const = 0;
    // The feeder type byte of the status page, read without the capability test.
    virtual int GetStatusFeederType() const = 0;
    // The feeder variant of model 13 (6 or 7).
    virtual int GetFeederVariant() const = 0;
};
