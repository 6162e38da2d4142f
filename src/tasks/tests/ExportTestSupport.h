// Fakes of the export server's neighbours: a file source that reads TIFF files with libtiff
// and serves their lines as a scanner would, a capture flow that records what it is asked,
// a camera whose development the test shapes, and writers of raw scan files and captures.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/Stream.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/tests/ScanFakes.h"
#include "tasks/ExportJob.h"
#include "tasks/ExportServices.h"
#include "tiff/ImageFileDirectory.h"

// Reads an RGB 16-bit TIFF file whole and serves it line by line.
class CFakeTiffSource : public CImageSource<CScannerTIFF>, public CExportFileSource {
public:
    CFakeTiffSource() : CImageSource<CScannerTIFF>(0, 0, nullptr) {}

    bool SetFile(const CFileSpec& file) override {
        ++m_setFiles;
        m_lastFile = file.GetFullPath();
        TIFF* tiff = TIFFOpen(m_lastFile.c_str(), "r");
        if (tiff == nullptr)
            return false;
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 0, samples = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        bool ok = bits == 16 && samples == 3 && width > 0 && height > 0;
        std::vector<std::uint16_t> pixels;
        if (ok) {
            pixels.resize(static_cast<std::size_t>(width) * height * 3);
            for (std::uint32_t y = 0; y < height && ok; ++y)
                ok = TIFFReadScanline(tiff, pixels.data() + static_cast<std::size_t>(y) * width * 3, y) == 1;
        }
        TIFFClose(tiff);
        if (!ok)
            return false;
        for (auto& sample : pixels)
            sample = static_cast<std::uint16_t>(sample >> 2); // 14-bit lines
        m_pixels = std::move(pixels);
        m_width = width;
        m_height = height;
        m_line = 0;
        m_length = static_cast<float>(width) / 100.0f; // centimetres at 254 pixels an inch
        m_across = static_cast<float>(height) / 100.0f;
        return true;
    }
    void SetScanResolution(std::uint16_t resolution) override { m_resolution = resolution; }

    int m_setFiles = 0;
    std::string m_lastFile;
    std::uint16_t m_resolution = 0;
};

class CFakeCaptureFlow : public CExportCaptureFlow {
public:
    int ConvertTIFFToJPEG(const CFileSpec& tiff, const CFileSpec& jpeg, std::int16_t quality) override {
        std::lock_guard guard(m_lock);
        m_quality = quality;
        if (TIFF* t = TIFFOpen(tiff.GetFullPath().c_str(), "r")) {
            TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &m_convertedBits);
            TIFFClose(t);
        }
        if (m_convertFails)
            return 1;
        std::filesystem::copy_file(tiff.GetFullPath(), jpeg.GetFullPath(),
                                   std::filesystem::copy_options::overwrite_existing);
        return 0;
    }
    void OpenInLinkedApp(const CFileSpec& file, bool) override { m_opened.push_back(file.GetName()); }
    bool IsOpenResultOn() override { return m_openResultOn; }
    void WriteSettingToFile(CImageCorrection* correction, CImageDescription*, const CFileSpec& raw,
                            const std::string& name, bool) override {
        m_storedSettings.push_back({raw.GetName(), correction, name});
    }
    void UpdateImageEntry(const CFileSpec& file) override { m_updated.push_back(file.GetName()); }
    void ShowDevelopProgress(const CFileSpec&, int tenths) override { m_progress.push_back(tenths); }
    void FinishExportJob(CExportJob* job) override {
        job->WriteJobFile();
        job->DeleteSourceFiles();
        ++m_finishedJobs;
    }

    struct Stored {
        std::string source;
        CImageCorrection* correction;
        std::string name;
    };
    std::mutex m_lock;
    bool m_convertFails = false;
    std::uint16_t m_convertedBits = 0;
    std::int16_t m_quality = 0;
    bool m_openResultOn = false;
    std::vector<std::string> m_opened;
    std::vector<Stored> m_storedSettings;
    std::vector<std::string> m_updated;
    std::vector<int> m_progress;
    int m_finishedJobs = 0;
};

// Develops a capture as a grey ramp into the reserved image data; the test may replace the
// development.
class CFakeCamera : public CExportCamera {
public:
    bool DevelopCaptureToStream(CStream* output, CRawImageFile*, CProgress* progress,
                                const CDevelopRecord& record) override {
        m_records.push_back(record);
        if (m_develop)
            return m_develop(output, progress);
        return true;
    }
    void GetWhiteBalanceGains(std::int32_t kelvin, double, std::int32_t, std::int32_t, float gains[3]) override {
        m_kelvin = kelvin;
        gains[0] = 2.0f;
        gains[1] = 1.0f;
        gains[2] = 1.5f;
    }
    std::int32_t GetCaptureColorModel(CRawImageFile*) override { return 7; }

    std::vector<CDevelopRecord> m_records;
    std::function<bool(CStream*, CProgress*)> m_develop;
    std::int32_t m_kelvin = 0;
};

// A raw scan file of width x height RGB 16-bit pixels, source kind 0 (or no source record).
inline void WriteScanFile(const CFileSpec& spec, std::uint32_t width, std::uint32_t height, bool sourceInfo = true) {
    CRawImageFile file(spec);
    file.SetWidth(width);
    file.SetHeight(height);
    ASSERT_EQ(file.Open(false), 0);
    std::vector<std::uint16_t> lines(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i] = static_cast<std::uint16_t>((i * 40503u) & 0xFFFF);
    ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size() * 2), true), 0);
    if (sourceInfo) {
        CSourceInfo source;
        source.SetKind(0);
        source.SetResolution(254);
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    }
    ASSERT_EQ(file.Save(), 0);
    ASSERT_EQ(file.Close(), 0);
}

// A single-shot camera capture of width x height mosaic samples with a small preview.
inline void WriteCaptureFile(const CFileSpec& spec, int width, int height, const std::vector<CTagIPTC>& iptc = {}) {
    CRawImageFile file(spec);
    file.SetWidth(8);
    file.SetHeight(6);
    ASSERT_EQ(file.Open(false), 0);
    std::vector<std::uint8_t> lines(8 * 6 * 6, 0x40);
    ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(width * height));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((i * 2654435761u >> 9) & 0x3FFF);
    ASSERT_EQ(file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
    CSourceInfo source;
    source.SetKind(1);
    source.SetTime(CDateTime(2009, 3, 7, 14, 5, 33));
    source.SetDeviceSerial("KZ00004711");
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_modelCode = 16;
    capture->m_ccdType = 6;
    capture->m_iso = 100;
    capture->m_exposureTime = (1u << 16) | 125u;
    capture->m_aperture = (8u << 16) | 1u;
    capture->m_focalLength = (80u << 16) | 1u;
    auto& b = capture->m_bufferInfo;
    b.m_format = 5;
    b.m_width = width;
    b.m_height = height;
    b.m_leftMargin = 2;
    b.m_rightMargin = 2;
    b.m_topMargin = 2;
    b.m_bottomMargin = 2;
    b.m_sampleLayout = 1;
    b.m_whiteScale[0] = 2.0f;
    b.m_channelGains[0] = 2.0f;
    b.m_channelGains[1] = 1.0f;
    b.m_channelGains[2] = 1.25f;
    ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    for (const CTagIPTC& dataset : iptc)
        file.SetIPTCValue(dataset);
    ASSERT_EQ(file.Save(), 0);
    CImageFileDirectory* preview = file.GetDirectory()->AppendDirectory();
    ASSERT_TRUE(preview->InitImage(4, 6, 2, 0, 72));
    CStream* out = preview->PrepareImageData(4 * 6 * 3);
    ASSERT_NE(out, nullptr);
    std::vector<std::uint8_t> pixels(4 * 6 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 3);
    out->Write(pixels.data(), static_cast<int>(pixels.size()));
    ASSERT_EQ(file.Close(), 0);
}
