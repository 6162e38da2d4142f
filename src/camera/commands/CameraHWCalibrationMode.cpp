// Calibration backs and the black box: the calibration-mode predicate and its question, the
// text channel to the black box of a type-3 calibration back (data buffer 5) and the black
// box records that the other backs drive through the owner's hooks.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "camera/commands/CalibrationKeyFile.h"
#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageDisplay.h"
#include "settings/MessageFactory.h"

namespace {

constexpr std::uint8_t kBlackBoxBuffer = 5;
constexpr int kBlackBoxCode = 250;
constexpr int kCommandAttempts = 8;
constexpr int kIncomplete = -10;

bool Listed(std::int32_t serial, std::int32_t entry) {
    return entry != 0 && entry == serial;
}

// A real as an integer without undefined behaviour: NaN counts as 0, values beyond the
// 64-bit range are held at its ends.
std::int64_t TruncateToInteger(double value) {
    if (std::isnan(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(value, -9.2e18, 9.2e18));
}

// The completion rule of a reply: empty, no command letter, or the letter followed later by
// a carriage return and a line feed, all within the `length` bytes read.
bool ReplyComplete(const char* reply, std::uint32_t length, char letter) {
    if (length == 0 || letter == 0)
        return true;
    const char* found = static_cast<const char*>(std::memchr(reply, letter, length));
    if (found == nullptr)
        return false;
    const std::uint32_t p = static_cast<std::uint32_t>(found - reply);
    for (std::uint32_t k = p + 1; k + 1 < length; ++k)
        if (reply[k] == '\r' && reply[k + 1] == '\n')
            return true;
    return false;
}

} // namespace

bool CCameraHW::IsCalibrationBack() const {
    if (m_calibrationDeclined)
        return false;
    const auto s = static_cast<std::int32_t>(m_device.serialNumber);
    switch (m_backType) {
    case kBackCalvex:
    case kBackCalvexOld:
        return Listed(s, m_factorySerials.calvex[0]) || Listed(s, m_factorySerials.calvex[1]);
    case kBackLeica:
        return Listed(s, m_factorySerials.leica);
    case kBackLater:
        if (Listed(s, m_factorySerials.later[0]) || Listed(s, m_factorySerials.later[1]))
            return true;
        return LookupCalibrationKey("CALIBR");
    case kBackLaterOld:
        return LookupCalibrationKey("CALIBR");
    default:
        return false;
    }
}

void CCameraHW::AskCalibrationMode() {
    if (m_backType != kBackLater)
        return;
    std::string line;
    if (!LookupCalibrationKey("CALIBR", &line) || line.size() < 7 || line[6] != 'W')
        return;
    CMessageFactory* factory = GetMessageFactory();
    if (factory == nullptr)
        return;
    m_calibrationDeclined = !factory->AskYesNo("Run in calibration mode");
}

// ---- the text channel ----

int CCameraHW::WriteBlackBoxText(std::uint32_t length, const char* text) {
    if (m_backType != kBackCalvex || length < 1)
        return kCamNotAvailable;
    std::vector<std::uint32_t> aligned((length + 4 + 3) / 4, 0);
    std::memcpy(aligned.data(), text, length);
    const std::uint32_t start = Now();
    if (Write10(kBlackBoxBuffer, 0, length, aligned.data()) != 0)
        return kCamNotAvailable;
    if (WaitReady(15000) != kCamOK)
        return kCamNotAvailable;
    if (m_clock != nullptr)
        WaitUntil(nullptr, start, length * 3 / 2);
    return kCamOK;
}

int CCameraHW::ReadBlackBoxReply(std::uint32_t& size, char* buffer) {
    const std::uint32_t n = size;
    size = 0;
    if (m_backType != kBackCalvex || n < 1)
        return kCamNotAvailable;
    std::memset(buffer, 0, n);
    if (Read10(kBlackBoxBuffer, 0, n, buffer, false) != 0)
        return kCamNotAvailable;
    size = static_cast<std::uint32_t>(strnlen(buffer, n));
    return kCamOK;
}

int CCameraHW::SendBlackBoxCommand(char* text, std::uint32_t& size) {
    if (m_backType != kBackCalvex || m_state.bodyCode != kBlackBoxCode || size < 1)
        return kCamNotAvailable;
    char pending[32];
    std::uint32_t pendingSize = sizeof pending;
    ReadBlackBoxReply(pendingSize, pending);

    const std::uint32_t textLength = static_cast<std::uint32_t>(strnlen(text, size - 1));
    char letter = 0;
    for (std::uint32_t i = 0; i < textLength; ++i)
        if (std::isalpha(static_cast<unsigned char>(text[i])) && static_cast<unsigned char>(text[i]) < 0x80) {
            letter = text[i];
            break;
        }
    const std::string command(text, textLength);

    char reply[16];
    std::uint32_t replyLength = 0;
    bool replyRead = false;
    int result = kIncomplete;
    for (int attempt = 0; attempt < kCommandAttempts; ++attempt) {
        bool complete = false;
        if (WriteBlackBoxText(textLength + 1, command.c_str()) == kCamOK) {
            if (m_clock != nullptr)
                WaitUntil(nullptr, Now(), 50);
            replyLength = sizeof reply;
            const int read = ReadBlackBoxReply(replyLength, reply);
            replyRead = true;
            complete = ReplyComplete(reply, replyLength, letter);
            if (complete)
                result = read;
        }
        if (complete)
            break;
        if (attempt == 3 && m_clock != nullptr)
            WaitUntil(nullptr, Now(), 3000);
    }
    if (replyRead && replyLength > 0) {
        const std::uint32_t copied = std::min(replyLength, size - 1);
        std::memcpy(text, reply, copied);
        text[copied] = 0;
        size = copied;
    } else {
        size = 0;
    }
    return result;
}

int CCameraHW::SendBlackBoxText(const char* text) {
    if (m_backType != kBackCalvex)
        return kCamNotAvailable;
    return WriteBlackBoxText(static_cast<std::uint32_t>(std::strlen(text)) + 1, text);
}

void CCameraHW::InitialiseBlackBoxText() {
    m_boxTimeScale = 1.0f;
    m_boxFirmware = 11;
    m_boxTimes.fill(0xFFFF);
    char text[32] = "v\n";
    std::uint32_t size = sizeof text;
    SendBlackBoxCommand(text, size);
    for (std::uint32_t i = 0; i + 6 <= size; ++i) {
        const auto digit = [&](std::uint32_t at) { return std::isdigit(static_cast<unsigned char>(text[at])) != 0; };
        if (text[i] == ' ' && text[i + 1] == 'V' && digit(i + 2) && text[i + 3] == '.' && digit(i + 4) &&
            text[i + 5] == '-') {
            m_boxFirmware = static_cast<std::uint8_t>(10 * (text[i + 2] - '0') + (text[i + 4] - '0'));
            break;
        }
    }
    if (m_boxFirmware >= 13) {
        char setting[32] = "f=921\n";
        std::uint32_t settingSize = sizeof setting;
        SendBlackBoxCommand(setting, settingSize);
        m_boxTimeScale = 1.0f;
    }
    CModePageDisplaySetup page;
    if (ReadModePage(page, kPageDisplaySetup) == kCamOK && (page.GetExposeFromBack() || page.GetFlashSync())) {
        page.ClearExposeFromBack();
        page.ClearFlashSync();
        WriteModePage(page, kPageDisplaySetup);
    }
}

int CCameraHW::SendBlackBoxTimesText(const float* values) {
    for (std::size_t i = 0; i < m_boxTimes.size(); ++i) {
        const float product = values != nullptr ? m_boxTimeScale * values[i] : 0.0f;
        m_boxTimes[i] = static_cast<std::uint16_t>(TruncateToInteger(product) & 0xFFFF);
    }
    for (std::size_t i = 0; i < m_boxTimes.size(); ++i) {
        char text[12];
        std::snprintf(text, sizeof text, "t%u=%u\n", static_cast<unsigned>(i), static_cast<unsigned>(m_boxTimes[i]));
        std::uint32_t size = sizeof text;
        const int result = SendBlackBoxCommand(text, size);
        if (result != kCamOK)
            return result;
    }
    if (m_boxTimes[1] == 0 && m_boxTimes[2] == 0 && m_boxTimes[3] == 0 && m_boxTimes[4] == 0)
        return kCamOK;
    char go[12] = "G\n";
    std::uint32_t size = sizeof go;
    return SendBlackBoxCommand(go, size);
}

// ---- the black box operations ----

int CCameraHW::SetBlackBoxTimes(const float* values) {
    if (m_backType == kBackCalvex && IsCalibrationBack())
        return SendBlackBoxTimesText(values);
    if (m_backType == kBackLeica || m_backType == kBackLater) {
        if (m_state.bodyCode != kBlackBoxCode || m_owner == nullptr || !m_owner->IsBlackBoxActive(nullptr))
            return kCamNotAvailable;
    } else if (m_backType != kBackCalvex) {
        return kCamNotAvailable;
    }
    SBlackBoxRecord& box = m_blackBox[BlackBoxFamily()];
    box.pending = 0;
    if (values == nullptr) {
        box.shares.fill(100);
        if (box.version == 0 && m_owner != nullptr) {
            m_owner->BlackBoxExposure(100, 100, 100, 100, -1, 1, 0);
            m_owner->IsBlackBoxActive(&box.version);
        }
        return kCamOK;
    }
    const SBlackBoxRecord old = box;
    std::array<std::int32_t, 6> converted{};
    for (std::size_t i = 0; i < converted.size(); ++i) {
        const float v = values[i];
        if (std::isnan(v))
            converted[i] = 0;
        else if (v < -0.5f)
            converted[i] = -1;
        else if (v >= 65536.0f)
            converted[i] = 65535;
        else
            converted[i] = static_cast<std::int32_t>(v);
    }
    box.first = converted[0];
    box.shares = {converted[4], converted[3], converted[2], converted[1]};
    box.time = converted[5];
    // The new values are judged as given: a time of 0.5 asks for an exposure although it
    // is stored as 0.
    const bool newSmall = std::all_of(values, values + 6, [](float v) { return !(v > 0.1f); });
    const bool oldSmall = old.first <= 0 && old.time <= 0 &&
                          std::all_of(old.shares.begin(), old.shares.end(), [](std::int32_t v) { return v <= 0; });
    if (m_owner == nullptr || (oldSmall && newSmall && box.version != 0))
        return kCamOK;
    const auto send = [this, &box] {
        const std::uint8_t v = box.version;
        const bool timed = v == 2 || v == 4 || v == 5 || v >= 7;
        m_owner->BlackBoxExposure(box.shares[0], box.shares[1], box.shares[2], box.shares[3], timed ? box.time : -1,
                                  0, 0);
    };
    send();
    if (box.version == 0) {
        m_owner->IsBlackBoxActive(&box.version);
        if (box.version != 0 && box.time > 0)
            send();
    }
    return kCamOK;
}

int CCameraHW::SetBlackBoxSlot(int number) {
    if (m_backType != kBackLeica && m_backType != kBackLater)
        return 0;
    SBlackBoxRecord& box = m_blackBox[BlackBoxFamily()];
    box.version = static_cast<std::uint8_t>(number < 3 ? 0 : number - 3);
    return box.version;
}

int CCameraHW::GetBlackBoxVersion(int* version) {
    // Only the type-3, Leica and later backs have a black box body to ask.
    if (m_state.bodyCode != kBlackBoxCode ||
        (m_backType != kBackCalvex && m_backType != kBackLeica && m_backType != kBackLater))
        return kCamCommandFailed;
    const bool textQuery = m_backType == kBackCalvex && IsCalibrationBack();
    if (version == nullptr)
        return kCamOK;
    if (!textQuery) {
        const std::uint8_t v = m_blackBox[BlackBoxFamily()].version;
        *version = v == 0 ? 0 : v + 3;
        return kCamOK;
    }
    std::uint16_t value = 0;
    char text[16] = "b\n";
    std::uint32_t size = sizeof text;
    const int result = SendBlackBoxCommand(text, size);
    if (result != kCamOK)
        return result;
    bool found = false;
    for (std::uint32_t i = 1; i < size; ++i)
        if (text[i - 1] == 'b' && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = static_cast<std::uint16_t>(value * 10 + (text[i] - '0'));
            found = true;
        }
    *version = value;
    return found ? kCamOK : kCamCommandFailed;
}
