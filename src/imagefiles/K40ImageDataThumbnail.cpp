// CK40_ImageData: the display thumbnail made from the preview a back embeds in its shot
// record, the preview turned by 180 degrees, and the preview's histogram.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

#include "color/ColorManager.h"
#include "color/ColorWorld.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawPreviewExpansion.h"
#include "pipeline/Matrix3x3.h"

namespace {

// How a preview is turned into linear rows.
enum class EThumbnailMode {
    eOlderSix,   // kind 1, older firmware: six-segment expansion, fixed red and blue factors
    eOlderEight, // kind 1, newer firmware: eight-segment expansion and the gains
    eNewer,      // kind 3: swapped words, eight-segment expansion, colour matrix
    eNewerDng,   // kind 3 of a DNG shot: plain triplets, eight-segment expansion, colour matrix
    eNewerCoded, // kind 3 of the newest firmware: swapped words, the coded table, colour matrix
};

constexpr std::uint8_t kThumbnailOlderKind = 1;
constexpr std::uint8_t kThumbnailConvertedKind = 2;
constexpr std::uint8_t kThumbnailNewerKind = 3;
constexpr std::uint8_t kThumbnailEightSegmentModel = 14;
constexpr std::uint8_t kThumbnailCodedModel = 224;
constexpr std::int32_t kThumbnailDngFileType = 13;

// The code of a linear value in the newest firmware's preview coding (twelve segments).
int ThumbnailCode(std::uint32_t v) {
    if (v < 64)
        return static_cast<int>(v >> 4);
    if (v < 256)
        return static_cast<int>((v >> 5) + 2);
    if (v < 1024)
        return static_cast<int>((v * 160 >> 13) + 5);
    if (v < 3584)
        return static_cast<int>((v >> 6) + 9);
    if (v < 7168)
        return static_cast<int>((v * 96 >> 13) + 23);
    if (v < 12288)
        return static_cast<int>((v >> 7) + 51);
    if (v < 18436)
        return static_cast<int>((v * 40 >> 13) + 87);
    if (v < 20480)
        return static_cast<int>((v >> 8) + 105);
    if (v < 26624)
        return static_cast<int>((v * 24 >> 13) + 125);
    if (v < 45056)
        return static_cast<int>((v >> 9) + 151);
    if (v < 57344)
        return static_cast<int>((v >> 10) + 195);
    return static_cast<int>((v >> 11) + 223);
}

// The first linear value of each code. Code 255 is never produced; a byte of 255 stands for
// the brightest value.
std::array<std::uint16_t, 256> ThumbnailDecodingTable() {
    std::array<std::uint16_t, 256> table{};
    table[255] = 65535;
    int previous = -1;
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        const int code = ThumbnailCode(v);
        if (code != previous && code >= 0 && code < 256)
            table[static_cast<std::size_t>(code)] = static_cast<std::uint16_t>(v);
        previous = code;
    }
    return table;
}

const std::array<std::uint16_t, 256>& ThumbnailCodedTable() {
    static const std::array<std::uint16_t, 256> table = ThumbnailDecodingTable();
    return table;
}

std::uint16_t ThumbnailClamp(double value) {
    if (!(value > 0.0))
        return 0;
    return value >= 65535.0 ? std::uint16_t{65535} : static_cast<std::uint16_t>(static_cast<std::int64_t>(value));
}

// Highlight repair of a pixel of the newer previews: a green that clipped below red and blue.
void ThumbnailRepairHighlight(std::uint8_t* p, int redBlueLimit, int greenLimit) {
    const int r = p[0];
    const int g = p[1];
    const int b = p[2];
    if (r > redBlueLimit || b > redBlueLimit || g < greenLimit)
        return;
    if (r == redBlueLimit && b == redBlueLimit)
        p[1] = static_cast<std::uint8_t>((r + b) / 2);
    else if (r == redBlueLimit && b >= greenLimit)
        p[1] = static_cast<std::uint8_t>(r);
    else if (b == redBlueLimit && r >= greenLimit)
        p[1] = static_cast<std::uint8_t>(b);
}

} // namespace

void CK40_ImageData::BuildDisplayThumbnail(IK40PreviewTransform* transform) {
    // The conversion writes over the preview it reads: a second reader waits for the first
    // one's result, which it then finds converted.
    const std::lock_guard<std::mutex> guard(m_thumbnailLock.Get());
    EThumbnailMode mode;
    if (m_previewType == kThumbnailOlderKind) {
        mode = GetModelByte() > kThumbnailEightSegmentModel ? EThumbnailMode::eOlderEight : EThumbnailMode::eOlderSix;
    } else if (m_previewType == kThumbnailNewerKind) {
        if (GetModelByte() >= kThumbnailCodedModel)
            mode = EThumbnailMode::eNewerCoded;
        else
            mode = m_sourceKind == kThumbnailDngFileType ? EThumbnailMode::eNewerDng : EThumbnailMode::eNewer;
    } else {
        return;
    }
    const std::size_t width = m_previewWidth;
    const std::size_t height = m_previewHeight;
    const std::size_t rowBytes = 3 * width;
    // The rows are written over the preview they come from; the source is read from a copy.
    const std::vector<std::uint8_t> source = m_preview;
    std::vector<std::uint8_t> row(rowBytes);
    std::vector<std::uint16_t> linear(rowBytes);
    const int gains256[3] = {static_cast<int>(m_gains[0] * 256.0f + 0.5f), static_cast<int>(m_gains[1] * 256.0f + 0.5f),
                             static_cast<int>(m_gains[2] * 256.0f + 0.5f)};

    // The inverse colour matrix, row c scaled by gain c.
    double inverse[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    {
        double matrix[9];
        for (int i = 0; i < 9; ++i)
            matrix[i] = m_matrix[static_cast<std::size_t>(i)];
        InvertMatrix3x3(matrix, inverse);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                inverse[3 * c + k] *= m_gains[static_cast<std::size_t>(c)];
    }
    const bool repair = m_gainFactor > 2.0f;
    const int redBlueLimit = repair ? 253 : 256;
    const int greenLimit = repair ? 233 : 256;
    const std::array<std::uint16_t, 256>& coded = ThumbnailCodedTable();

    for (std::size_t y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        if (mode == EThumbnailMode::eNewer || mode == EThumbnailMode::eNewerCoded) {
            // Byte k of the preview lies at k XOR 1: a row that starts at an odd offset begins
            // with the partner byte its previous row left over.
            const std::size_t offset = (m_extraPreviewRows + y) * rowBytes;
            for (std::size_t i = 0; i < rowBytes; ++i) {
                const std::size_t k = (offset + i) ^ 1;
                row[i] = k < source.size() ? source[k] : 0;
            }
            for (std::size_t x = 0; x < width; ++x)
                ThumbnailRepairHighlight(&row[3 * x], redBlueLimit, greenLimit);
        } else {
            const std::size_t offset = y * rowBytes;
            if (offset < source.size())
                std::memcpy(row.data(), source.data() + offset, std::min(rowBytes, source.size() - offset));
        }

        switch (mode) {
        case EThumbnailMode::eOlderSix:
            for (std::size_t x = 0; x < width; ++x) {
                linear[3 * x] = static_cast<std::uint16_t>(
                    std::min<std::uint32_t>(std::uint32_t{ExpandPreviewSample(row[2 * x])} * 624 >> 8, 65535));
                linear[3 * x + 1] = ExpandPreviewSample(row[2 * x + 1]);
                linear[3 * x + 2] = static_cast<std::uint16_t>(
                    std::min<std::uint32_t>(std::uint32_t{ExpandPreviewSample(row[2 * width + x])} * 289 >> 8, 65535));
            }
            break;
        case EThumbnailMode::eOlderEight: {
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t bytes[3] = {row[2 * x], row[2 * x + 1], row[2 * width + x]};
                for (int c = 0; c < 3; ++c)
                    linear[3 * x + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(std::min<std::int64_t>(
                        std::int64_t{ExpandRawPreviewSample(bytes[c])} * gains256[c] >> 8, 65535));
            }
            break;
        }
        case EThumbnailMode::eNewer:
        case EThumbnailMode::eNewerDng:
        case EThumbnailMode::eNewerCoded:
            for (std::size_t x = 0; x < width; ++x) {
                double v[3];
                for (int c = 0; c < 3; ++c) {
                    const std::uint8_t byte = row[3 * x + static_cast<std::size_t>(c)];
                    v[c] = mode == EThumbnailMode::eNewerCoded ? coded[byte] : ExpandRawPreviewSample(byte);
                }
                for (int c = 0; c < 3; ++c)
                    linear[3 * x + static_cast<std::size_t>(c)] =
                        ThumbnailClamp(static_cast<double>(static_cast<std::int64_t>(
                            inverse[3 * c] * v[0] + inverse[3 * c + 1] * v[1] + inverse[3 * c + 2] * v[2])));
            }
            break;
        }
        SetPreviewRow(linear.data(), static_cast<std::uint32_t>(y), transform);
    }

    if (mode != EThumbnailMode::eOlderSix && mode != EThumbnailMode::eOlderEight && m_owner != nullptr) {
        if (CColorManager* manager = m_owner->GetColorManager()) {
            CFileSpec profile;
            m_owner->MakeInputProfileSpec(profile, m_backSN);
            manager->ValidateProfile(0, profile, nullptr);
            const CColorWorld world(profile, CFileSpec(".dMonitor"));
            if (m_preview.size() >= 3 * width * height)
                manager->RGB8ToRGB8(world, m_preview.data(), static_cast<int>(width * height));
        }
    }
    m_previewType = kThumbnailConvertedKind;
    m_thumbnailConverted = true;
}

void CK40_ImageData::RotatePreview180(int angle) {
    const std::size_t pixels = std::size_t{m_previewWidth} * m_previewHeight;
    if (angle != 180 || pixels == 0 || m_preview.size() < 3 * pixels)
        return;
    for (std::size_t a = 0, b = pixels - 1; a < b; ++a, --b)
        std::swap_ranges(m_preview.begin() + static_cast<std::ptrdiff_t>(3 * a),
                         m_preview.begin() + static_cast<std::ptrdiff_t>(3 * a + 3),
                         m_preview.begin() + static_cast<std::ptrdiff_t>(3 * b));
}

void CK40_ImageData::GetPreviewHistogram() {
    m_histogram.assign(256, 0);
    const std::size_t bytes = std::min(m_preview.size(), 3 * std::size_t{m_previewWidth} * m_previewHeight);
    for (std::size_t i = 0; i < bytes; ++i)
        ++m_histogram[m_preview[i]];
}
