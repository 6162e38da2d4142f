// Small sensor frames for the defect analysis tests: a calibration object on an unconnected
// camera whose store keeps the reports it is given in memory, a geometry with borders, dark
// columns (area 0) and optionally an inner zone (area 13) and a meeting column, and a frame
// generator that plants columns, points and charge lag into flat or Bayer-lit frames.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "camera/capture/tests/ClockedTestCamera.h"
#include "raw/corrections/SensorGeometry.h"
#include "testing/ManualClock.h"

namespace defect_frames {

class CReportingCalibration : public CCameraCalibration {
public:
    explicit CReportingCalibration(CCamera* camera) : CCameraCalibration(camera) {}
    bool OpenSection(const char* name, int, int) override {
        m_open = name;
        reports[m_open].clear();
        return true;
    }
    void CloseSection(int) override { m_open.clear(); }
    void WriteSection(const void* data, std::uint32_t length, int) override {
        if (!m_open.empty())
            reports[m_open].append(static_cast<const char*>(data), length);
    }
    bool ReadSection(void*, std::uint32_t, int) override { return false; }
    CStream* OpenCalibrationStream(const char*) override { return nullptr; }
    void OnRestart() override {}
    std::int64_t GetItemTime(const char*, int) override { return 0; }
    bool OpenSectionForAppend(const char* name, int) override {
        m_open = name;
        return true;
    }
    std::uint32_t GetSectionSize(int) override { return 0; }
    void DeleteSection(int) override {}
    void OnCalibrationShot(int, int) override {}
    void CopyShot(std::uint16_t*, int, int, int, int) override {}
    void WriteNamedFile(const char*, const void*, std::uint32_t, const void*, std::uint32_t) override {}
    void LogText(const char*, int) override {}
    void ReleaseDarkFrame(int, int) override {}

    std::map<std::string, std::string> reports;

private:
    std::string m_open;
};

// A rectangle of rows [r0, r1) and columns [c0, c1).
struct Area {
    int r0, c0, r1, c1;
};

// A calibration object with a width x height sensor: active area inside the borders, area 0 the
// dark columns left of the active area, a fresh bad-pixel map.
struct DefectRig {
    DefectRig(int width, int height, int top, int left, int bottom, int right) {
        calibration = std::make_unique<CReportingCalibration>(&camera);
        SensorGeometry& g = calibration->sensorGeometry;
        g.width = width, g.height = height;
        g.top = top, g.left = left, g.bottom = bottom, g.right = right;
        g.refWidth = width, g.refHeight = height, g.refTop = top, g.refLeft = left;
        g.refBottom = bottom, g.refRight = right;
        g.columnMarkA = -1;
        g.areaFlags = 0;
        SetArea(0, {0, 0, height, left});
        calibration->bitmapWords = (width + 31) / 32;
        calibration->badPixelMap =
            std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(height) * calibration->bitmapWords);
    }
    void SetArea(int area, Area a) {
        SensorGeometry& g = calibration->sensorGeometry;
        g.areaFlags |= 1u << area;
        g.areas[static_cast<std::size_t>(area)] = {a.r0, a.c0, g.height - a.r1, g.width - a.c1};
    }
    bool Bad(int x, int y) const {
        return (calibration->badPixelMap[static_cast<std::size_t>(y) * calibration->bitmapWords + x / 32] >>
                (31 - x % 32)) &
               1u;
    }
    void SetBad(int x, int y) {
        calibration->badPixelMap[static_cast<std::size_t>(y) * calibration->bitmapWords + x / 32] |=
            0x80000000u >> (x % 32);
    }
    const SensorGeometry& Geometry() const { return calibration->sensorGeometry; }

    CManualClock clock{1000};
    CClockedTestCamera camera{clock};
    std::unique_ptr<CReportingCalibration> calibration;
};

// A frame of the rig's size. The dark columns left of `darkEnd` keep the dark level when the
// frame is lit.
struct Frame {
    Frame(int w, int h, int darkEnd = 0)
        : width(w), height(h), darkColumns(darkEnd), samples(static_cast<std::size_t>(w) * h) {}
    std::uint16_t& at(int x, int y) { return samples[static_cast<std::size_t>(y) * width + x]; }
    // Every sample `value`.
    Frame& Flat(int value) {
        for (auto& s : samples)
            s = static_cast<std::uint16_t>(value);
        return *this;
    }
    // Bayer light (red at even row and even column), the dark columns at `dark`.
    Frame& Bayer(int red, int green1, int green2, int blue, int dark = 0) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int channel = 2 * (y & 1) + (x & 1);
                const int v = x < darkColumns ? dark
                              : channel == 0  ? red
                              : channel == 1  ? green1
                              : channel == 2  ? green2
                                              : blue;
                at(x, y) = static_cast<std::uint16_t>(v);
            }
        return *this;
    }
    Frame& Lit(int level, int dark = 0) { return Bayer(level, level, level, level, dark); }
    Frame& Column(int x, int value, int fromRow = 0) {
        for (int y = fromRow; y < height; ++y)
            at(x, y) = static_cast<std::uint16_t>(value);
        return *this;
    }
    int width, height, darkColumns;
    std::vector<std::uint16_t> samples;
};

} // namespace defect_frames
