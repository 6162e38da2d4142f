#include "calibration/records/ShotConversion3884.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "calibration/records/RawShot3884.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/storage/K40Transfer.h"
#include "core/DateTime.h"
#include "core/Stream.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/RawTiffReader.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/RawColorCorrection.h"
#include "settings/Progress.h"

namespace {

constexpr int kConvChunkSamples = 131072;

bool ConvCancelled(CProgress* progress, double fraction) {
    if (progress == nullptr)
        return false;
    progress->SetFraction(fraction);
    return progress->IsCancelled();
}

// `count` little-endian samples from the stream's current position; false when the stream
// holds fewer.
bool ReadLittleEndianSamples(CStream* stream, std::vector<std::uint16_t>& samples, std::size_t count) {
    const long available = static_cast<long>(stream->GetLength()) - stream->GetPosition();
    if (available < 0 || std::size_t(available) / 2 < count)
        return false;
    samples.resize(count);
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(count, kConvChunkSamples) * 2);
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(count - done, kConvChunkSamples);
        stream->Read(bytes.data(), static_cast<int>(2 * n));
        for (std::size_t i = 0; i < n; ++i)
            samples[done + i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        done += n;
    }
    return true;
}

void WriteConvFile(const char* name, const void* data, std::size_t bytes) {
    const std::string path = SensorBackOutputPath(name);
    if (path.empty())
        return;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, bytes, file);
        std::fclose(file);
    }
}

// "LeicaDiff.raw" against "LeicaCompare.raw" (big-endian) when that reference exists.
void WriteDifferenceFile(const std::vector<std::uint16_t>& image) {
    const std::string reference = SensorBackOutputPath("LeicaCompare.raw");
    std::FILE* in = reference.empty() ? nullptr : std::fopen(reference.c_str(), "rb");
    if (in == nullptr)
        return;
    std::vector<std::uint8_t> bytes(image.size() * 2);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in) / 2;
    std::fclose(in);
    std::vector<std::uint8_t> diff(got);
    for (std::size_t i = 0; i < got; ++i) {
        const int ref = bytes[2 * i] << 8 | bytes[2 * i + 1];
        diff[i] = static_cast<std::uint8_t>(std::clamp(int(image[i]) - ref + 128, 0, 255));
    }
    WriteConvFile("LeicaDiff.raw", diff.data(), diff.size());
}

bool LoadCorrectedReadout(CStream* stream, SensorCalibration3884** calibration, int width, int height, double factor,
                          std::vector<std::uint16_t>& samples, bool debugFiles) {
    if (width != kSensor3884ReadoutWidth || !LoadLeicaCalibration(calibration))
        return false;
    if (debugFiles) {
        const std::string path = SensorBackOutputPath("LeicaCal.raw");
        if (std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb")) {
            DumpSensorCalibration(*calibration, file);
            std::fclose(file);
        }
    }
    if (!ReadLittleEndianSamples(stream, samples, std::size_t(width) * height))
        return false;
    if (!CorrectRawShot3884(*calibration, samples.data(), height, samples.data(), factor))
        return false;
    samples.resize(std::size_t((*calibration)->header.width) * (*calibration)->header.height);
    return true;
}

} // namespace

void SwapSampleBytes(std::uint16_t* sample) { *sample = static_cast<std::uint16_t>(*sample >> 8 | *sample << 8); }

void SwapSampleArrayBytes(std::uint16_t* samples, int count) {
    for (int i = 0; i < count; ++i)
        SwapSampleBytes(samples + i);
}

void SwapReadoutBytes(std::uint16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        SwapSampleBytes(samples + i);
}

std::array<double, 3> WhiteBalanceFromCode(const RawCaptureValues& values) {
    std::array<double, 3> gains{1.45, 1.0, 1.28};
    const int code = values.whiteBalanceCode;
    int kelvin = 0;
    if ((code & 0x8000) == 0) {
        kelvin = code & 0x3FFF;
    } else if ((code & 0xF000) == 0xA000) {
        static constexpr int kPresets[6] = {3200, 4100, 5200, 0, 6000, 7000};
        const int n = code & 0x0FFF;
        kelvin = n < 6 ? kPresets[n] : 0;
    } else if ((code & 0xF000) == 0xC000) {
        kelvin = values.makerTag6;
    }
    if (kelvin == 0)
        return gains;
    const double t = std::clamp(kelvin, 2600, 9800);
    if (t < 5400) {
        gains[0] = (t + 8600) / 14000 * 1.45;
        gains[2] = (19400 - t) / 14000 * 1.28;
    } else if (t > 5400) {
        gains[0] = (t + 16600) / 22000 * 1.45;
        gains[2] = (27400 - t) / 22000 * 1.28;
    }
    if (gains[0] < 1) {
        const double r = gains[0];
        for (auto& g : gains)
            g /= r;
    }
    if (gains[1] > gains[2]) {
        const double b = gains[2];
        for (auto& g : gains)
            g /= b;
    }
    return gains;
}

std::array<double, 9> SaturationMatrix(const RawCaptureValues& values) {
    switch (values.saturation) {
    case 1:
        return {0.9799, 0.3589, -0.339, -0.367, 1.612, -0.2451, -0.102, -0.6951, 1.7971};
    case 3:
        return {0.5799, 0.5589, -0.139, -0.167, 1.212, -0.0451, 0.098, -0.4951, 1.3971};
    case 4:
        return {0.25, 0.6, 0.15, 0.25, 0.6, 0.15, 0.25, 0.6, 0.15};
    default:
        return {0.7799, 0.4589, -0.239, -0.267, 1.412, -0.1451, -0.002, -0.5951, 1.5971};
    }
}

RawCaptureValues* CreateRawCaptureValuesForStream(CStream* stream, bool* longForm) {
    const int length = stream != nullptr ? stream->GetLength() : 0;
    if (length < 0 || std::uint32_t(length) < kBareImageBytes)
        return nullptr;
    auto* values = new RawCaptureValues;
    InitRawCaptureValues(values);
    const bool full = std::uint32_t(length) >= kBareReadoutBytes;
    values->rawWidth = static_cast<std::uint16_t>(full ? kSensor3884ReadoutWidth : 3884);
    values->rawHeight = static_cast<std::uint16_t>(
        full ? std::min(kBareReadoutBytes / (2 * kSensor3884ReadoutWidth), std::uint32_t(kSensor3884ReadoutRows)) : 2592);
    if (longForm != nullptr)
        *longForm = full;
    return values;
}

void BuildMosaicPreview(const std::uint16_t* mosaic, int width, int height, std::uint16_t* preview) {
    const int pw = (width - 8) / 6, ph = height / 6;
    for (int py = 0; py < ph; ++py)
        for (int px = 0; px < pw; ++px) {
            std::uint32_t sums[3] = {0, 0, 0};
            for (int dy = 0; dy < 6; ++dy) {
                const std::uint16_t* row = mosaic + std::size_t(6 * py + dy) * width + 6 * px;
                for (int dx = 0; dx < 6; ++dx) {
                    const int site = (dy & 1) * 2 + (dx & 1);
                    sums[site == 0 ? 0 : site == 3 ? 2 : 1] += row[dx];
                }
            }
            std::uint16_t* out = preview + 3 * (std::size_t(py) * pw + px);
            out[0] = static_cast<std::uint16_t>(sums[0] / 9);
            out[1] = static_cast<std::uint16_t>(sums[1] / 18);
            out[2] = static_cast<std::uint16_t>(sums[2] / 9);
        }
}

bool ConvertSensorBackShot(CProgress* progress, CStream* stream, SensorCalibration3884** calibration,
                           CRawImageFile* file) {
    if (stream == nullptr || file == nullptr || calibration == nullptr)
        return false;
    RawTiffInfo info;
    InitRawTiffInfo(stream, &info);
    const bool parsed = ParseRawTiffInfo(&info);
    RawCaptureValues values;
    std::vector<std::uint16_t> samples;
    bool inMemory = false;
    int width = 0, height = 0;
    if (parsed) {
        values = info.capture;
        width = values.rawWidth;
        height = values.rawHeight;
        if (SeekRawSensorData(&info)) {
            const double factor = std::max(1, values.iso / 100);
            if (!LoadCorrectedReadout(stream, calibration, width, height, factor, samples, false)) {
                FreeRawTiffInfo(&info);
                return false;
            }
            width = (*calibration)->header.width;
            height = (*calibration)->header.height;
            inMemory = true;
        }
    } else {
        bool longForm = false;
        std::unique_ptr<RawCaptureValues> bare(CreateRawCaptureValuesForStream(stream, &longForm));
        if (!bare)
            return false;
        values = *bare;
        width = values.rawWidth;
        height = values.rawHeight;
        stream->Seek(0);
        if (longForm) {
            if (!LoadCorrectedReadout(stream, calibration, width, height, 1.0, samples, true))
                return false;
            width = (*calibration)->header.width;
            height = (*calibration)->header.height;
            WriteConvFile("LeicaDump.raw", samples.data(), samples.size() * 2);
            WriteDifferenceFile(samples);
        } else if (!ReadLittleEndianSamples(stream, samples, std::size_t(width) * height)) {
            return false;
        }
        inMemory = true;
    }
    // Raw data that stays in the stream of a parsed header is read whole here.
    if (!inMemory && SeekRawTiffData(&info)) {
        if (!ReadLittleEndianSamples(stream, samples, std::size_t(width) * height)) {
            FreeRawTiffInfo(&info);
            return false;
        }
        inMemory = true;
    }
    FreeRawTiffInfo(&info);
    values.rawWidth = static_cast<std::uint16_t>(width);
    values.rawHeight = static_cast<std::uint16_t>(height);

    CRawImageFile::CTempOpen open(file, false);
    if (!file->IsOpen())
        return false;
    if (ConvCancelled(progress, 0.05))
        return false;
    CSourceInfo source;
    source.SetKind(1);
    source.SetTime(CDateTime(static_cast<std::int16_t>(values.year), values.month, values.day, values.hour,
                             values.minute, values.second));
    source.SetCaptureInfo(new CRawCaptureInfo(values));
    if (ConvCancelled(progress, 0.1))
        return false;
    file->SetWidth(static_cast<std::uint32_t>(width));
    file->SetHeight(static_cast<std::uint32_t>(height));
    if (!inMemory) {
        file->WriteSourceInfo(&source);
        return true;
    }

    const std::size_t total = std::size_t(width) * height;
    CStream* raw = file->CreateRawData(static_cast<std::uint32_t>(total));
    if (raw == nullptr)
        return false;
    const bool swap = file->GetRawByteOrder();
    std::vector<std::uint16_t> chunk(kConvChunkSamples);
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min<std::size_t>(total - done, kConvChunkSamples);
        std::copy_n(samples.data() + done, n, chunk.data());
        if (swap)
            SwapSampleArrayBytes(chunk.data(), static_cast<int>(n));
        raw->Write(chunk.data(), static_cast<int>(2 * n));
        done += n;
        if (ConvCancelled(progress, 0.1 + 0.7 * double(done) / double(total)))
            return false;
    }

    // The capture record goes in once the raw entry is complete, so that the raw entry's
    // reserved space is not handed out again.
    file->WriteSourceInfo(&source);

    const int pw = (width - 8) / 6, ph = height / 6;
    if (pw <= 0 || ph <= 0)
        return true;
    std::vector<std::uint16_t> preview(std::size_t(pw) * ph * 3);
    BuildMosaicPreview(samples.data(), width, height, preview.data());
    const auto gains = WhiteBalanceFromCode(values);
    for (std::size_t i = 0; i < preview.size(); ++i)
        preview[i] = static_cast<std::uint16_t>(std::min(65535.0, preview[i] * gains[i % 3]));
    if (auto colour = CRawColorCorrection::Create(7, 3, 5000, 50)) {
        colour->BuildToneCurve();
        for (int y = 0; y < ph; ++y)
            colour->CorrectLine(preview.data() + std::size_t(y) * pw * 3, preview.data() + std::size_t(y) * pw * 3, pw);
    }
    WriteShotThumbnail(file, preview.data(), pw, ph);
    file->SetWidth(static_cast<std::uint32_t>(pw));
    file->SetHeight(static_cast<std::uint32_t>(ph));
    file->Save();
    if (file->WriteImageLines(preview.data(), static_cast<std::uint32_t>(preview.size() * 2), true) != 0)
        return false;
    if (ConvCancelled(progress, 0.8))
        return false;
    // The 16-bit preview goes after the 8-bit one; on a file without an 8-bit preview yet it
    // is written again once that exists.
    const bool first16 = file->WritePreviewImage16(1, preview.data(), pw, ph) == 0;
    bool ok = file->WritePreviewImage(0, preview.data(), pw, ph, true) == 0;
    if (!first16 && file->WritePreviewImage16(1, preview.data(), pw, ph) != 0)
        ok = false;
    return ok;
}

void EnsureSourceInfo(CRawImageFile* file) {
    if (file == nullptr)
        return;
    CRawImageFile::CTempOpen open(file, false);
    if (!file->IsOpen())
        return;
    CSourceInfo source;
    source.SetKind(1);
    source.CreateCaptureInfo();
    file->WriteSourceInfo(&source);
}
