#include "raw/develop/HardwarePreview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/StreamFactory.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotPreview.h"
#include "settings/CameraPreferences.h"

namespace {

// Writes bytes to a diagnostic file of the firmware folder; skipped without a stream factory
// (no folder to write to) or when the file cannot be opened.
void DumpPreviewBytes(const char* name, const char* mode, const std::uint8_t* bytes, std::size_t count) {
    if (!gStreamFactory)
        return;
    std::FILE* file = std::fopen(gStreamFactory->GetFirmwarePath(name), mode);
    if (!file)
        return;
    std::fwrite(bytes, 1, count, file);
    std::fclose(file);
}

constexpr int kPreviewKind16Bit = 3;
constexpr int kPreviewKindInterleaved = 4;
constexpr int kBlackLimit = 4000;

// The quarter turn of a preview angle: brought into [-45, 315) first, as the shot's own.
int PreviewQuarterTurn(double angle) {
    if (!std::isfinite(angle))
        return 0;
    angle = std::fmod(angle + 45.0, 360.0);
    if (angle < 0.0)
        angle += 360.0;
    angle -= 45.0;
    const int degrees = static_cast<int>(angle);
    if (degrees < 45)
        return 0;
    if (degrees < 135)
        return 90;
    if (degrees < 225)
        return 180;
    return degrees > 314 ? 0 : 270;
}

// Rows and columns of the picture for the sink's region at its step, exchanged when turned.
void OutputSize(const CRawShotImage& image, int rotation, int& rows, int& columns) {
    const SPreviewSink& sink = image.GetPreviewSink();
    rows = sink.step > 0 ? std::max(0, (sink.bottom - sink.top) / sink.step) : 0;
    columns = sink.step > 0 ? std::max(0, (sink.right - sink.left) / sink.step) : 0;
    if (rotation == 90 || rotation == 270)
        std::swap(rows, columns);
}

// Hands a finished picture to the callback in its own turn; the image keeps its turn.
void DeliverTurned(CRawShotImage& image, int rotation, int rows, int columns, const std::uint16_t* pixels) {
    const std::int32_t saved = image.GetRotation();
    image.SetRotation(rotation);
    image.FlushPreview(rows, columns, pixels);
    image.TurnTo(saved);
}

std::uint16_t Limit16(std::int64_t value) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 65535));
}

// One sample of the preview's rows in its kind's layout: 16-bit big-endian (red, green)
// pairs then blues; 8-bit interleaved; or 8-bit (red, green) pairs then blues.
class CPreviewLayout {
public:
    CPreviewLayout(const std::uint8_t* bytes, int kind, int width) : m_bytes(bytes), m_kind(kind), m_width(width) {}
    std::size_t RowBytes() const { return static_cast<std::size_t>(m_width) * (m_kind == kPreviewKind16Bit ? 6 : 3); }
    void Pixel(int row, int column, std::uint16_t* out) const {
        const std::uint8_t* line = m_bytes + static_cast<std::size_t>(row) * RowBytes();
        if (m_kind == kPreviewKind16Bit) {
            const std::uint8_t* pair = line + 4 * column;
            const std::uint8_t* blue = line + 4 * m_width + 2 * column;
            out[0] = static_cast<std::uint16_t>(pair[0] << 8 | pair[1]);
            out[1] = static_cast<std::uint16_t>(pair[2] << 8 | pair[3]);
            out[2] = static_cast<std::uint16_t>(blue[0] << 8 | blue[1]);
        } else if (m_kind == kPreviewKindInterleaved) {
            for (int c = 0; c < 3; ++c)
                out[c] = ExpandPreviewCode(line[3 * column + c]);
        } else {
            out[0] = ExpandPreviewCode(line[2 * column]);
            out[1] = ExpandPreviewCode(line[2 * column + 1]);
            out[2] = ExpandPreviewCode(line[2 * m_width + column]);
        }
    }

private:
    const std::uint8_t* m_bytes;
    int m_kind;
    int m_width;
};

// The source of output index i when a picture of `source` pixels is stretched to `output`.
int RepeatedIndex(int i, int source, int output) {
    return std::min(source - 1, static_cast<int>(static_cast<std::int64_t>(i + 1) * source / output));
}

std::uint16_t FrameSample(const std::uint8_t* bytes, std::size_t index) {
    std::uint16_t value;
    std::memcpy(&value, bytes + 2 * index, 2);
    return value;
}

int MedianOfThree(int a, int b, int c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Black levels of a live frame's reference row: one level (RGB) or one per sample parity
// (two-channel, the blue part's parity exchanged), each limited to 4000 in the latter.
void ReferenceBlack(const std::uint8_t* row, int width, bool twoChannel, int black[2]) {
    const int count = 3 * width;
    const int reach = twoChannel ? 2 : 1;
    std::int64_t sums[2] = {0, 0};
    std::int64_t counts[2] = {0, 0};
    for (int i = reach; i < count - reach; ++i) {
        const int median = MedianOfThree(FrameSample(row, i - reach), FrameSample(row, i), FrameSample(row, i + reach));
        const int parity = twoChannel ? ((i & 1) ^ (i >= 2 * width ? 1 : 0)) : 0;
        sums[parity] += median;
        ++counts[parity];
    }
    for (int p = 0; p < 2; ++p) {
        const int q = twoChannel ? p : 0;
        black[p] = counts[q] > 0 ? static_cast<int>(sums[q] / counts[q]) : 0;
        if (twoChannel)
            black[p] = std::min(black[p], kBlackLimit);
    }
}

// Plain means per parity of one reference-block row (the blue part's parity exchanged).
void BlockRowBlack(const std::uint8_t* row, int width, int black[2]) {
    std::int64_t sums[2] = {0, 0};
    std::int64_t counts[2] = {0, 0};
    for (int i = 0; i < 3 * width; ++i) {
        const int parity = (i & 1) ^ (i >= 2 * width ? 1 : 0);
        sums[parity] += FrameSample(row, i);
        ++counts[parity];
    }
    for (int p = 0; p < 2; ++p)
        black[p] = counts[p] > 0 ? static_cast<int>(sums[p] / counts[p]) : 0;
}

// Mixes a raw two-channel row (2W main samples, W blues) into the RGB row layout (W reds,
// then W green-blue pairs) with black levels bE and bO.
void MixTwoChannelRow(const std::uint8_t* row, int width, int bE, int bO, std::int64_t g0, std::int64_t g1,
                      std::int64_t a, std::int64_t z, std::uint16_t* work) {
    auto store = [&](int pixel, std::int64_t red, std::int64_t green, std::int64_t blue) {
        work[pixel] = Limit16(red >> 14);
        work[width + 2 * pixel] = Limit16(green >> 14);
        work[width + 2 * pixel + 1] = Limit16(blue >> 14);
    };
    for (int k = 0; k < width / 2; ++k) {
        const std::int64_t s0 = FrameSample(row, 4 * k), s1 = FrameSample(row, 4 * k + 1);
        const std::int64_t s2 = FrameSample(row, 4 * k + 2), s3 = FrameSample(row, 4 * k + 3);
        const std::int64_t t0 = FrameSample(row, 2 * width + 2 * k), t1 = FrameSample(row, 2 * width + 2 * k + 1);
        store(k, g0 * (s0 - bE) + a * (s2 - bE), z * (t1 - bE) + g0 * (s2 - bE), g0 * (t1 - bE) + a * (s2 - bE));
        store(width - 1 - k, a * (s1 - bO) + g1 * (s3 - bO), z * (t0 - bO) + g1 * (s1 - bO),
              g1 * (t0 - bO) + a * (s1 - bO));
    }
}

// A value above both neighbours along a line becomes the larger neighbour (strong) or the
// mean of itself and it; the ends stay. `stride` steps between neighbours.
void RemoveSpikes(const std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to, int lines, int length,
                  std::size_t lineStride, std::size_t stride, bool strong) {
    for (int line = 0; line < lines; ++line)
        for (int x = 1; x < length - 1; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t at = line * lineStride + x * stride + c;
                const std::uint16_t v = from[at], before = from[at - stride], after = from[at + stride];
                if (v > before && v > after) {
                    const std::uint16_t larger = std::max(before, after);
                    to[at] = strong ? larger : static_cast<std::uint16_t>((v + larger) / 2);
                }
            }
}

} // namespace

std::uint16_t ExpandPreviewCode(std::uint8_t code) {
    const int b = code;
    if (b < 16)
        return static_cast<std::uint16_t>(b * 16);
    if (b < 40)
        return static_cast<std::uint16_t>((b - 8) * 32);
    if (b < 120)
        return static_cast<std::uint16_t>((b - 24) * 64);
    if (b < 168)
        return static_cast<std::uint16_t>((b - 72) * 128);
    if (b < 216)
        return static_cast<std::uint16_t>((b - 120) * 256);
    if (b < 232)
        return static_cast<std::uint16_t>((b - 168) * 512);
    if (b < 248)
        return static_cast<std::uint16_t>((b - 200) * 1024);
    return static_cast<std::uint16_t>((b - 224) * 2048);
}

void SetPreviewSink(CRawShotImage& image, const SPreviewRequest& request) {
    const int step = request.step <= 16 ? (std::max(request.step, 1) + 1) & ~1 : 16;
    int columns = image.GetActiveWidth() / step;
    int rows = image.GetActiveHeight() / step;
    if (image.GetRotation() != 0 && image.GetRotation() != 180)
        std::swap(rows, columns);
    SPreviewSink& sink = image.GetPreviewSink();
    ResizePreviewSink(rows, sink, columns, image);
    sink.top = request.top;
    sink.left = request.left;
    sink.bottom = request.bottom;
    sink.right = request.right;
    sink.step = step;
    sink.callback = request.callback;
    sink.rowsDelivered = 0;
}

void SetShotPreviewParameters(std::int32_t shotMode, CRawShotImage& image, const SPreviewRequest* request,
                              int sensorKind, double angle) {
    image.SetShotMode(shotMode);
    const CCameraPreferences* preferences = GetCameraPreferences();
    if (preferences && image.GetRawColorCorrection()) {
        if (sensorKind != 7) {
            const int slot = sensorKind == 4 || sensorKind == 6 ? 2 : sensorKind == 3 ? 1 : 0;
            double matrix[9];
            for (int i = 0; i < 9; ++i)
                matrix[i] = preferences->fKindMatrices[slot][i];
            image.GetRawColorCorrection()->SetToneParameters(preferences->fColorCorrectionLimits[0],
                                                             preferences->fColorCorrectionLimits[1]);
            image.GetRawColorCorrection()->BuildToneCurve(matrix);
        }
        image.SetMovementThreshold(static_cast<std::uint16_t>(std::lround(preferences->fMovementFraction * 100.0)));
        image.SetLightTolerance(static_cast<std::uint16_t>(std::lround(preferences->fLightFraction * 100.0)));
        image.LoadColorMatrixRecord();
    }
    image.SetBytesCorrected(0);
    if (request != nullptr)
        SetPreviewSink(image, *request);
    image.SetExternalShotHandler(nullptr, 0);
    image.SetMovementCount(0);
    image.SetRotation(angle);
}

void DevelopHardwarePreview(CRawShotImage& image, const std::uint8_t* pixels, std::size_t byteCount,
                            const CK40_ImageCaptureData& record, int brighten, bool crop) {
    const int width = record.m_previewWidth;
    const int height = record.m_previewHeight;
    const CPreviewLayout layout(pixels, record.m_previewType, width);
    if (pixels == nullptr || width == 0 || height == 0 || layout.RowBytes() * height > byteCount)
        return;
    if (CCameraPreferences* preferences = GetCameraPreferences(); preferences && preferences->fPreviewDumpCounter) {
        const int digit = preferences->fPreviewDumpCounter % 10;
        preferences->fPreviewDumpCounter = static_cast<std::uint8_t>(digit + 11);
        char name[] = "HWPreview0";
        name[sizeof name - 2] = static_cast<char>('0' + digit);
        // The preview's own bytes (the 8-bit kinds hold fewer than 6 per pixel).
        DumpPreviewBytes(name, "wb", pixels, layout.RowBytes() * height);
    }
    if (image.GetPreviewCallback() == nullptr)
        return;
    const int skip = crop ? height / 8 : 0;
    const int kept = height - 2 * skip;
    const int rotation = PreviewQuarterTurn(record.m_orientation);
    int rows = 0, columns = 0;
    OutputSize(image, rotation, rows, columns);
    if (rows == 0 || columns == 0 || kept <= 0)
        return;
    std::vector<std::uint16_t> picture(static_cast<std::size_t>(rows) * columns * 3, 0);
    const bool stretch = record.m_previewType == kPreviewKindInterleaved && rotation == 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            int sr = r, sc = c;
            if (stretch)
                sr = RepeatedIndex(r, kept, rows), sc = RepeatedIndex(c, width, columns);
            else if (rotation == 90)
                sr = kept - 1 - c, sc = r;
            else if (rotation == 180)
                sr = kept - 1 - r, sc = columns - 1 - c;
            else if (rotation == 270)
                sr = c, sc = width - 1 - r;
            if (sr < 0 || sr >= kept || sc < 0 || sc >= width)
                continue; // outside the preview: left black
            layout.Pixel(skip + sr, sc, &picture[(static_cast<std::size_t>(r) * columns + c) * 3]);
        }
    if (brighten >= 1) {
        const int shift = std::min(brighten, 16);
        for (std::uint16_t& v : picture)
            v = Limit16(static_cast<std::int64_t>(v) << shift);
    }
    DeliverTurned(image, rotation, rows, columns, picture.data());
}

void DevelopLiveVideoFrame(const SLiveVideoFrameHeader& header, CRawShotImage& image, const std::uint8_t* pixels,
                           std::size_t byteCount, const double* gains, const std::uint8_t* reference,
                           std::size_t referenceBytes, const std::int16_t* calibration,
                           const std::uint16_t* referenceLevels) {
    const int width = header.width;
    const int height = header.height;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 6;
    if (pixels == nullptr || width == 0 || height < 2 || rowBytes * height > byteCount)
        return;
    const std::size_t blockBytes = static_cast<std::size_t>(header.referenceWidth) * 6 * header.referenceHeight;
    if (const CCameraPreferences* preferences = GetCameraPreferences(); preferences && preferences->fPreviewDumpCounter) {
        DumpPreviewBytes("HWPreview.raw", "wb", pixels, rowBytes * height);
        if (reference != nullptr && blockBytes > 0 && blockBytes <= referenceBytes)
            DumpPreviewBytes("HWPreview.raw", "ab", reference, blockBytes);
    }
    if (image.GetPreviewCallback() == nullptr)
        return;
    const bool twoChannel = header.kind == 8 || header.kind == 9;
    int black[2] = {0, 0};
    ReferenceBlack(pixels, width, twoChannel, black);
    const int sourceRows = height - 1;
    // Source rows in the RGB row layout: W reds, then W green-blue pairs.
    std::vector<std::uint16_t> source(static_cast<std::size_t>(sourceRows) * width * 3);
    const std::size_t blockRowBytes = static_cast<std::size_t>(header.referenceWidth) * 6;
    const bool block = twoChannel && reference != nullptr && header.referenceWidth > 0 &&
                       header.referenceHeight > 0 && blockRowBytes * header.referenceHeight <= referenceBytes;
    int estimates[2][3] = {{black[0], black[0], black[0]}, {black[1], black[1], black[1]}};
    if (block) {
        int first[2];
        BlockRowBlack(reference, header.referenceWidth, first);
        for (int p = 0; p < 2; ++p)
            std::fill_n(estimates[p], 3, first[p]);
    }
    const std::int64_t g0 = (referenceLevels ? referenceLevels[0] : 0x8000) / 2;
    const std::int64_t g1 = (referenceLevels ? referenceLevels[1] : 0x8000) / 2;
    const std::int64_t a = calibration ? -2 * calibration[0] : 0;
    const std::int64_t z = calibration ? -2 * calibration[1] : 0;
    for (int y = 0; y < sourceRows; ++y) {
        const std::uint8_t* row = pixels + rowBytes * (y + 1);
        std::uint16_t* work = &source[static_cast<std::size_t>(y) * width * 3];
        if (!twoChannel) {
            for (int i = 0; i < 3 * width; ++i)
                work[i] = FrameSample(row, i);
            continue;
        }
        int bE = black[0], bO = black[1];
        if (block) {
            if (y + 1 < header.referenceHeight) {
                int next[2];
                BlockRowBlack(reference + blockRowBytes * (y + 1), header.referenceWidth, next);
                for (int p = 0; p < 2; ++p)
                    estimates[p][y % 3] = next[p];
            }
            bE = std::min(MedianOfThree(estimates[0][0], estimates[0][1], estimates[0][2]), kBlackLimit);
            bO = std::min(MedianOfThree(estimates[1][0], estimates[1][1], estimates[1][2]), kBlackLimit);
        }
        MixTwoChannelRow(row, width, bE, bO, g0, g1, a, z, work);
    }
    const int rotation = PreviewQuarterTurn(header.rotation);
    int rows = 0, columns = 0;
    OutputSize(image, rotation, rows, columns);
    if (rows == 0 || columns == 0)
        return;
    const int blackLevel = twoChannel ? 0 : black[0];
    std::int64_t fixedGains[3];
    for (int c = 0; c < 3; ++c) {
        const double gain = (gains ? gains[c] : 1.0) * 1024.0 * header.exposure;
        fixedGains[c] = std::isfinite(gain) ? std::llround(std::clamp(gain, 0.0, 1073741824.0)) : 0;
    }
    std::vector<std::uint16_t> picture(static_cast<std::size_t>(rows) * columns * 3);
    for (int r = 0; r < rows; ++r) {
        const int sr = std::min(sourceRows - 1, static_cast<int>((static_cast<std::int64_t>(r) * sourceRows + rows / 2) / rows));
        const std::uint16_t* line = &source[static_cast<std::size_t>(sr) * width * 3];
        for (int c = 0; c < columns; ++c) {
            const int sc = std::min(width - 1, static_cast<int>((static_cast<std::int64_t>(c) * width + columns / 2) / columns));
            const std::uint16_t rgb[3] = {line[sc], line[width + 2 * sc], line[width + 2 * sc + 1]};
            std::uint16_t* out = &picture[(static_cast<std::size_t>(r) * columns + c) * 3];
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = Limit16((static_cast<std::int64_t>(rgb[ch]) - blackLevel) * fixedGains[ch] >> 10);
        }
    }
    const bool strong = header.exposure > 3.0;
    std::vector<std::uint16_t> pass(picture);
    RemoveSpikes(picture, pass, rows, columns, static_cast<std::size_t>(columns) * 3, 3, strong);
    picture = pass;
    RemoveSpikes(pass, picture, columns, rows, 3, static_cast<std::size_t>(columns) * 3, strong);
    if (header.exposure > 6.0) {
        pass = picture;
        const std::size_t stride = static_cast<std::size_t>(columns) * 3;
        for (int r = 1; r < rows - 1; ++r)
            for (int c = 1; c < columns - 1; ++c)
                for (int ch = 0; ch < 3; ++ch) {
                    const std::size_t at = r * stride + c * 3 + ch;
                    picture[at] = static_cast<std::uint16_t>(
                        (pass[at - 3] + pass[at + 3] + pass[at - stride] + pass[at + stride] + 4 * pass[at]) >> 3);
                }
    }
    DeliverTurned(image, rotation, rows, columns, picture.data());
}
