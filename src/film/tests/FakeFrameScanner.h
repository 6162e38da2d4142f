// A scanner of a chosen model for the frame manager's lookups, with the table values that
// the tests set by hand.
#pragma once

#include <cstdint>

#include "film/FrameScanner.h"

class FakeFrameScanner : public CFrameScanner {
public:
    explicit FakeFrameScanner(int model) : model(model) {}
    int GetModelIndex() const override { return model; }
    std::uint32_t GetModelMask() const override { return model == 0 ? 0 : 1u << (model - 1); }
    int GetCCDSetting() const override { return ccd; }
    int GetWidthVariant() const override { return widthVariant; }
    int GetGeneration() const override { return generation; }
    std::uint32_t GetCapabilityBits() const override { return capabilities; }
    int GetFeederType() const override { return feederType; }
    int GetStatusFeederType() const override { return feederType; }
    int GetFeederVariant() const override { return feederVariant; }

    int model;
    int ccd = 0;
    int widthVariant = 0;
    int generation = 0;
    std::uint32_t capabilities = 0;
    int feederType = 0;
    int feederVariant = 0;
};
