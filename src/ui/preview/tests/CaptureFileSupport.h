// A camera capture file as the program writes one, for the tests that develop it: a small
// stored image, a mosaic of a scene that changes across and down, and the capture record
// with its buffer geometry and white-balance gains; and a camera without a back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/capture/Camera.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"

namespace capture_file_support {

// The stored mosaic (with its margin) and the developed picture it gives.
constexpr int kWidth = 360, kHeight = 640, kMargin = 8;
constexpr int kDevelopedWidth = kWidth - 2 * kMargin, kDevelopedHeight = kHeight - 2 * kMargin;
constexpr float kStoredGains[3] = {1.5f, 1.0f, 1.25f};

// A scene that changes across and down, so that a region taken a pixel off shows.
inline std::vector<std::uint16_t> SceneMosaic() {
    std::vector<std::uint16_t> mosaic(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double rgb[3] = {6000 + 20000.0 * x / kWidth + 2000 * std::sin(y * 0.05),
                                   9000 + 15000.0 * y / kHeight + 1500 * std::cos(x * 0.04),
                                   5000 + 12000.0 * (x + y) / (kWidth + kHeight)};
            mosaic[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint16_t>(rgb[(y & 1) + (x & 1)]);
        }
    return mosaic;
}

// A one-shot capture file as the program writes one: a small image, the mosaic, and the
// capture record with its buffer geometry and white-balance gains.
inline CFileSpec WriteCaptureFile(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::filesystem::remove(folder / name);
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    spec.SetName(name);
    CRawImageFile file(spec);
    file.SetWidth(8);
    file.SetHeight(6);
    EXPECT_EQ(file.Open(false), 0);
    std::vector<std::uint8_t> lines(8 * 6 * 6, 0x40);
    EXPECT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
    std::vector<std::uint16_t> samples = SceneMosaic();
    EXPECT_EQ(file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
    CSourceInfo source;
    source.SetKind(1);
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_ccdType = 4;
    capture->m_iso = 100;
    auto& buffer = capture->m_bufferInfo;
    buffer.m_format = 5;
    buffer.m_width = kWidth;
    buffer.m_height = kHeight;
    buffer.m_leftMargin = buffer.m_rightMargin = buffer.m_topMargin = buffer.m_bottomMargin = kMargin;
    buffer.m_sampleLayout = 1;
    buffer.SetChannelGains(kStoredGains);
    EXPECT_EQ(file.WriteSourceInfo(&source), 0);
    EXPECT_EQ(file.Save(), 0);
    EXPECT_EQ(file.Close(), 0);
    return spec;
}

class CTestCamera : public CCamera {
public:
    CTestCamera() : CCamera(nullptr) {}
    std::uint32_t GetTickCount() override { return 0; }
    std::string GetSoftwareName() override { return "Vantrel test"; }
    bool QueryOption4(CStream*&) override { return false; }
    bool QueryOption5(CStream*&) override { return false; }
    void ReleaseStream(CStream* stream) override { delete stream; }
};

} // namespace capture_file_support
