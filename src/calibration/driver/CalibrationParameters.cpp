#include "calibration/driver/CalibrationParameters.h"

#include <cstring>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/CameraHW.h"

namespace {

std::uint32_t ParamLE32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void ParamReadEntry(const std::uint8_t* p, CalibrationParameterEntry* e) {
    e->id = ParamLE32(p);
    e->value1 = ParamLE32(p + 4);
    e->version = ParamLE32(p + 8);
    for (std::size_t i = 0; i < e->more.size(); ++i) e->more[i] = ParamLE32(p + 12 + 4 * i);
}

bool ParamIsBlank(char c) { return static_cast<unsigned char>(c) < '!'; }

}  // namespace

void CCalibrationParameterRecord::Decode() {
    if (m_data == nullptr || m_length < 8) return;
    std::vector<std::uint8_t> work(kCalibrationParameterSpan, 0);
    std::memcpy(work.data(), m_data, 8);
    const std::size_t end = m_length < kCalibrationParameterSpan ? m_length : kCalibrationParameterSpan;
    for (std::size_t i = 8; i < end; ++i) work[i] = static_cast<std::uint8_t>(m_data[i] ^ kCalibrationParameterKey);
    const std::size_t offsets[6] = {0, 4, 40, 44, 48, 52};
    for (std::size_t i = 0; i < 6; ++i) m_header[i] = ParamLE32(work.data() + offsets[i]);
    m_count = m_header[4];
    if (m_count > kCalibrationParameterMaxEntries || m_length <= kCalibrationParameterSpan) return;
    const std::uint64_t need = kCalibrationParameterEntryOffset + std::uint64_t{kCalibrationParameterEntrySize} * m_count;
    if (m_length < need) return;
    m_entries = std::make_unique<CalibrationParameterEntry[]>(m_count == 0 ? 1 : m_count);
    for (std::uint32_t i = 0; i < m_count; ++i)
        ParamReadEntry(work.data() + kCalibrationParameterEntryOffset + kCalibrationParameterEntrySize * i,
                       &m_entries[i]);
}

bool CCalibrationParameterRecord::FindEntry(std::uint32_t id, CalibrationParameterEntry* destination) {
    if (!m_entries) Decode();
    if (!m_entries) return false;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (m_entries[i].id != id) continue;
        if (destination != nullptr) *destination = m_entries[i];
        return true;
    }
    return false;
}

void CCalibrationParameterRecord::GetEntry(std::uint32_t index, CalibrationParameterEntry* destination) {
    if (!m_entries) Decode();
    if (!m_entries || index >= m_count || destination == nullptr) return;
    *destination = m_entries[index];
}

std::uint32_t CCalibrationParameterRecord::GetEntryCount() {
    if (!m_entries) Decode();
    return m_entries ? m_count : 0;
}

std::uint32_t FirmwarePartEntryId(int partType, int ccdType) {
    switch (partType) {
    case kFirmwarePartOsCode: return 68;
    case kFirmwarePartFpgaMain: return 62;
    case kFirmwarePartFpgaDsp: return 64;
    case kFirmwarePartDsp: return 54;
    case kFirmwarePartCpld: return ccdType < 7 ? 52 : 87;
    case kFirmwarePartOxu: return 85;
    default: return 0;
    }
}

const char* FirmwarePartName(int partType, int ccdType) {
    switch (partType) {
    case kFirmwarePartOsCode: return "OSCODE";
    case kFirmwarePartFpgaMain: return "FPGAMAIN";
    case kFirmwarePartFpgaDsp: return "FPGADSP";
    case kFirmwarePartDsp: return "DSP";
    case kFirmwarePartCpld: return ccdType >= 7 ? "CPLDDUAL" : "CPLD";
    case kFirmwarePartOxu: return "OXU";
    default: return nullptr;
    }
}

void ParseFirmwareRange(std::string_view text, const char* partName, int modelCode, std::uint32_t* lower,
                        std::uint32_t* upper) {
    if (partName == nullptr || *partName == 0) return;
    const std::string_view name(partName);
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipBlanks = [&] {
        while (i < n && ParamIsBlank(text[i])) ++i;
    };
    while (i < n) {
        if (text[i] != '(') {
            ++i;
            continue;
        }
        ++i;
        skipBlanks();
        if (text.substr(i, name.size()) != name) continue;
        i += name.size();
        while (i < n && text[i] >= 'A' && text[i] <= 'Z') ++i;  // rest of a longer name
        skipBlanks();
        bool applies = true;
        if (i < n && text[i] == '(') {
            ++i;
            skipBlanks();
            long model = 0;
            bool digits = false;
            while (i < n && text[i] >= '0' && text[i] <= '9' && model < 100000000) {
                model = model * 10 + (text[i++] - '0');
                digits = true;
            }
            while (i < n && text[i] != ')') ++i;
            if (i < n) ++i;
            applies = digits && model == modelCode;
        }
        if (!applies) continue;
        bool less = false, greater = false, exclude = false;
        for (;;) {
            skipBlanks();
            if (i >= n) break;
            if (text[i] == '<') {
                less = true;
                ++i;
            } else if (text[i] == '>') {
                greater = true;
                ++i;
            } else if (text[i] == '!' && i + 1 < n && text[i + 1] == '=') {
                exclude = true;
                i += 2;
            } else if (text[i] == '=') {
                ++i;
            } else {
                break;
            }
        }
        if (less && greater) exclude = true;
        std::uint64_t number = 0;
        bool digits = false;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            if (number < 0x100000000ull) number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i;
            digits = true;
        }
        if (!digits) return;
        const std::uint32_t v = number > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(number);
        if (!exclude) {
            if (less) {
                *lower = 0, *upper = v;
            } else if (greater) {
                *lower = v, *upper = 0xFFFF;
            } else {
                *lower = v, *upper = v;
            }
        } else if (less) {
            *lower = 0, *upper = v == 0 ? 0 : v - 1;
            if (v == 0) *lower = 0xFFFF;  // nothing lies below 0
        } else if (greater) {
            *lower = v + 1, *upper = 0xFFFF;
        } else {
            *lower = 0xFFFF, *upper = 0;
        }
        return;
    }
}

bool CCameraCalibration::GetFirmwarePartVersion(std::uint32_t* version, int partType) {
    if (camera == nullptr || version == nullptr) return false;
    std::uint32_t length = 0;
    const std::uint8_t* image = camera->GetFirmwareImage(26, length);
    if (image == nullptr || length <= 64) return false;
    const std::uint32_t id = FirmwarePartEntryId(partType, CcdType());
    if (id == 0) return false;
    CCalibrationParameterRecord record(image, length);
    CalibrationParameterEntry entry;
    if (!record.FindEntry(id, &entry)) return false;
    *version = entry.version;
    return true;
}

bool CCameraCalibration::CheckFirmwarePartVersion(std::uint32_t* version, int partType, int kind) {
    const int ccd = CcdType();
    std::uint32_t lower = 1;
    switch (partType) {
    case kFirmwarePartOsCode: lower = 176; break;
    case kFirmwarePartFpgaMain: lower = 271; break;
    case kFirmwarePartFpgaDsp: lower = 41; break;
    case kFirmwarePartDsp: lower = 42; break;
    case kFirmwarePartCpld: lower = ccd < 7 ? 4 : 2; break;
    case kFirmwarePartOxu: lower = 17; break;
    default: break;
    }
    std::uint32_t upper = 0xFFFF;
    std::string line;
    if (const char* name = FirmwarePartName(partType, ccd); name != nullptr && LookupCalibrationKey("FIRMWARE", &line))
        ParseFirmwareRange(std::string_view(line).substr(8), name, backHW != nullptr ? backHW->GetModelCode() : 0,
                           &lower, &upper);
    const bool inRange = lower <= *version && *version <= upper;
    if (kind == 1) {
        *version = lower;
    } else if (kind == 2) {
        std::uint32_t installed = 0;
        if (!GetFirmwarePartVersion(&installed, partType)) installed = 0;
        *version = installed;
    }
    return inRange;
}
