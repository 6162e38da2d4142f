// The camera body: body codes and their names, the body table of the later backs, reading
// and writing the body page, the synchronisation of bodies that change settings themselves.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageBody.h"
#include "camera/commands/ModePageCapture.h"
#include "camera/commands/ModePageRelay.h"
#include "camera/commands/CameraHWBodyCodes.h"
#include "imagefiles/ExposureCodes.h"
#include "tables/ExposureMenus.h"

namespace {

using camera_hw::kBlackBox;
using camera_hw::kNoBody;
using camera_hw::Present;
using camera_hw::Rational;
constexpr std::uint8_t kBodyTableBuffer = 82;
constexpr std::size_t kRecordSize = 88;
constexpr std::size_t kOldRecordSize = 72;
constexpr std::size_t kMakerOffset = 2;
constexpr std::size_t kModelOffset = 34;
constexpr std::size_t kTextField = 32;
constexpr std::size_t kFlagOffset = 84;

struct SBodyName {
    std::int32_t code;
    const char* maker; // null: none
    std::initializer_list<const char*> models;
};

const SBodyName kBodyNames[] = {
    {100, "TORVENMARK", {"KLX"}},
    {101, "MAMIYA", {"RZ67"}},
    {108, "ROLLEI", {"6008INT"}},
    {110, "FUJI", {"GX680 I & II"}},
    {112, "MAMIYA", {"645PRO"}},
    {113, "FUJI", {"GX680 III"}},
    {115, "ROLLEI", {"OTHERS"}},
    {116, "ROLLEI", {"LENSCONTROL S"}},
    {117, "ROLLEI", {"6003"}},
    {118, "ROLLEI", {"6001"}},
    {119, "TORVENMARK", {"KLD"}},
    {120, "TORVENMARK", {"KW", "WINDER KW"}},
    {122, "HORSEMAN", {"DIGIFLEX II"}},
    {123, "ROLLEI", {"6008AF"}},
    {124, "MAMIYA", {"RB67"}},
    {125, nullptr, {"FLASH SYNC"}},
    {126, nullptr, {"PINHOLE"}},
    {127, nullptr, {"GENERIC"}},
    {255, nullptr, {"GENERIC"}},
    {128, "TORVENMARK", {"Q1", "Q2"}},
    {130, "MAMIYA", {"645AFD"}},
    {131, "CONTAX", {"645"}},
    {132, "LEICA", {"R"}},
    {134, "SCHNEIDER", {"SHUTTER"}},
    {135, "TORVENMARK", {"Q1D", "Q2D", "Q3D"}},
    {139, "TORVENMARK", {"T20"}},
    {140, "TORVENMARK", {"T50"}},
    {141, "TORVENMARK", {"KWC"}},
    {143, "TORVENMARK", {"Q-SERIES"}},
    {250, nullptr, {"BLACK BOX"}},
};

// Adapter types 1 to 11 (body code 99).
const SBodyName kAdapterNames[] = {
    {1, "MAMIYA", {"RZ67"}},
    {2, "MAMIYA", {"645PRO"}},
    {3, "FUJI", {"GX680"}},
    {4, "TORVENMARK", {"KW/KLX/KLD"}},
    {5, "ROLLEI", {"6000 SERIES"}},
    {6, "MAMIYA", {"RB67"}},
    {7, "TORVENMARK", {"Q1", "PBH"}},
    {8, "MAMIYA", {"645AFD"}},
    {9, "CONTAX", {"645"}},
    {10, "TORVENMARK", {"Q1D", "Q2D", "Q3D"}},
    {11, "TORVENMARK", {"V", "PBV"}},
};

// The field (at most 32 bytes, ending at a zero) begins with the text, case-insensitive, and
// the next character is a blank or a control character (or the field ends).
bool FieldBeginsWith(const std::uint8_t* field, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length > kTextField)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::toupper(field[i]) != std::toupper(static_cast<unsigned char>(text[i])))
            return false;
    return length == kTextField || field[length] <= 32;
}

bool FieldEmpty(const std::uint8_t* field) {
    return field[0] == 0;
}

bool MatchName(const std::uint8_t* record, const SBodyName& name) {
    const std::uint8_t* maker = record + kMakerOffset;
    const std::uint8_t* model = record + kModelOffset;
    if (name.maker == nullptr ? !FieldEmpty(maker) : !FieldBeginsWith(maker, name.maker))
        return false;
    return std::any_of(name.models.begin(), name.models.end(),
                       [model](const char* text) { return FieldBeginsWith(model, text); });
}

std::uint32_t Get32LE(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

struct SBodyDelay {
    std::uint16_t first;
    std::uint16_t second;
};

// By code - 100, 0 to 35.
constexpr SBodyDelay kBodyDelays[36] = {
    {95, 33},   {166, 166}, {200, 200}, {80, 80},   {80, 80},   {80, 80},  {80, 80},   {80, 80},  {45, 45},
    {80, 80},   {88, 88},   {80, 80},   {106, 94},  {301, 170}, {200, 200}, {200, 200}, {309, 309}, {45, 45},
    {45, 45},   {95, 33},   {135, 33},  {106, 94},  {154, 154}, {80, 80},   {80, 80},  {80, 80},   {80, 80},
    {80, 80},   {0, 0},     {106, 94},  {106, 94},  {106, 94},  {80, 80},   {80, 80},  {0, 0},     {0, 0},
};

} // namespace

bool CCameraHW::MatchBodyName(const std::uint8_t* record, std::int32_t code, int adapter) {
    if (code == kNoBody) {
        for (const SBodyName& name : kAdapterNames)
            if (name.code == adapter)
                return MatchName(record, name);
        return false;
    }
    for (const SBodyName& name : kBodyNames)
        if (name.code == code && MatchName(record, name))
            return true;
    return false;
}

std::int32_t CCameraHW::GetBodyCode() const {
    const std::int32_t code = m_state.bodyCode;
    if (m_backType == kBackCalvex) {
        if (code == 108)
            return 114;
        const bool listed = code == 100 || code == 101 || code == 110 || (code >= 112 && code <= 116) ||
                            code == 119 || code == 120 || (code >= 122 && code <= 131) || code == 134 ||
                            code == 135 || code == kBlackBox;
        return listed ? code : 127;
    }
    if (m_backType == kBackLeica || m_backType == kBackLater)
        return code;
    return kNoBody;
}

bool CCameraHW::IsKnownBodyCode(std::int32_t code) {
    return (code >= 100 && code <= 120) || code == 122 || code == 250 || code == 253 || code == 255;
}

bool CCameraHW::GetCameraBodyDelays(std::uint32_t& second, std::uint32_t& first, int index) {
    if (index < 0 || index >= 36)
        return false;
    first = kBodyDelays[index].first;
    second = kBodyDelays[index].second;
    return true;
}

bool CCameraHW::BodyFeature(int code) {
    switch (code) {
    case 0: case 8: case 9: case 10: case 15: case 20: case 26: case 27:
        return true;
    case 142:
        if (m_backType == kBackCalvex)
            return true;
        if (m_backType == kBackLeica || m_backType == kBackLater)
            return m_owner != nullptr && m_owner->IsBlackBoxActive(nullptr);
        return false;
    default:
        return false;
    }
}

// ---- setting the body ----

void CCameraHW::SetBodyCode(std::int32_t code) {
    SBackState& s = m_state;
    if (m_backType == kBackLeica) {
        s.bodyCode = code;
        if (code == kBlackBox) {
            if (m_owner != nullptr)
                m_owner->IsBlackBoxActive(nullptr);
            m_blackBox[1] = SBlackBoxRecord{};
        }
    } else if (m_backType == kBackLater || m_backType == kBackLaterOld) {
        const std::int32_t previous = s.bodyCode;
        s.bodyCode = code;
        m_body.firmwareValue = 0;
        m_bodyRead = false;
        if (code == kBlackBox) {
            if (m_owner != nullptr)
                m_owner->IsBlackBoxActive(nullptr);
            if (previous != kBlackBox)
                m_blackBox[2] = SBlackBoxRecord{};
        } else {
            m_body.capabilityFlags = 0;
        }
    }
}

int CCameraHW::SetCameraBody(std::int32_t code, bool noWrite) {
    if (!m_connected || !m_device.valid)
        return kCamNotConnected;
    SBackState& s = m_state;
    if (m_backType == kBackCalvex) {
        const int adapter = GetAdapter();
        std::int32_t replacement = 0;
        if (adapter == 10 && code != 135) {
            replacement = 128;
            code = 135;
        } else if (adapter == 11 && code != 100 && code != 119 && code != 120 && code != 125) {
            replacement = 125;
            code = 125;
        }
        if (replacement != 0 && m_owner != nullptr) {
            m_owner->SetBodyCode(replacement);
            m_owner->SetPreferredBodyCode(replacement);
        }
        if (code != s.bodyCode) {
            s.bodyChange = {255, 1};
            s.bodyCode = code;
            s.pendingBodyFlag = true;
            if (code != kBlackBox) {
                OnBackReset();
            } else if (IsCalibrationBack()) {
                InitialiseBlackBoxText();
            } else {
                if (m_owner != nullptr)
                    m_owner->IsBlackBoxActive(nullptr);
                m_blackBox[0].pending = 0;
                m_blackBox[0].version = 0;
            }
        }
        const int result = WriteCameraBody(false);
        if (s.bodyChange[1] >= 2)
            s.bodyChange[1] = 0;
        WriteCaptureSettings();
        return result;
    }
    if (m_backType == kBackLeica) {
        if (code == s.bodyCode || (code != 132 && code != 133 && code != kBlackBox))
            return kCamOK;
        OnBackReset();
        CModePageLeicaBody page;
        int result = ReadModePage(page, kPageCameraBody);
        if (result == kCamOK) {
            page.SetLensByte(static_cast<std::uint8_t>(code));
            result = WriteModePage(page, kPageCameraBody);
        }
        SetBodyCode(code);
        return result;
    }
    if (m_backType == kBackLater) {
        if (code != kBlackBox && code != s.bodyCode && !ResolveBodyCode(code, true))
            return kCamNotConnected;
        OnBackReset();
        SetBodyCode(code);
        return noWrite ? kCamOK : WriteCameraBody(code == kBlackBox);
    }
    return kCamNotConnected;
}

// ---- the body page ----

int CCameraHW::ReadCameraBody() {
    SBackState& s = m_state;
    if (m_backType == kBackCalvex) {
        if (IsCalibrationBack())
            return kCamNotConnected;
        CModePageCameraBody page;
        if (ReadModePage(page, kPageCameraBody) != kCamOK)
            return kCamNotConnected;
        if (page.GetVersion() > 1) {
            page.SetAction(120);
            WriteModePage(page, kPageCameraBody);
            if (ReadModePage(page, kPageCameraBody) != kCamOK)
                return kCamNotConnected;
        }
        s.bodyCode = page.GetCameraBody() == 114 ? 108 : page.GetCameraBody();
        if (s.bodyCode != kBlackBox) {
            m_apertureControllable = page.GetApertureType();
            m_shutterControllable = page.GetShutterType();
            const auto limit = [](std::uint16_t v) {
                return v <= 10 ? Rational(1, 1) : v < 900 ? Rational(v, 10) : Rational(90, 1);
            };
            m_body.apertureLimits = {limit(page.GetMinAperture()), limit(page.GetMaxAperture())};
            m_body.shutterLimits = {DoubleToRational(page.GetCurrentShutterMicroSecs() / 1000000.0),
                                    DoubleToRational(page.GetMaxShutterMicroSecs() / 1000000.0)};
        }
        s.bodyChange[1] = 1;
        if (static_cast<std::int8_t>(s.bodyChange[0]) < 0)
            s.bodyChange[0] = 0;
        return kCamOK;
    }
    if (m_backType == kBackLater) {
        CModePageCameraBody2 page(m_device.firmwareVersion >= 212);
        const int result = ReadModePage(page, kPageCameraBody);
        if (result != kCamOK)
            return result;
        m_body.firmwareValue = 0;
        ApplyBodyChangeFlags(page);
        if (m_bodyTable.empty())
            ReadBodyTable(page.GetBodyWord4(), page.GetBodyWord5());
        if (m_bodyTable.empty())
            return kCamOK;
        m_bodyAdapter = AdapterOfRecord(page.GetBodyWord2());
        SetBodyCode(CodeOfRecord(page.GetBodyWord1()));
        if (s.bodyCode != kNoBody && s.bodyCode != kBlackBox && !IsCalibrationBack()) {
            ReadBodyLimits(page);
            if (!SupportsBodyModeSetting()) {
                m_body.aperture = m_body.shutterTime = 0;
                const std::uint32_t reports = m_body.capabilityFlags & 0x6000;
                if (reports != 0) {
                    page.SetRequest((reports >> 10) & 0x18);
                    WriteModePage(page, kPageCameraBody);
                    if (ReadModePage(page, kPageCameraBody) == kCamOK) {
                        if (reports & 0x2000)
                            m_body.aperture = page.GetApertureToWrite();
                        if (reports & 0x4000)
                            m_body.shutterTime = page.GetShutterToWrite();
                    }
                } else if (m_owner != nullptr && m_owner->HostSettingsWin()) {
                    m_body.aperture = m_owner->GetAperture();
                    m_body.shutterTime = m_owner->GetShutterTime();
                }
                m_body.model = kNoBody;
                s.bodyModel = kNoBody;
                if (s.bodyCode == 143)
                    ReadBodyModel();
            }
        }
        m_bodyRead = true;
        return kCamOK;
    }
    return kCamNotConnected;
}

// The body family 143 names its member through the relay page: the body's firmware in the
// extended value, the member in the extended word.
void CCameraHW::ReadBodyModel() {
    CModePageI2Crelay2 relay(false);
    if (ReadModePage(relay, kPageI2Crelay) != kCamOK)
        return;
    m_body.firmwareValue = relay.GetExtendedValue();
    std::int32_t model = kNoBody;
    switch (relay.GetExtendedWord()) {
    case 1: model = 135; break;
    case 2: model = 137; break;
    case 3: model = 138; break;
    case 4: model = 142; break;
    case 5: model = 144; break;
    case 255: model = 128; break;
    default: break;
    }
    m_body.model = model;
    m_state.bodyModel = model;
}

void CCameraHW::ReadBodyLimits(CModePageCameraBody2& page) {
    page.SetRequest(CModePageCameraBody2::kReportRanges);
    WriteModePage(page, kPageCameraBody);
    if (ReadModePage(page, kPageCameraBody) != kCamOK)
        return;
    m_body.capabilityFlags = page.GetBodyValue(1);
    m_body.featureFlags = static_cast<std::uint8_t>(page.GetBodyValue(2));
    m_state.bodyFeatureFlags = m_body.featureFlags;
    const auto ranges = page.GetExposureRanges();
    const std::uint32_t defaults[4] = {Rational(8, 1), Rational(8, 1), Rational(1, 250), Rational(32, 1)};
    std::uint32_t values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = ranges[i] < 0x10000 || !Present(ranges[i]) ? defaults[i] : ranges[i];
    m_body.apertureLimits = {values[0], values[1]};
    m_body.shutterLimits = {values[2], values[3]};
    m_body.furtherValues = {ranges[4], ranges[5]};
    m_body.last = 255;
}

void CCameraHW::ApplyBodyChangeFlags(const CModePageCameraBody2& page) {
    if (!SupportsBodyModeSetting() || !page.Holds(80, 4))
        return;
    const std::uint8_t bits = static_cast<std::uint8_t>(page.GetBodyValue(8));
    for (int i = 0; i < 4; ++i)
        if (bits & (1u << i))
            m_bodySync[static_cast<std::size_t>(i)] = true;
    if (bits & 0x0F)
        m_state.bodyChanged = true;
}

int CCameraHW::WriteCameraBody(bool force) {
    SBackState& s = m_state;
    if (m_backType == kBackLater) {
        std::uint32_t flags = 0;
        if (ReadStatusBits(flags) != kCamOK || (flags & 2) == 0 || (!force && s.bodyWritePending))
            return kCamOK;
        CModePageCameraBody2 page(m_device.firmwareVersion >= 212);
        const bool wasRead = m_bodyRead;
        m_bodyRead = false;
        int result = ReadModePage(page, kPageCameraBody);
        if (result != kCamOK)
            return result;
        ApplyBodyChangeFlags(page);
        if (m_bodyTable.empty())
            ReadBodyTable(page.GetBodyWord4(), page.GetBodyWord5());
        m_bodyAdapter = AdapterOfRecord(page.GetBodyWord2());
        if (IsCalibrationBack())
            s.bodyCode = kBlackBox;
        if (CodeOfRecord(page.GetBodyWord1()) == s.bodyCode && m_body.capabilityFlags != 0) {
            m_bodyRead = wasRead;
        } else if (s.bodyCode != kNoBody) {
            const int index = FindBodyRecord(s.bodyCode);
            if (index >= 0) {
                page.SetBodyWord1(static_cast<std::uint16_t>(index));
                page.SetRequest(1);
                result = WriteModePage(page, kPageCameraBody);
                m_bodyRead = true;
                if (s.bodyCode != kBlackBox) {
                    page.SetRequest(56);
                    WriteModePage(page, kPageCameraBody);
                    if (ReadModePage(page, kPageCameraBody) == kCamOK)
                        ReadBodyLimits(page);
                }
            }
        }
        if (s.bodyCode != kNoBody && s.bodyCode != kBlackBox) {
            m_body.aperture = ClampRational(m_body.aperture, m_body.apertureLimits[0], m_body.apertureLimits[1]);
            m_body.shutterTime = ClampRational(m_body.shutterTime, m_body.shutterLimits[0], m_body.shutterLimits[1]);
            if (!SupportsBodyModeSetting()) {
                std::uint32_t request = 0;
                if (m_body.capabilityFlags & 0x200) {
                    const bool hostWins = m_owner != nullptr && m_owner->HostSettingsWin();
                    page.SetApertureToWrite(s.liveVideoOn || hostWins ? m_body.aperture : 0);
                    request |= 2;
                }
                if (m_body.capabilityFlags & 0x400) {
                    page.SetShutterToWrite(m_body.shutterTime);
                    request |= 4;
                }
                if (request != 0) {
                    page.SetRequest(request);
                    result = WriteModePage(page, kPageCameraBody);
                }
            }
        }
        return result;
    }
    if (m_backType == kBackCalvex) {
        std::uint32_t flags = 0;
        const int status = ReadStatusBits(flags);
        if (status != kCamOK || ((flags & 2) != 0 && s.settingsDirty))
            return ReadCameraBody();
        CModePageCameraBody page;
        int result = ReadModePage(page, kPageCameraBody);
        if (result != kCamOK)
            return result;
        page.SetAction(0);
        const std::int32_t c = GetBodyCode();
        const auto takeValues = [&] {
            if (s.bodyChange[1] != 1)
                return;
            m_apertureControllable = page.GetApertureType();
            m_shutterControllable = page.GetShutterType();
            const auto limit = [](std::uint16_t v) {
                return v <= 10 ? Rational(1, 1) : v < 900 ? Rational(v, 10) : Rational(90, 1);
            };
            m_body.apertureLimits = {limit(page.GetMinAperture()), limit(page.GetMaxAperture())};
            m_body.shutterLimits = {DoubleToRational(page.GetCurrentShutterMicroSecs() / 1000000.0),
                                    DoubleToRational(page.GetMaxShutterMicroSecs() / 1000000.0)};
        };
        if (c == page.GetCameraBody()) {
            const bool complete = static_cast<std::int8_t>(s.bodyChange[0]) >= 0 && Present(m_body.aperture) &&
                                  Present(m_body.apertureLimits[0]) && Present(m_body.apertureLimits[1]) &&
                                  Present(m_body.shutterTime) && Present(m_body.shutterLimits[1]);
            if (c == kBlackBox || complete)
                return kCamOK;
            page.SetAction(56);
            result = WriteModePage(page, kPageCameraBody);
            if (result == kCamOK && ReadModePage(page, kPageCameraBody) == kCamOK)
                takeValues();
            return result;
        }
        const std::int32_t written = c == kBlackBox && !IsCalibrationBack() ? 127 : c;
        page.SetCameraBody(static_cast<std::uint8_t>(written));
        result = WriteModePage(page, kPageCameraBody);
        if (result != kCamOK)
            return result;
        page.SetAction(56);
        result = WriteModePage(page, kPageCameraBody);
        if (result == kCamOK && ReadModePage(page, kPageCameraBody) == kCamOK && c != kBlackBox)
            takeValues();
        return result;
    }
    return kCamOK;
}

int CCameraHW::WriteBodyAndCapture() {
    if (IsCalibrationBack())
        return kCamOK;
    const int result = WriteCameraBody(false);
    WriteCaptureSettings();
    return result;
}

// ---- the body table ----

int CCameraHW::ReadBodyTable(std::uint32_t adapterCount, std::uint32_t bodyCount) {
    m_bodyTable.clear();
    m_bodyTableCounts[0] = m_bodyTableCounts[1] = 0;
    if (adapterCount >= 100 || bodyCount >= 500)
        return 252;
    const bool wide = m_device.firmwareVersion >= 134;
    const std::size_t recordSize = wide ? kRecordSize : kOldRecordSize;
    const std::size_t records = adapterCount + bodyCount;
    const std::size_t bytes = (records * recordSize + 511) / 512 * 512;
    std::vector<std::uint8_t> raw(bytes);
    for (std::size_t offset = 0; offset < bytes; offset += 1024) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(1024, bytes - offset));
        if (Read10(kBodyTableBuffer, static_cast<std::uint32_t>(offset), piece, raw.data() + offset, false) != 0)
            return kCamCommandFailed;
    }
    std::vector<std::uint8_t> table(records * kRecordSize, 0);
    for (std::size_t i = 0; i < records; ++i) {
        const std::uint8_t* from = raw.data() + i * recordSize;
        std::uint8_t* to = table.data() + i * kRecordSize;
        if (wide) {
            std::memcpy(to, from, kRecordSize);
        } else {
            // The old record ends with its flag word: the texts stay in place, the flag word
            // moves to the end and the 16 new bytes stay zero.
            std::memcpy(to, from, kOldRecordSize - 4);
            std::memcpy(to + kFlagOffset, from + kOldRecordSize - 4, 4);
        }
    }
    m_bodyTable = std::move(table);
    m_bodyTableCounts[0] = adapterCount;
    m_bodyTableCounts[1] = bodyCount;
    return kCamOK;
}

const std::uint8_t* CCameraHW::BodyRecord(int index, bool bodyPart) const {
    const std::uint32_t count = m_bodyTableCounts[bodyPart ? 1 : 0];
    if (m_bodyTable.empty() || index < 0 || static_cast<std::uint32_t>(index) >= count)
        return nullptr;
    const std::size_t first = bodyPart ? m_bodyTableCounts[0] : 0;
    return m_bodyTable.data() + (first + static_cast<std::size_t>(index)) * kRecordSize;
}

int CCameraHW::FindBodyRecord(std::int32_t code) const {
    if (m_backType != kBackLater)
        return -1;
    for (int i = static_cast<int>(m_bodyTableCounts[1]) - 1; i >= 0; --i)
        if (const std::uint8_t* record = BodyRecord(i, true); record != nullptr && MatchBodyName(record, code, 0))
            return i;
    return -1;
}

int CCameraHW::AdapterOfRecord(int index) const {
    if (m_backType != kBackLater)
        return 0;
    const std::uint8_t* record = BodyRecord(index, false);
    if (record == nullptr)
        return 0;
    for (int adapter = 11; adapter >= 1; --adapter)
        if (MatchBodyName(record, kNoBody, adapter))
            return adapter;
    return 0;
}

std::int32_t CCameraHW::CodeOfRecord(int index) const {
    const std::uint8_t* record = BodyRecord(index, true);
    if (record == nullptr)
        return kNoBody;
    if (MatchBodyName(record, kBlackBox, 0))
        return kBlackBox;
    for (std::int32_t code = 145; code >= 100; --code)
        if (MatchBodyName(record, code, 0))
            return code;
    return kNoBody;
}

bool CCameraHW::CopyBodyRecord(std::int32_t code, std::array<std::uint8_t, 88>& record) const {
    const std::uint8_t* found = BodyRecord(FindBodyRecord(code), true);
    if (found == nullptr)
        return false;
    std::memcpy(record.data(), found, record.size());
    return true;
}

bool CCameraHW::ResolveBodyCode(std::int32_t& code, bool tryFamily) const {
    if (m_backType != kBackLater || !m_connected || !m_device.valid || code == kBlackBox)
        return false;
    const auto usable = [this](std::int32_t candidate) {
        const std::uint8_t* record = BodyRecord(FindBodyRecord(candidate), true);
        return record != nullptr && (Get32LE(record + kFlagOffset) & 4) == 0;
    };
    if (usable(code))
        return true;
    if (!tryFamily)
        return false;
    std::array<std::int32_t, 8> family{143, 128, 137, 135, 138, 144, 142, 143};
    if (m_bodyAdapter == 10)
        std::reverse(family.begin(), family.end());
    for (std::int32_t candidate : family)
        if (usable(candidate)) {
            code = candidate;
            return true;
        }
    return false;
}

// ---- bodies that change settings themselves ----

bool CCameraHW::SupportsBodyModeSetting() {
    bool answer = false;
    if (m_backType == kBackLater && m_connected && m_device.valid && m_device.firmwareVersion > 211 &&
        m_state.bodyCode == 143) {
        const std::int32_t m = m_body.model;
        const std::uint32_t v = m_body.firmwareValue & 0x7FFFFF;
        if (m == 144)
            answer = v > 0xFFFF;
        else if (m >= 100 && m <= 144)
            answer = (v > 0x100FF && v < 0x70000) || v > 0x902FF;
    }
    if (!answer)
        m_state.bodyChanged = false;
    return answer;
}

int CCameraHW::GetBodyKind() const {
    return m_backType == kBackCalvex || m_backType == kBackLater ? m_backType : 0;
}

int CCameraHW::GetBodyExposureMode() {
    if (!SupportsBodyModeSetting())
        return 255;
    CModePageCameraBody2 page(true);
    if (ReadModePage(page, kPageCameraBody) != kCamOK || !page.Holds(96, 1))
        return 255;
    const int mode = page.GetExposureMode();
    return mode <= 4 ? mode : 255;
}

int CCameraHW::SetBodyExposureMode(int mode) {
    if (mode < 0 || mode > 4)
        return kCamOutOfRange;
    if (!SupportsBodyModeSetting())
        return kCamNotAvailable;
    CModePageCameraBody2 page(true);
    if (const int error = ReadModePage(page, kPageCameraBody); error != kCamOK)
        return error;
    if (!page.Holds(96, 1))
        return kCamNotAvailable;
    page.SetExposureMode(static_cast<std::uint8_t>(mode));
    page.SetRequest(CModePageCameraBody2::kWriteExposureMode);
    return WriteModePage(page, kPageCameraBody);
}

bool CCameraHW::SyncCameraBody(int& error, int kind) {
    if (!SupportsBodyModeSetting())
        return false;
    SBackState& s = m_state;
    bool answer = kind == 5 ? s.bodyChanged : !s.bodyChanged;
    CModePageCameraBody2 page(true);
    if ((error = ReadModePage(page, kPageCameraBody)) != kCamOK)
        return false;
    if (kind == 6) {
        page.SetRequest(CModePageCameraBody2::kReportAll);
        WriteModePage(page, kPageCameraBody);
        if ((error = ReadModePage(page, kPageCameraBody)) != kCamOK)
            return false;
        m_bodySync.fill(true);
        kind = 5;
    }
    switch (kind) {
    case 5:
        if (m_owner != nullptr) {
            if (m_bodySync[0])
                m_owner->SetExposureValue(page.GetExposureValue());
            if (m_bodySync[1]) {
                m_body.shutterTime = page.GetCurrentShutter();
                if (Present(m_body.shutterTime) || m_body.shutterTime == kExposureBulb || m_body.shutterTime == kExposureTimeMode)
                    m_owner->SetShutterTime(m_body.shutterTime);
            }
            if (m_bodySync[2]) {
                m_body.aperture = page.GetCurrentAperture();
                if (Present(m_body.aperture))
                    m_owner->StoreAperture(m_body.aperture);
            }
            if (m_bodySync[3]) {
                CModePageCapture2 capture(true);
                if (ReadModePage(capture, kPageCapture) == kCamOK)
                    m_owner->SetISO(capture.GetISO());
            }
        }
        m_bodySync.fill(false);
        s.bodyChanged = false;
        if (s.settingsChanged || s.remoteSetupChanged || s.bodyWritePending)
            answer = false;
        break;
    case 0:
        page.SetCurrentAperture(m_body.aperture);
        page.SetApertureToWrite(m_body.aperture);
        page.SetRequest(CModePageCameraBody2::kWriteAperture);
        error = WriteModePage(page, kPageCameraBody);
        break;
    case 1:
        page.SetCurrentShutter(m_body.shutterTime);
        page.SetShutterToWrite(m_body.shutterTime);
        page.SetRequest(CModePageCameraBody2::kWriteShutter);
        error = WriteModePage(page, kPageCameraBody);
        break;
    case 2:
        page.SetExposureValue(m_owner != nullptr ? m_owner->GetExposureValue() : 0);
        page.SetRequest(CModePageCameraBody2::kWriteExposureValue);
        error = WriteModePage(page, kPageCameraBody);
        break;
    case 3: {
        CModePageCapture2 capture(true);
        error = ReadModePage(capture, kPageCapture);
        if (error == kCamOK) {
            capture.SetISO(static_cast<std::uint16_t>(m_owner != nullptr ? m_owner->GetISO() : 0));
            error = WriteModePage(capture, kPageCapture);
        }
        break;
    }
    default:
        break;
    }
    return error == kCamOK && answer;
}

int CCameraHW::ReadBodyShutter() {
    if (m_state.bodyCode == kBlackBox)
        return kCamOutOfRange;
    int error = kCamOK;
    return SyncCameraBody(error, 2) ? kCamOK : kCamCommandFailed;
}

bool CCameraHW::SetBodyAdjustValue(int value) {
    if (m_backType != kBackLater || !m_state.liveVideoOn || m_state.bodyCode == kBlackBox ||
        (m_body.featureFlags & 8) == 0)
        return false;
    CModePageCameraBody2 page(m_device.firmwareVersion >= 212);
    if (ReadModePage(page, kPageCameraBody) != kCamOK)
        return false;
    ApplyBodyChangeFlags(page);
    // The page as read still holds the request of the last write; only the adjust value is
    // asked for now.
    page.SetRequest(0);
    page.SetAdjustValue(value);
    return WriteModePage(page, kPageCameraBody) == kCamOK;
}

int CCameraHW::ReadCameraBodyPage(CModePageCameraBody2& page) {
    const int result = ReadModePage(page, kPageCameraBody);
    if (result == kCamOK && m_bodyTable.empty() && page.Holds(72, 4))
        ReadBodyTable(page.GetBodyWord4(), page.GetBodyWord5());
    return result;
}
