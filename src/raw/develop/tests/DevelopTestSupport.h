// Shared set-up of the raw development tests: preferences, a debug manager with the noise
// reduction off and the band engine selected, records over small generated mosaics, and a
// progress sink that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline/RawColorCorrection.h"
#include "pipeline/RawColorParams.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/TaskQueues.h"

class RawDevelopTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCameraPreferences(&m_preferences);
        SetDebugManager(&m_debug);
        m_debug.SetKey(u"noNr", 1, false);
        for (auto& value : debugValue)
            value = 0;
    }
    void TearDown() override {
        SetCameraPreferences(nullptr);
        SetDebugManager(nullptr);
        ReleaseRawColorParams();
        for (auto& value : debugValue)
            value = 0;
        debugValue[36] = 1;
    }

    CCameraPreferences m_preferences;
    CDebugManager m_debug;
};

// A one-shot record over `samples` (data rectangle `data`, packed rows), the image rectangle
// `image` and the output rectangle it turns into.
inline CRawDevelopRecord MosaicRecord(std::vector<std::uint16_t>& samples, const CXRect& data, const CXRect& image,
                                      int rotation = 0) {
    CRawDevelopRecord r;
    r.m_samples = samples.data();
    r.m_bufferWidth = data.m_right - data.m_left;
    r.m_dataRect = data;
    r.m_imageRect = image;
    r.m_rotation = static_cast<std::uint16_t>(rotation);
    const bool turned = rotation == 90 || rotation == 270;
    const int w = image.m_right - image.m_left, h = image.m_bottom - image.m_top;
    r.m_outputRect = CXRect(0, 0, turned ? h : w, turned ? w : h);
    return r;
}

// A mosaic whose sites take the value of their colour: red at even rows and columns, greens
// of the red rows, greens of the blue rows, blue at odd rows and columns.
inline std::vector<std::uint16_t> FlatMosaic(int width, int height, std::uint16_t red, std::uint16_t green1,
                                             std::uint16_t green2, std::uint16_t blue) {
    std::vector<std::uint16_t> m(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m[static_cast<std::size_t>(y) * width + x] =
                (y & 1) ? ((x & 1) ? blue : green2) : ((x & 1) ? green1 : red);
    return m;
}

// Records every reported position (the low half of the packed value); cancels on request.
class CRecordingQueues : public CTaskQueues {
public:
    explicit CRecordingQueues(std::uint16_t range = 1000) { SetRange(range); }
    void ReportProgress(std::uint32_t packed) override { m_positions.push_back(static_cast<int>(packed & 0xFFFF)); }
    bool IsCancelled() override {
        ++m_polls;
        return m_cancel;
    }
    std::vector<int> m_positions;
    int m_polls = 0;
    bool m_cancel = false;
};
