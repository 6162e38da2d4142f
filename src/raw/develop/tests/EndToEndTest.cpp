// A single-shot capture written as the program's raw file, read back, developed in bands on
// threads through the capture's crop development and compared with the scene it was sampled
// from; the same capture exported by the export server, whose camera develops it through the
// development driver, as a TIFF read back by tiffinfo and as a DNG opened by LibRaw's
// raw-identify (each check skipped when its tool is not installed).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/RawExportDevelopment.h"
#include "core/AppState.h"
#include "devices/BackModelName.h"
#include "core/FileSpec.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "pipeline/ImageDataPC.h"
#include "raw/develop/DevelopRawImage.h"
#include "raw/develop/RawCropDevelopment.h"
#include "raw/develop/tests/DevelopTestSupport.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Progress.h"
#include "tasks/TaskContextSaveFromRuvo.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerSaveFromRuvo.h"
#include "tasks/tests/ExportTestSupport.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr int kSceneWidth = 400, kSceneHeight = 300, kMargin = 8;

// A smooth scene: ramps and a soft ripple, well inside the sample range.
void Scene(int x, int y, double* rgb) {
    rgb[0] = 9000 + 30000.0 * x / kSceneWidth + 2000 * std::sin(y * 0.05);
    rgb[1] = 12000 + 20000.0 * y / kSceneHeight + 1500 * std::cos(x * 0.04);
    rgb[2] = 7000 + 15000.0 * (x + y) / (kSceneWidth + kSceneHeight);
}

std::vector<std::uint16_t> SceneMosaic() {
    std::vector<std::uint16_t> m(static_cast<std::size_t>(kSceneWidth) * kSceneHeight);
    for (int y = 0; y < kSceneHeight; ++y)
        for (int x = 0; x < kSceneWidth; ++x) {
            double rgb[3];
            Scene(x, y, rgb);
            m[static_cast<std::size_t>(y) * kSceneWidth + x] =
                static_cast<std::uint16_t>(rgb[(y & 1) + (x & 1)]);
        }
    return m;
}

CFileSpec TempSpec(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::filesystem::remove(folder / name);
    CFileSpec spec;
    spec.SetPath(folder.string());
    spec.SetName(name);
    return spec;
}

void WriteCapture(const CFileSpec& spec, std::vector<std::uint16_t> samples) {
    CRawImageFile file(spec);
    file.SetWidth(8);
    file.SetHeight(6);
    ASSERT_EQ(file.Open(false), 0);
    std::vector<std::uint8_t> lines(8 * 6 * 6, 0x40);
    ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
    ASSERT_EQ(file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
    CSourceInfo source;
    source.SetKind(1);
    source.SetTime(CDateTime(2009, 3, 7, 14, 5, 33));
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_modelCode = 16;
    capture->m_ccdType = 4;
    capture->m_iso = 100;
    capture->m_exposureTime = 1u << 16 | 125; // 1/125 s
    capture->m_aperture = 8u << 16 | 1;       // f/8
    capture->m_focalLength = 80u << 16 | 1;   // 80 mm
    auto& b = capture->m_bufferInfo;
    b.m_format = 5;
    b.m_width = kSceneWidth;
    b.m_height = kSceneHeight;
    b.m_leftMargin = b.m_rightMargin = b.m_topMargin = b.m_bottomMargin = kMargin;
    b.m_sampleLayout = 1;
    ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    ASSERT_EQ(file.Save(), 0);
    CImageFileDirectory* preview = file.GetDirectory()->AppendDirectory();
    ASSERT_TRUE(preview->InitImage(4, 6, 2, 0, 72));
    CStream* out = preview->PrepareImageData(4 * 6 * 3);
    ASSERT_NE(out, nullptr);
    std::vector<std::uint8_t> pixels(4 * 6 * 3, 0x80);
    out->Write(pixels.data(), static_cast<int>(pixels.size()));
    ASSERT_EQ(file.Close(), 0);
}

// The record of a whole one-shot capture as the camera builds it from the file's capture
// record, with the colour correction's no-correction override; false without samples.
bool RecordFromCapture(CRawImageFile& file, std::vector<std::uint16_t>& samples, CRawDevelopRecord& record,
                       std::unique_ptr<CRawColorCorrection>& correction) {
    CSourceInfo* source = file.GetSourceInfo();
    CRawCaptureInfo* capture = source ? source->GetCaptureInfo() : nullptr;
    if (!capture)
        return false;
    std::uint32_t count = 0;
    file.ReadRawData(nullptr, &count);
    const auto& b = capture->m_bufferInfo;
    if (count != std::uint32_t(b.m_width * b.m_height))
        return false;
    samples.resize(count);
    if (file.ReadRawData(samples.data(), &count) != count)
        return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    capture->m_bufferInfo.GetActiveArea(&top, &left, &bottom, &right);
    record = MosaicRecord(samples, CXRect(0, 0, b.m_width, b.m_height), CXRect(left, top, right, bottom));
    record.m_cameraType = capture->m_ccdType;
    correction = CRawColorCorrection::Create(record.m_cameraType, 0, 5000, 50);
    correction->m_override = CRawColorCorrection::eOverrideNoCorrection;
    record.m_colorCorrection = correction.get();
    return true;
}

// The export server's camera: develops the capture through DevelopRawImage and writes the
// RGB16 rows into the image data the server reserved.
class CDevelopingCamera : public CExportCamera {
public:
    bool DevelopCaptureToStream(CStream* output, CRawImageFile* raw, CProgress* progress,
                                const CDevelopRecord&) override {
        std::vector<std::uint16_t> samples;
        CRawDevelopRecord record;
        std::unique_ptr<CRawColorCorrection> correction;
        if (!raw || !RecordFromCapture(*raw, samples, record, correction))
            return false;
        std::uint32_t width = 0, height = 0;
        raw->GetImageSize(&width, &height);
        std::vector<std::uint16_t> rgb(std::size_t(width) * height * 3);
        CTaskQueues queues(progress);
        queues.SetRange(1000);
        if (!DevelopRawImage(rgb.data(), record, nullptr, 0, 0, 0, &queues, 0, std::int32_t(width),
                             std::int32_t(height), raw, 0))
            return false;
        ++m_developments;
        output->Write(rgb.data(), static_cast<int>(rgb.size() * 2)); // a failed write throws
        return true;
    }
    void GetWhiteBalanceGains(std::int32_t, double, std::int32_t, std::int32_t, float gains[3]) override {
        gains[0] = gains[1] = gains[2] = 1.0f;
    }
    std::int32_t GetCaptureColorModel(CRawImageFile*) override { return 0; }
    int m_developments = 0;
};

class EndToEndTest : public RawDevelopTest {
protected:
    void SetUp() override {
        RawDevelopTest::SetUp();
        InstallRawExportLink();
        SetFileSpecSeparator('/');
        SetStreamFactory(new CStreamFactoryPC());
    }
    void TearDown() override {
        m_manager.reset();
        SetStreamFactory(nullptr);
        RawDevelopTest::TearDown();
    }
    // Exports the capture into the target through a real task manager and export server.
    CTask* Export(const CFileSpec& capture, const CFileSpec& target, bool openOutput) {
        if (!m_manager) {
            m_manager = std::make_unique<CTaskManagerPC>();
            auto* imageData = new CImageDataPC(m_source = new CFakeTiffSource);
            imageData->SetColorManager(&m_colors);
            EXPECT_NE(m_manager->AddServer(new CTaskServerSaveFromRuvoPC(imageData, m_source, &m_flow, &m_camera)), 0u);
        }
        CStream* output = nullptr;
        if (openOutput) {
            output = gStreamFactory->OpenStream(target);
            output->SetLength(0);
        }
        auto* correction = new CImageCorrection;
        correction->m_mode = eColorModeRGB16;
        auto* description = new CImageDescription;
        description->m_resolution = 254;
        description->m_zoom = 100.0f;
        auto* context = new CTaskContextSaveFromRuvo(capture, target, output, new CImageSetting(correction, description),
                                                     true, true, nullptr);
        const std::uint32_t id = m_manager->AddTask(context, "Export");
        EXPECT_NE(id, 0u);
        m_manager->PollTasks();
        m_manager->WaitForTask(id);
        return m_manager->FindTask(id);
    }

    CProfileColorManager m_colors{0};
    CFakeTiffSource* m_source = nullptr;
    CFakeCaptureFlow m_flow;
    CDevelopingCamera m_camera;
    std::unique_ptr<CTaskManagerPC> m_manager;
};

} // namespace

// Positions the development reports.
class CRecordingProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { m_positions.push_back(position); }
    std::vector<std::uint32_t> m_positions;
};

TEST_F(EndToEndTest, CaptureFileDevelopsInBandsCloseToItsScene) {
    const CFileSpec spec = TempSpec("develop-capture.ruvr");
    WriteCapture(spec, SceneMosaic());

    CRawImageFile file(spec);
    std::uint32_t outWidth = 0, outHeight = 0;
    file.GetImageSize(&outWidth, &outHeight);
    ASSERT_EQ(outWidth, std::uint32_t(kSceneWidth - 2 * kMargin));
    ASSERT_EQ(outHeight, std::uint32_t(kSceneHeight - 2 * kMargin));
    ASSERT_GT(PlanCaptureBands(0, std::int32_t(outHeight), 3, GetCaptureBandMargin(), false).size(), 1u);
    // The capture's crop development on three threads, its colours as the sensor read them.
    CRawCropDevelopment development(3);
    CRecordingProgress progress;
    progress.Begin(1000, "develop");
    SCropDevelopRequest request;
    request.progress = &progress;
    request.valueA = CRawColorCorrection::eOverrideNoCorrection;
    const std::size_t samples = std::size_t(outWidth) * outHeight * 3;
    std::vector<std::uint8_t> bytes(samples * 2);
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(DevelopCaptureCrop(&stream, &file, request, development));
    EXPECT_FALSE(progress.m_positions.empty());
    std::vector<std::uint16_t> output(samples);
    CStreamDirectMemory input(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(ReadShortArray(&input, reinterpret_cast<std::int16_t*>(output.data()), unsigned(samples)), samples);

    double squares = 0;
    long n = 0;
    for (std::uint32_t y = 4; y + 4 < outHeight; ++y)
        for (std::uint32_t x = 4; x + 4 < outWidth; ++x) {
            double rgb[3];
            Scene(int(x) + kMargin, int(y) + kMargin, rgb);
            for (int c = 0; c < 3; ++c) {
                const double d = output[(std::size_t(y) * outWidth + x) * 3 + c] - std::floor(rgb[c]);
                squares += d * d;
                ++n;
            }
        }
    const double psnr = 10 * std::log10(65535.0 * 65535.0 / (squares / n));
    EXPECT_GT(psnr, 35.0);
}

TEST_F(EndToEndTest, ExportServerWritesTheDevelopedCaptureAsTiffAndDng) {
    const CFileSpec spec = TempSpec("export-capture.ruvr");
    WriteCapture(spec, SceneMosaic());
    std::uint32_t width = 0, height = 0;
    {
        CRawImageFile file(spec);
        file.GetImageSize(&width, &height);
    }
    const CFileSpec tiff = TempSpec("export-capture.tif");
    CTask* task = Export(spec, tiff, true);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    EXPECT_EQ(m_camera.m_developments, 1);
    if (tifftest::HasTool("tiffinfo")) {
        int tiffStatus = -1;
        const std::string info = tifftest::RunTool({"tiffinfo", tiff.GetFullPath()}, &tiffStatus);
        EXPECT_EQ(tiffStatus, 0) << info;
        // The capture's EXIF directory is written and linked from the main one.
        EXPECT_EQ(info.find("offset 0."), std::string::npos) << info;
        EXPECT_NE(info.find("EXIF directory"), std::string::npos) << info;
        EXPECT_NE(info.find("Image Width: " + std::to_string(width) + " Image Length: " + std::to_string(height)),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
        EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    }
    if (tifftest::HasTool("exiftool")) {
        // The capture's facts as EXIF tags, read by an independent reader.
        int exifStatus = -1;
        const std::string tags = tifftest::RunTool({"exiftool", "-S", "-n", "-Make", "-Model", "-ExifVersion",
                                                    "-ExposureTime", "-ShutterSpeedValue", "-FNumber",
                                                    "-ApertureValue", "-FocalLength", "-DateTimeOriginal",
                                                    "-CreateDate", tiff.GetFullPath()},
                                                   &exifStatus);
        EXPECT_EQ(exifStatus, 0) << tags;
        for (const char* line : {"Make: Torvenmark", "ExifVersion: 0210", "DateTimeOriginal: 2009:03:07 14:05:33",
                                 "CreateDate: 2009:03:07 14:05:33"})
            EXPECT_NE(tags.find(line), std::string::npos) << line << "\n" << tags;
        // exiftool gives the speed and aperture values back as a time and an f-number.
        auto number = [&](const std::string& name) {
            const std::size_t at = tags.find(name + ": ");
            return at == std::string::npos ? -1.0 : std::stod(tags.substr(at + name.size() + 2));
        };
        for (const auto& [name, value] : {std::pair{"ExposureTime", 0.008}, std::pair{"ShutterSpeedValue", 0.008},
                                          std::pair{"FNumber", 8.0}, std::pair{"ApertureValue", 8.0},
                                          std::pair{"FocalLength", 80.0}})
            EXPECT_NEAR(number(name), value, value * 1e-5) << name << "\n" << tags;
        EXPECT_NE(tags.find("Model: " + GetBackModelName(16, 4)), std::string::npos) << tags;
    }

    const CFileSpec dng = TempSpec("export-capture.dng");
    task = Export(spec, dng, false);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fState, kTaskDone) << task->fStatusText;
    if (!tifftest::HasTool("raw-identify"))
        GTEST_SKIP() << "raw-identify (libraw-bin) is not installed";
    int status = -1;
    const std::string sizes = tifftest::RunTool({"raw-identify", "-s", dng.GetFullPath()}, &status);
    EXPECT_EQ(status, 0) << sizes;
    EXPECT_NE(sizes.find("\t" + std::to_string(width) + "\t" + std::to_string(height)), std::string::npos) << sizes;
}
