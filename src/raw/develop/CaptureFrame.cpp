#include "raw/develop/CaptureFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/XRect.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "kernels/BitMap32Buffer.h"
#include "kernels/VectorMethods.h"
#include "pipeline/LabConverter.h"
#include "pipeline/Matrix3x3.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/corrections/WorkerCrew.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotPreview.h"
#include "settings/CameraPreferences.h"

namespace {

constexpr double kDefaultCameraMatrix[9] = {0.6552, 0.1672, 0.1784, 0.2949, 0.3595,
                                            0.3462, 0.1052, -0.222, 1.1175};
constexpr double kIdentityMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The columns that sensor types 1 and 2 always lose.
constexpr std::uint16_t kSmallSensorColumns[8] = {23, 24, 1047, 1048, 2071, 2072, 3095, 3096};

// Fixed shot offsets (column, row) when the back gave no table.
constexpr std::int8_t kFourShotOffsets[4][2] = {{0, 0}, {0, -1}, {1, 0}, {1, -1}};
constexpr std::int8_t kSixteenShotOffsets[16][2] = {{0, 1}, {0, -1}, {2, 1}, {2, -1}, {0, 0}, {0, -2},
                                                    {2, 0}, {2, -2}, {1, 1}, {1, -1}, {3, 1}, {3, -1},
                                                    {1, 0}, {1, -2}, {3, 0}, {3, -2}};

std::uint16_t* AlignedSamples(std::uint8_t* block) {
    if (block == nullptr)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    return reinterpret_cast<std::uint16_t*>((address + 15) & ~std::uintptr_t{15});
}

void CopyMatrix(const float* source, double* destination) {
    for (int i = 0; i < 9; ++i)
        destination[i] = source[i];
}

} // namespace

CRawShotImage::CRawShotImage(std::int32_t width, std::int32_t height)
    : CRawShotImage(width, height, std::array<std::uint8_t*, 3>{}) {}

CRawShotImage::CRawShotImage(std::int32_t width, std::int32_t height, const std::array<std::uint8_t*, 3>& shotBuffers)
    : m_width(width), m_height(height), m_shotBuffers(shotBuffers) {
    m_rawFrame = AlignedSamples(shotBuffers[0]);
    m_darkFrame = AlignedSamples(shotBuffers[1]);
    m_gainMap = AlignedSamples(shotBuffers[2]);
    const std::size_t samples =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    if (m_rawFrame != nullptr && m_darkFrame != nullptr && m_gainMap != nullptr) {
        FillTogether(m_rawFrame, samples, 10);
        FillTogether(m_darkFrame, samples, 0);
        FillTogether(m_gainMap, samples, 0x8000);
    }
    const std::size_t words =
        static_cast<std::size_t>((std::max(width, 0) + 15) / 16) * static_cast<std::size_t>(std::max(height, 0));
    m_defectMap = std::make_unique<std::uint16_t[]>(words);
    m_captureRecord = std::make_unique<CK40_ImageCaptureData>();
    m_columnCorrection = std::make_unique<CColumnCorrection>();
    m_columnCorrection->AllocateBuffers(std::max(width, 0));
    InitRawCorrection(&m_sensorCorrection);
    SetCorrectionImage(&m_sensorCorrection, m_rawFrame);
    InitPreviewSink(m_previewSink);
}

CRawShotImage::~CRawShotImage() {
    m_composite.reset();
    ResizePreviewSink(0, m_previewSink, 0, *this);
    FreeRawCorrection(&m_sensorCorrection);
}

void CRawShotImage::FlushPreview(std::int32_t rows, std::int32_t columns, const std::uint16_t* pixels) {
    if (m_previewSink.callback == nullptr)
        return;
    m_previewSink.callback(0, rows, columns, pixels);
    m_previewSink.callback(0, rows, columns, nullptr);
    m_previewSink.rowsDelivered = rows;
}

void CRawShotImage::AssignCaptureRecord(const CK40_ImageCaptureData& record) {
    *m_captureRecord = record;
}

void CRawShotImage::SetMultiShotComposite(std::unique_ptr<CMultiShotComposite> composite) {
    m_composite = std::move(composite);
}

void CRawShotImage::SetRawColorCorrection(std::unique_ptr<CRawColorCorrection> correction) {
    m_rawColorCorrection = std::move(correction);
}

void CRawShotImage::SetRawPlane(std::uint16_t* samples) {
    m_rawFrame = samples;
    SetCorrectionImage(&m_sensorCorrection, samples);
}

bool CRawShotImage::SetupSensor(int sensorType, int curve, bool wideMargins, bool onLaterBack) {
    int colorType = sensorType;
    int colorCurve = curve;
    switch (sensorType) {
    case 1:
    case 2:
        if (wideMargins)
            SetMargins(26, 22, 6, 6);
        else
            SetMargins(24, 24, 6, 6);
        colorType = 2;
        colorCurve = 1;
        break;
    case 3:
        SetMargins(3, 7, 6, 4);
        colorCurve = 1;
        break;
    case 4:
    case 6:
    case 8:
    case 9:
        if (!onLaterBack)
            SetMargins(3, 7, 6, 4);
        else if (sensorType == 8 || sensorType == 9)
            SetMargins(24, 22, 20, 24);
        else
            SetMargins(8, 8, 8, 8);
        break;
    case 7:
        SetMargins(4, 4, 4, 4);
        colorCurve = 3;
        break;
    default:
        return false;
    }
    m_sensorType = sensorType;
    m_curve = colorCurve;
    RebuildClippingMask();
    RawCorrectionContext* context = &m_sensorCorrection;
    if (sensorType == 1 || sensorType == 2) {
        // Reference rows above the image, dark columns on the right.
        const int edge = wideMargins ? 22 : 24;
        SetCorrectionAreas(context, wideMargins ? 4 : 3, m_left, 5, m_width - edge, 6,
                           m_width - (wideMargins ? 13 : 19), m_height - 6, m_width);
        InitColumnRamps(context, 8, kSmallSensorColumns);
        m_sensorMode = 1;
    } else {
        SetCorrectionAreas(context, 1, m_left, m_top, m_width - m_right, m_top, m_width - m_right,
                           m_height - m_bottom, m_width);
        InitColumnRamps(context, 0, nullptr);
        m_sensorMode = 2;
    }
    SetupColorCorrection(colorType, colorCurve, 50);
    return true;
}

void CRawShotImage::UpdateSmallSensorMargins(bool wideMargins) {
    if (wideMargins)
        SetMargins(26, 22, 6, 6);
    else
        SetMargins(24, 24, 6, 6);
    SetCorrectionMargins(&m_sensorCorrection, m_top, m_left, m_bottom, m_right);
}

void CRawShotImage::RebuildClippingMask() {
    m_clippingMask = std::make_unique<CBitMap32Buffer>(2 * GetActiveWidth(), 2 * GetActiveHeight());
    SetRawCorrectionGeometry(&m_sensorCorrection, m_height, m_width, m_top, m_left, m_bottom, m_right);
}

void CRawShotImage::SetupColorCorrection(int sensorType, int curve, int contrast) {
    m_colorSetupType = sensorType;
    m_colorSetupCurve = curve;
    m_colorSetupContrast = contrast;
    m_rawColorCorrection.reset();
    m_rawColorCorrection = CRawColorCorrection::Create(sensorType, curve, static_cast<double>(m_scale), contrast);
    if (m_rawColorCorrection)
        m_rawColorCorrection->SetVectorMethodsObject(GetVectorMethods());
    m_colorMatrix = std::make_unique<CLabConverter>();
    LoadColorMatrixRecord();
}

void CRawShotImage::GetColorSetup(int& sensorType, int& curve, int& contrast) const {
    sensorType = m_colorSetupType;
    curve = m_colorSetupCurve;
    contrast = m_colorSetupContrast;
}

void CRawShotImage::LoadColorMatrixRecord() {
    if (!m_colorMatrix)
        return;
    double m1[9];
    double m2[9];
    std::copy(kDefaultCameraMatrix, kDefaultCameraMatrix + 9, m1);
    std::copy(kIdentityMatrix, kIdentityMatrix + 9, m2);
    if (const CCameraPreferences* preferences = GetCameraPreferences()) {
        CopyMatrix(preferences->fOutputMatrix, m1);
        CopyMatrix(preferences->fCameraMatrices[0], m2);
    }
    // product = m1 x m2 (the helper multiplies its second operand by its first).
    double product[9];
    MultiplyMatrix3x3(m2, m1, product);
    SetLabMatrix(product, m_colorMatrix.get());
}

void CRawShotImage::GetActiveBounds(int& left, int& top, int& right, int& bottom) const {
    left = m_left;
    top = m_top;
    right = m_width - m_right;
    bottom = m_height - m_bottom;
}

CXRect CRawShotImage::GetActiveRect() const {
    return CXRect(m_left, m_top, m_width - m_right, m_height - m_bottom);
}

std::array<std::int32_t, 4> CRawShotImage::CountBayerPhases(int x, int y, int w, int h) {
    const std::int32_t wide = (w + 1) / 2, narrow = w / 2;
    const std::int32_t tall = (h + 1) / 2, shortRows = h / 2;
    std::array<std::int32_t, 4> counts{};
    const int rowParity = y & 1, columnParity = x & 1;
    counts[2 * rowParity + columnParity] = wide * tall;
    counts[2 * rowParity + (1 - columnParity)] = narrow * tall;
    counts[2 * (1 - rowParity) + columnParity] = wide * shortRows;
    counts[2 * (1 - rowParity) + (1 - columnParity)] = narrow * shortRows;
    return counts;
}

std::array<std::int32_t, 4> CRawShotImage::CountBayerPhases(int x, int y, int w, int h, std::int32_t& greens) {
    const std::array<std::int32_t, 4> counts = CountBayerPhases(x, y, w, h);
    greens = counts[1] + counts[2];
    return counts;
}

std::int32_t CRawShotImage::GetDevelopedWidth(std::int32_t shotMode, bool rotated) const {
    const int mode = shotMode == 0 ? m_shotMode : shotMode;
    const int scale = mode == 16 ? 2 : 1;
    const bool across = rotated && (m_rotation == 90 || m_rotation == 270);
    return scale * (across ? GetActiveHeight() : GetActiveWidth());
}

std::int32_t CRawShotImage::GetDevelopedHeight(std::int32_t shotMode, bool rotated) const {
    const int mode = shotMode == 0 ? m_shotMode : shotMode;
    const int scale = mode == 16 ? 2 : 1;
    const bool across = rotated && (m_rotation == 90 || m_rotation == 270);
    return scale * (across ? GetActiveWidth() : GetActiveHeight());
}

void CRawShotImage::SetRotation(double angle) {
    double a = std::fmod(angle + 45.0, 360.0);
    if (a < 0.0)
        a += 360.0;
    a -= 45.0;
    if (a < 45.0)
        m_rotation = 0;
    else if (a < 135.0)
        m_rotation = 90;
    else if (a < 225.0)
        m_rotation = 180;
    else
        m_rotation = 270;
}

std::uint16_t* CRawShotImage::GetBuffer(int kind, std::int32_t row) const {
    const auto r = static_cast<std::size_t>(row);
    switch (kind) {
    case eRawFrame:
        return m_rawFrame ? m_rawFrame + r * static_cast<std::size_t>(m_width) : nullptr;
    case eDarkFrame:
        return m_darkFrame ? m_darkFrame + r * static_cast<std::size_t>(m_width) : nullptr;
    case eGainMap:
        return m_gainMap ? m_gainMap + r * static_cast<std::size_t>(m_width) : nullptr;
    case eInverseGainMap:
        return m_inverseGainMap ? m_inverseGainMap.get() + r * static_cast<std::size_t>(m_width) : nullptr;
    case eDefectMap:
        return m_defectMap.get() + r * static_cast<std::size_t>((m_width + 15) / 16);
    case eDeveloped:
        return m_output ? reinterpret_cast<std::uint16_t*>(m_output) +
                              r * 3 * static_cast<std::size_t>(GetDevelopedWidth())
                        : nullptr;
    default:
        return nullptr;
    }
}

std::uint16_t* CRawShotImage::GetBufferInfo(int kind, std::int32_t& rowLength) const {
    switch (kind) {
    case eRawFrame:
    case eDarkFrame:
    case eGainMap:
    case eInverseGainMap:
        rowLength = m_width;
        break;
    case eDefectMap:
        rowLength = (m_width + 15) / 16;
        break;
    case eDeveloped:
        rowLength = 3 * GetDevelopedWidth();
        break;
    default:
        break;
    }
    return GetBuffer(kind, 0);
}

std::uint16_t* CRawShotImage::ProvideInverseGainMap() {
    if (!m_inverseGainMap) {
        const std::size_t samples = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
        m_inverseGainMap = std::make_unique<std::uint16_t[]>(samples);
        std::fill(m_inverseGainMap.get(), m_inverseGainMap.get() + samples, std::uint16_t{0x8000});
    }
    return m_inverseGainMap.get();
}

void CRawShotImage::AttachDevelopedImage(std::uint16_t* image) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(image);
    if (bytes != m_output)
        m_outputBytes = static_cast<std::uint32_t>(GetDevelopedWidth()) *
                        static_cast<std::uint32_t>(GetDevelopedHeight()) * 6u;
    m_output = bytes;
}

bool CRawShotImage::IsDefective(std::int32_t row, std::int32_t column) const {
    if (row < 0 || column < 0 || row >= m_height || column >= m_width)
        return false;
    const std::uint16_t word = m_defectMap[static_cast<std::size_t>(row) * static_cast<std::size_t>((m_width + 15) / 16) +
                                           static_cast<std::size_t>(column / 16)];
    return (word & (0x8000u >> (column % 16))) != 0;
}

void CRawShotImage::MarkDefective(std::int32_t row, std::int32_t column) {
    if (row < 0 || column < 0 || row >= m_height || column >= m_width)
        return;
    m_defectMap[static_cast<std::size_t>(row) * static_cast<std::size_t>((m_width + 15) / 16) +
                static_cast<std::size_t>(column / 16)] |= static_cast<std::uint16_t>(0x8000u >> (column % 16));
}

std::uint16_t CRawShotImage::MarkClippedSample(std::int32_t row, std::int32_t column) {
    if (!m_clippingMask || IsDefective(row, column))
        return 65535;
    const int s = m_shotIndex;
    int y = 0, x = 0;
    switch (m_shotMode) {
    case 1:
        y = row - m_top;
        x = column - m_left;
        break;
    case 4:
        y = row - (s & 1) - m_top;
        x = column + ((s >> 1) & 1) - m_left;
        break;
    case 16:
        y = 2 * (row - m_top) + (1 - (s & 1)) - ((s >> 2) & 1);
        x = 2 * (column - m_left) + ((s >> 3) & 1) + ((s >> 1) & 1);
        break;
    default:
        break;
    }
    m_clippingMask->SetBit(y, x);
    return 65535;
}

void CRawShotImage::BeginShot(std::int32_t index, std::int32_t purpose) {
    if (m_shotMode == 4 || m_shotMode == 16)
        m_outputBytes = 0;
    if (m_shotHandler != nullptr)
        return;
    if (index == 0)
        m_movementCount = 0;
    m_shotIndex = index;
    m_seriesPurpose = purpose;
    m_bytesCorrected = 0;
    m_rowsAssembled = 0;
    if (index >= 0 && index <= 15)
        std::fill(std::begin(m_shotSums[index]), std::end(m_shotSums[index]), 0);
}

std::int32_t* CRawShotImage::GetShotSums(std::int32_t index) {
    return index >= 0 && index <= 15 ? m_shotSums[index] : nullptr;
}

void CRawShotImage::GetShotOffset(std::int32_t index, std::int32_t& column, std::int32_t& row) const {
    column = row = 0;
    if (m_shotMode == 4 && index >= 0 && index < 4) {
        const std::int8_t* pair = m_fourShotOffsets ? &m_fourShotOffsets[2 * index] : kFourShotOffsets[index];
        column = pair[0];
        row = pair[1];
    } else if (m_shotMode == 16 && index >= 0 && index < 16) {
        const std::int8_t* pair =
            m_sixteenShotOffsets ? &m_sixteenShotOffsets[2 * index] : kSixteenShotOffsets[index];
        column = pair[0];
        row = pair[1];
    }
}

std::int32_t CRawShotImage::GetShotOrigin(std::int32_t index) const {
    std::int32_t column = 0, row = 0;
    GetShotOffset(index, column, row);
    return row * GetDevelopedWidth() + column;
}

void CRawShotImage::SetShotOffsetTable(int kind, const std::int8_t* columns, const std::int8_t* rows) {
    std::unique_ptr<std::int8_t[]>* table = kind == 1 ? &m_fourShotOffsets : kind == 2 ? &m_sixteenShotOffsets : nullptr;
    if (table == nullptr)
        return;
    const int count = kind == 1 ? 4 : 16;
    if (!*table)
        *table = std::make_unique<std::int8_t[]>(static_cast<std::size_t>(2 * count));
    for (int i = 0; i < count; ++i) {
        (*table)[2 * i] = columns[i];
        (*table)[2 * i + 1] = rows[i];
    }
}

bool CRawShotImage::IsLightConstant(std::int32_t index) const {
    if (m_shotMode == 1 || index < 0 || index > 15)
        return true;
    const double tolerance = m_lightTolerance / 100.0;
    for (int c = 0; c < 3; ++c) {
        const double first = m_shotSums[0][c];
        if (first == 0.0)
            continue;
        const double change = (m_shotSums[index][c] - first) / first;
        if (change < -tolerance || change > tolerance)
            return false;
    }
    return true;
}

bool CRawShotImage::IsMovementAcceptable() const {
    if ((m_shotMode != 4 && m_shotMode != 16) || m_movementThreshold >= 99)
        return true;
    const std::int64_t limit =
        static_cast<std::int64_t>(m_shotMode) * (static_cast<std::int64_t>(m_width) * m_height / 25);
    return m_movementCount <= limit;
}

bool CRawShotImage::ComputeNeutralAt(int x, int y, std::array<double, 3>& gains) const {
    constexpr int kBlock = 6;
    if (m_rawFrame == nullptr || m_width < kBlock || m_height < kBlock)
        return false;
    // Even corner, so that the block starts on a red sample; kept inside the frame.
    const int left = std::clamp((x - 3) & ~1, 0, (m_width - kBlock) & ~1);
    const int top = std::clamp((y - 3) & ~1, 0, (m_height - kBlock) & ~1);
    std::array<double, 3> sums{};
    std::array<int, 3> counts{};
    for (int row = top; row < top + kBlock; ++row) {
        const std::uint16_t* line =
            m_rawFrame + static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width);
        for (int column = left; column < left + kBlock; ++column) {
            // Red on even rows and columns, blue on odd ones, green elsewhere.
            const int colour = (row & 1) == 0 ? ((column & 1) == 0 ? 0 : 1) : ((column & 1) == 0 ? 1 : 2);
            sums[colour] += line[column];
            ++counts[colour];
        }
    }
    std::array<double, 3> means{};
    for (int c = 0; c < 3; ++c) {
        means[c] = sums[c] / counts[c];
        if (means[c] <= 0.0)
            return false;
    }
    const double brightest = std::max({means[0], means[1], means[2]});
    for (int c = 0; c < 3; ++c)
        gains[c] = brightest / means[c];
    return true;
}

void CRawShotImage::MapPreviewPoint(double fx, double fy, int& column, int& row) const {
    const double a = GetActiveWidth();
    const double b = GetActiveHeight();
    const double right = m_width - m_right;
    const double bottom = m_height - m_bottom;
    double x = m_left + fx * a;
    double y = m_top + fy * b;
    switch (m_rotation) {
    case 90:
        y = bottom - fx * b;
        x = m_left + fy * a;
        break;
    case 180:
        x = right - fx * a;
        y = bottom - fy * b;
        break;
    case 270:
        y = m_top + fx * b;
        x = right - fy * a;
        break;
    default:
        break;
    }
    column = static_cast<int>(x);
    row = static_cast<int>(y);
}

bool CRawShotImage::MeasureNeutral(double fx, double fy, std::array<double, 3>& gains) const {
    int column = 0, row = 0;
    MapPreviewPoint(fx, fy, column, row);
    return ComputeNeutralAt(column, row, gains);
}

double CRawShotImage::GetToneValue(double value) const {
    return m_rawColorCorrection ? m_rawColorCorrection->ApplyToneCurve(value) : value;
}

double CRawShotImage::GetLinearValue(double value) const {
    if (!m_rawColorCorrection)
        return value;
    if (value <= 0.0)
        return 0.0;
    if (value >= 1.0)
        return 1.0;
    return m_rawColorCorrection->InvertToneCurve(static_cast<std::uint16_t>(value * 65535.0));
}
