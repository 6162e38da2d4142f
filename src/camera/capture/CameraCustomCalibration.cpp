// CCamera::SaveCustomCalibration: a custom calibration made from the current frame (a flat,
// evenly lit shot) and kept in the back's custom file, which then stands in for its standard
// calibration; or removed. A type-3 back's is its gain map evened out against the shot; a
// later back's is its calibration record with the shot's colour shading (cast) section.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CastGainSection.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ShotRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/Stream.h"
#include "core/XRect.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotWhiteBalance.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint32_t kCustomBudget = 1000;
constexpr std::int16_t kCustomProgressSection = 1;
// The capture modes in which a back other than type 3 may make one.
bool CustomAllowedInMode(std::int32_t mode) { return mode == 0 || mode == 11 || mode == 5; }

std::string CustomMessage(int number, const char* fallback) {
    CMessageFactory* factory = GetMessageFactory();
    std::string text = factory != nullptr ? factory->GetMessage(kCustomProgressSection, number) : std::string();
    return text.empty() ? std::string(fallback) : text;
}

// Writes a custom file through `write`, which answers the length the file must have. A custom
// file that is not whole is none: it is removed.
template <class Write>
bool WriteWholeCustomFile(CCamera& camera, CStream* stream, const std::filesystem::path& path, Write write) {
    bool written = false;
    try {
        stream->Seek(0);
        const std::int64_t expected = write(stream);
        stream->Flush();
        written = stream->GetLength() == expected;
    } catch (...) {
        written = false;
    }
    camera.ReleaseStream(stream);
    if (!written) {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    return written;
}

} // namespace

int CCamera::SaveCustomCalibration(bool revert, CProgress* progress) {
    if (m_hw == nullptr || m_captureFrame == nullptr)
        return -1;
    const int type = m_hw->GetBackType();
    if (type != kBackCalvex && !CustomAllowedInMode(m_captureMode))
        return -1;
    const std::uint32_t serial = m_hw->GetSerialNumber();
    bool made = false;
    if (!revert) {
        if (progress != nullptr)
            progress->Begin(kCustomBudget, CustomMessage(29, "Making custom calibration").c_str());
        if (type == kBackCalvex)
            made = WriteCustomGainMap(serial, progress);
        else if (type == kBackLater)
            made = WriteCustomCast(serial);
        if (made && progress != nullptr)
            progress->SetText(CustomMessage(32, "Custom calibration has been made.").c_str());
    }
    if (made)
        return 0;
    // Removed, or not made: the standard calibration is the back's again.
    m_customSerial = 0;
    if (type == kBackCalvex)
        LoadBackCalibration(serial, nullptr);
    else if (type == kBackLater && m_hw->StoresCalibrationInBack())
        LoadStoredCalibration(nullptr, 0, nullptr, nullptr);
    return revert ? 0 : -1;
}

bool CCamera::WriteCustomGainMap(std::uint32_t serial, CProgress* progress) {
    m_customSerial = 0;
    CCaptureFrame& frame = *m_captureFrame;
    const std::uint16_t* raw = frame.GetBuffer(CCaptureFrame::eRawFrame, 0);
    std::uint16_t* gain = frame.GetBuffer(CCaptureFrame::eGainMap, 0);
    const int width = frame.GetWidth();
    const int height = frame.GetHeight();
    if (raw == nullptr || gain == nullptr || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    int left = 0, top = 0, right = 0, bottom = 0;
    frame.GetActiveBounds(left, top, right, bottom);
    if (!BuildCustomFlatField(raw, gain, width, CXRect(left, top, right, bottom), progress))
        return false;
    CStream* stream = CreateBackFile(backfiles::kCustom, serial);
    if (stream == nullptr)
        return false;
    CK40ShotRecord record;
    InitShotRecord(record);
    record.version = 3;
    const std::size_t samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    InitShotHeader(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), record, 0, serial, gain,
                   samples);
    if (!WriteWholeCustomFile(*this, stream, BackFilePath(backfiles::kCustom, serial), [&](CStream* out) {
            WriteShotRecordToStream(out, record);
            return static_cast<std::int64_t>(static_cast<int>(record.totalSize));
        }))
        return false;
    m_customSerial = serial;
    return true;
}

// The custom data of a later back are ours: the Parts name no computation, so the flat shot is
// measured as a cast shot is (50-pixel cells, each in range and near the centre cell) and
// its cells become the cast section of the loaded record, which corrects the colour shading
// the shot shows; the record goes whole into the custom file instead of into the back.
bool CCamera::WriteCustomCast(std::uint32_t serial) {
    m_customSerial = 0;
    CalibrationRecord* record =
        m_rawShotCorrection != nullptr ? m_rawShotCorrection->GetCalibrationRecord() : nullptr;
    if (record == nullptr)
        return false;
    CastGainGrid grid;
    if (!MeasureCastCells(m_captureFrame->GetRawPlane(), m_captureFrame->GetWidth(), m_captureFrame->GetHeight(),
                          grid))
        return false;
    std::vector<std::uint8_t> bytes;
    const std::uint32_t length = AddCastGainSection(record, std::move(grid), bytes);
    if (length == 0 || length > bytes.size())
        return false;
    CStream* stream = CreateBackFile(backfiles::kCustom, serial);
    if (stream == nullptr)
        return false;
    if (!WriteWholeCustomFile(*this, stream, BackFilePath(backfiles::kCustom, serial), [&](CStream* out) {
            out->Write(bytes.data(), static_cast<int>(length));
            return static_cast<std::int64_t>(static_cast<int>(length));
        }))
        return false;
    m_customSerial = serial;
    return true;
}
