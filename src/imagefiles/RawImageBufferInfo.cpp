#include "imagefiles/RawImageBufferInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "core/Stream.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawTiffInfo.h"
#include "imagefiles/ShotParameters.h"

namespace {

bool Wild(std::int32_t value) {
    return std::abs(static_cast<long long>(value)) > CRawImageBufferInfo::kMaxMagnitude;
}

void Tame(std::int32_t& value) {
    if (Wild(value))
        value = 0;
}

} // namespace

CRawImageBufferInfo::CRawImageBufferInfo() {
    m_storedVersion = GetVersion();
}

bool CRawImageBufferInfo::ReadFromStream(CStream* stream) {
    if (!stream)
        return false;
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    return ReadBody(stream, false);
}

void CRawImageBufferInfo::WriteToStream(CStream* stream) {
    if (!stream)
        return;
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteBody(stream);
}

bool CRawImageBufferInfo::ReadBody(CStream* stream, bool headerless) {
    if (!stream)
        return false;
    m_format = ReadLong(stream);
    if (static_cast<std::uint32_t>(m_format) > kMaxFormat) {
        m_format = 0;
        return false;
    }
    std::int32_t* sizes[6] = {&m_width, &m_height, &m_leftMargin, &m_rightMargin, &m_topMargin, &m_bottomMargin};
    for (std::int32_t* value : sizes) {
        *value = ReadLong(stream);
        if (Wild(*value)) {
            *value = 0;
            return false;
        }
    }
    m_sampleLayout = ReadShort(stream);
    m_presetIndex = ReadShort(stream);
    for (std::int32_t& value : m_presetValues)
        value = ReadLong(stream);
    stream->Read(m_microstepCodes, sizeof m_microstepCodes);
    stream->Read(m_extraBytes, sizeof m_extraBytes);
    m_auxValueA = ReadShort(stream);
    for (float& value : m_whiteScale)
        value = ReadFloat(stream);
    for (float& value : m_channelGains)
        value = ReadFloat(stream);
    m_auxValueB = ReadShort(stream);
    if (headerless) {
        ReadShort(stream);
        m_colorCorrection.ReadBody(stream, true);
    } else {
        // The colour record's own result does not count; its count moves past it.
        ReadStreamableWithLength(stream, &m_colorCorrection);
    }
    return true;
}

void CRawImageBufferInfo::WriteBody(CStream* stream) {
    if (!stream)
        return;
    WriteLong(stream, m_format);
    WriteLong(stream, m_width);
    WriteLong(stream, m_height);
    WriteLong(stream, m_leftMargin);
    WriteLong(stream, m_rightMargin);
    WriteLong(stream, m_topMargin);
    WriteLong(stream, m_bottomMargin);
    WriteShort(stream, m_sampleLayout);
    WriteShort(stream, m_presetIndex);
    for (std::int32_t value : m_presetValues)
        WriteLong(stream, value);
    stream->Write(m_microstepCodes, sizeof m_microstepCodes);
    stream->Write(m_extraBytes, sizeof m_extraBytes);
    WriteShort(stream, m_auxValueA);
    for (float value : m_whiteScale)
        WriteFloat(stream, value);
    for (float value : m_channelGains)
        WriteFloat(stream, value);
    WriteShort(stream, m_auxValueB);
    WriteStreamableWithLength(stream, &m_colorCorrection);
    WriteByte(stream, m_extendedFlagA);
    WriteByte(stream, m_extendedFlagB);
    for (float value : m_extendedValues)
        WriteFloat(stream, value);
}

bool CRawImageBufferInfo::GetBufferSize(std::uint32_t* size, bool* isColour, std::uint32_t* width,
                                        std::uint32_t* height) {
    if (m_format < 3)
        return false;
    int top, left, bottom, right;
    GetActiveArea(&top, &left, &bottom, &right);
    const std::uint32_t activeWidth = static_cast<std::uint32_t>(right - left);
    const std::uint32_t activeHeight = static_cast<std::uint32_t>(bottom - top);
    std::uint32_t bytes;
    bool colour = true;
    if (m_sampleLayout <= 1) {
        bytes = std::uint32_t(m_width) * std::uint32_t(m_height) * 2;
        colour = false;
    } else if (m_sampleLayout <= 3) {
        bytes = std::uint32_t(m_width) * std::uint32_t(m_height) * 6;
    } else if (m_sampleLayout == 4) {
        bytes = activeWidth * activeHeight * 6;
    } else {
        bytes = activeWidth * activeHeight * 24;
    }
    if (size)
        *size = bytes;
    if (isColour)
        *isColour = colour;
    if (width)
        *width = std::uint32_t(m_width);
    if (height)
        *height = std::uint32_t(m_height);
    return true;
}

void CRawImageBufferInfo::GetActiveArea(int* top, int* left, int* bottom, int* right) {
    Tame(m_leftMargin);
    Tame(m_rightMargin);
    Tame(m_topMargin);
    Tame(m_bottomMargin);
    *top = m_topMargin;
    *left = m_leftMargin;
    *bottom = m_height - m_bottomMargin;
    *right = m_width - m_rightMargin;
}

void CRawImageBufferInfo::GetImageRect(double rotation, int rect[4]) {
    int top, left, bottom, right;
    GetActiveArea(&top, &left, &bottom, &right);
    if (m_sampleLayout == 1) {
        rect[0] = left;
        rect[1] = top;
        rect[2] = right;
        rect[3] = bottom;
        return;
    }
    int w = right - left;
    int h = bottom - top;
    const bool upright = (rotation > -45 && rotation < 45) || (rotation > 135 && rotation < 225);
    if (!upright)
        std::swap(w, h);
    if (m_sampleLayout > 4) {
        w *= 2;
        h *= 2;
    }
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = w;
    rect[3] = h;
}

bool CRawImageBufferInfo::SetDefaultsForSensor(int ccdType, int modelCode) {
    int width;
    int height;
    int rightMargin = 8;
    switch (ccdType) {
    case 6:
        width = modelCode == 11 ? 4090 : 4096;
        height = 5456;
        if (modelCode == 11)
            rightMargin = 14;
        break;
    case 8:
        width = 6542;
        height = 4916;
        break;
    case 9:
        width = 7262;
        height = 5456;
        break;
    default:
        return false;
    }
    m_format = 5;
    m_width = width;
    m_height = height;
    m_leftMargin = m_topMargin = m_bottomMargin = 8;
    m_rightMargin = rightMargin;
    m_sampleLayout = 1;
    m_presetIndex = 0;
    std::memset(m_presetValues, 0, sizeof m_presetValues);
    std::memset(m_microstepCodes, 0, sizeof m_microstepCodes);
    std::memset(m_extraBytes, 0, sizeof m_extraBytes);
    for (int i = 0; i < 3; ++i)
        m_whiteScale[i] = m_channelGains[i] = 1.0f;
    m_auxValueA = m_auxValueB = 20;
    m_colorCorrection.SetDefaults();
    return true;
}

void CRawImageBufferInfo::SetFromRuvrHeader(const RawTiffInfo& header) {
    m_format = 5;
    m_width = header.bufferWidth;
    m_height = header.bufferHeight;
    m_sampleLayout = 1;
    if (header.ccdType == 4 || header.ccdType == 6) {
        if (header.settingMask != 0) {
            m_leftMargin = m_rightMargin = m_topMargin = m_bottomMargin = 8;
        } else {
            m_leftMargin = 44;
            m_rightMargin = 68;
            m_topMargin = 30;
            m_bottomMargin = 50;
        }
    } else {
        m_leftMargin = m_rightMargin = m_topMargin = m_bottomMargin = 4;
    }
    for (int i = 0; i < 3; ++i) {
        m_whiteScale[i] = static_cast<float>(header.capture.whiteScale);
        m_channelGains[i] = static_cast<float>(header.gains[i]);
    }
    m_auxValueA = m_auxValueB = 0;
    m_colorCorrection.SetIdentity();
    m_extendedFlagA = m_extendedFlagB = 0;
    std::memset(m_extendedValues, 0, sizeof m_extendedValues);
}

void CRawImageBufferInfo::SetFromShotParameters(const CShotParameters& shot) {
    const auto margin = [](std::int32_t value) { return std::abs(value) > kMaxMagnitude ? 0 : value; };
    m_format = 5;
    m_width = shot.width;
    m_height = shot.height;
    m_leftMargin = margin(shot.leftMargin);
    m_rightMargin = margin(shot.rightMargin);
    m_topMargin = margin(shot.topMargin);
    m_bottomMargin = margin(shot.bottomMargin);
    m_sampleLayout = shot.sampleLayout;
    m_presetIndex = shot.presetIndex;
    const bool preset = shot.presetIndex >= 0 && static_cast<std::size_t>(shot.presetIndex) < shot.presets.size();
    for (int i = 0; i < 3; ++i) {
        m_presetValues[i] = preset ? shot.presets[static_cast<std::size_t>(shot.presetIndex)][static_cast<std::size_t>(i)] : 0;
        m_whiteScale[i] = static_cast<float>(shot.whiteScale[static_cast<std::size_t>(i)]);
        m_channelGains[i] = static_cast<float>(shot.channelGains[static_cast<std::size_t>(i)]);
    }
    m_auxValueB = shot.auxValues[0];
    m_auxValueA = shot.auxValues[1];
    // Each offset modulo 4 as a 2-bit field, four to a byte, the first in the top bits.
    std::memset(m_microstepCodes, 0, sizeof m_microstepCodes);
    if (shot.hasMicrostepOffsets)
        for (int i = 0; i < 32; ++i) {
            const int code = ((shot.microstepOffsets[static_cast<std::size_t>(i)] % 4) + 4) % 4;
            m_microstepCodes[i / 4] = static_cast<std::uint8_t>(m_microstepCodes[i / 4] | code << (6 - 2 * (i % 4)));
        }
}

void CRawImageBufferInfo::ExportToShotParameters(CShotParameters& target) const {
    target.width = m_width;
    target.height = m_height;
    target.leftMargin = m_leftMargin;
    target.rightMargin = m_rightMargin;
    target.topMargin = m_topMargin;
    target.bottomMargin = m_bottomMargin;
    target.sampleLayout = m_sampleLayout;
    target.presetIndex = m_presetIndex;
    if (m_presetIndex >= 0 && static_cast<std::size_t>(m_presetIndex) < target.presets.size())
        for (int i = 0; i < 3; ++i)
            target.presets[static_cast<std::size_t>(m_presetIndex)][static_cast<std::size_t>(i)] = m_presetValues[i];
    for (int i = 0; i < 3; ++i) {
        target.whiteScale[static_cast<std::size_t>(i)] = m_whiteScale[i];
        target.channelGains[static_cast<std::size_t>(i)] = m_channelGains[i];
    }
    // The two 16-bit values go back only from a format-5 record that carries nothing of the
    // later layouts; records of other formats export 0.
    bool plain = m_format == 5 && m_extendedFlagA == 0 && m_extendedFlagB == 0;
    for (std::uint8_t byte : m_extraBytes)
        plain = plain && byte == 0;
    for (float value : m_extendedValues)
        plain = plain && value == 0.0f;
    target.auxValues[0] = plain ? m_auxValueB : std::int16_t{0};
    target.auxValues[1] = plain ? m_auxValueA : std::int16_t{0};
}

void CRawImageBufferInfo::GetWhiteScale(float values[3]) const {
    std::memcpy(values, m_whiteScale, sizeof m_whiteScale);
}

void CRawImageBufferInfo::SetWhiteScale(const float values[3]) {
    std::memcpy(m_whiteScale, values, sizeof m_whiteScale);
}

void CRawImageBufferInfo::GetChannelGains(float values[3]) const {
    std::memcpy(values, m_channelGains, sizeof m_channelGains);
}

void CRawImageBufferInfo::SetChannelGains(const float values[3]) {
    std::memcpy(m_channelGains, values, sizeof m_channelGains);
}

void CRawImageBufferInfo::GetChannelGains(double values[3]) const {
    for (int i = 0; i < 3; ++i)
        values[i] = m_channelGains[i];
}

void CRawImageBufferInfo::SetFromCaptureState(const CK40_ImageData& record) {
    m_format = 5;
    m_width = record.m_width;
    m_height = record.m_height;
    m_leftMargin = record.m_cropLeft;
    m_topMargin = record.m_cropTop;
    m_rightMargin = record.m_width - record.m_cropRight;
    m_bottomMargin = record.m_height - record.m_cropBottom;
    const std::int32_t kind = record.GetRecordType();
    m_sampleLayout = kind == 3 ? 4 : kind == 4 ? 16 : 1;
    m_presetIndex = 0;
    std::memset(m_presetValues, 0, sizeof m_presetValues);
    // Microstep codes of the 16 measured (x, y) positions: per axis the place between the
    // axis's extremes in four steps, one 2-bit code per shot and axis in the stored order,
    // four to a byte, the first in the top bits.
    std::memset(m_microstepCodes, 0, sizeof m_microstepCodes);
    for (int axis = 0; axis < 2; ++axis) {
        int low = 0xFFFF;
        int high = 0;
        for (int shot = 0; shot < 16; ++shot) {
            const int p = record.m_piezo[static_cast<std::size_t>(2 * shot + axis)];
            low = std::min(low, p);
            high = std::max(high, p);
        }
        if (high == low)
            continue;
        for (int shot = 0; shot < 16; ++shot) {
            const int p = record.m_piezo[static_cast<std::size_t>(2 * shot + axis)];
            const int code = std::clamp((p + (high - low) / 6 - low) * 3 / (high - low), 0, 3);
            const int i = 2 * shot + axis;
            m_microstepCodes[i / 4] = static_cast<std::uint8_t>(m_microstepCodes[i / 4] | code << (6 - 2 * (i % 4)));
        }
    }
    std::memset(m_extraBytes, 0, sizeof m_extraBytes);
    m_auxValueA = 0;
    // The white scale is 65535 over the white level, rounded.
    const float whiteScale =
        record.m_whiteLevel > 0 ? static_cast<float>(std::trunc(65535.0 / record.m_whiteLevel + 0.5)) : 0.0f;
    for (int i = 0; i < 3; ++i) {
        m_whiteScale[i] = whiteScale;
        m_channelGains[i] = record.m_gains[i];
    }
    m_auxValueB = 1100;
    m_colorCorrection.SetFromCaptureState(record.m_matrix.data());
    m_extendedFlagA = m_extendedFlagB = 0;
    std::memset(m_extendedValues, 0, sizeof m_extendedValues);
}
