// The versions of a back's firmware components by numeric key, the rules by which a version
// number is found in a firmware file, and the check of the back's memory module data.
#include <cstring>

#include "camera/commands/CameraHW.h"
#include "camera/commands/ModePageDeviceID.h"

namespace {

constexpr std::uint32_t kFvDiskBlocks = 78140160;

bool FvTextAt(const std::uint8_t* data, std::uint32_t length, std::uint64_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return at + n <= length && std::memcmp(data + at, text, n) == 0;
}

bool FvDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The four characters after the second comma within the first 64 bytes, as decimal digits;
// 0 when there is none or it starts at byte 60 or later.
std::uint32_t FvCommaField(const std::uint8_t* data, std::uint32_t length) {
    const std::uint32_t limit = std::min<std::uint32_t>(length, 64);
    int commas = 0;
    for (std::uint32_t i = 0; i < limit; ++i) {
        if (data[i] != ',' || ++commas < 2)
            continue;
        const std::uint32_t start = i + 1;
        if (start >= 60 || start + 4 > length)
            return 0;
        std::int32_t value = 0;
        for (std::uint32_t k = 0; k < 4; ++k)
            value = value * 10 + (static_cast<std::int32_t>(data[start + k]) - 48);
        return static_cast<std::uint32_t>(value);
    }
    return 0;
}

// The decimal number whose first digit lies in [from, to), read while digits follow and
// before `end`; false when no digit starts there.
bool FvNumberIn(const std::uint8_t* data, std::uint32_t length, std::uint64_t from, std::uint64_t to,
                std::uint64_t end, std::uint32_t& value) {
    to = std::min<std::uint64_t>(to, length);
    end = std::min<std::uint64_t>(end, length);
    for (std::uint64_t i = from; i < to; ++i) {
        if (!FvDigit(data[i]))
            continue;
        value = 0;
        for (std::uint64_t k = i; k < end && FvDigit(data[k]); ++k)
            value = value * 10 + (data[k] - '0');
        return true;
    }
    return false;
}

std::uint32_t FvFirstWord(const std::uint8_t* data, std::uint32_t length) {
    return length >= 2 ? static_cast<std::uint32_t>(data[0] | (data[1] << 8)) : 0;
}

std::uint32_t FvTamberOrComma(const std::uint8_t* data, std::uint32_t length) {
    if (FvTextAt(data, length, 0, "TamberFpga") && length >= 20)
        return data[18] * 1000u + data[19] * 100u;
    return FvCommaField(data, length);
}

} // namespace

std::uint32_t CCameraHW::GetComponentVersion(int key, bool saved) const {
    const auto& words = m_device.versionWords;
    switch (m_backType) {
    case kBackLegacy:
        // The older backs have no identity page: their version comes from the status reply.
        if (key == 0)
            return m_device.firmwareVersion;
        if (key == 1 || key == 2)
            return m_backInfo.firmwareValue;
        return 0;
    case kBackCalvex:
    case kBackCalvexOld:
        if (!m_device.valid)
            return 0;
        if (key == 3)
            return m_device.firmwareVersion;
        if (key >= 4 && key <= 6)
            return words[static_cast<std::size_t>(key - 4 + (saved ? 3 : 0))];
        return 0;
    case kBackLeica:
        if (!m_device.valid)
            return 0;
        if (key == 11)
            return m_device.firmwareVersion;
        if (key >= 12 && key <= 17)
            return words[static_cast<std::size_t>(key - 12)];
        return 0;
    case kBackLater:
    case kBackLaterOld:
        if (!m_device.valid)
            return 0;
        if (key == 20)
            return m_device.firmwareVersion;
        if (key >= 21 && key <= 25)
            return words[static_cast<std::size_t>(key - 21)];
        if (key == 27)
            return words[5];
        return 0;
    default:
        return 0;
    }
}

void CCameraHW::FillComponentVersions(std::map<int, std::uint32_t>& versions) const {
    static const int kCalvexKeys[] = {3, 4, 5, 6};
    static const int kLeicaKeys[] = {11, 12, 13, 14, 15, 16, 17};
    static const int kLaterKeys[] = {20, 21, 22, 23, 24, 25, 27};
    if (!m_device.valid)
        return;
    auto fill = [&](const int* keys, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t value = GetComponentVersion(keys[i], false);
            if (value != 0)
                versions[keys[i]] = value;
        }
    };
    if (m_backType == kBackCalvex)
        fill(kCalvexKeys, std::size(kCalvexKeys));
    else if (m_backType == kBackLeica)
        fill(kLeicaKeys, std::size(kLeicaKeys));
    else if (m_backType == kBackLater)
        fill(kLaterKeys, std::size(kLaterKeys));
}

int CCameraHW::SetSavedLogicVersion(int key, std::uint16_t value) {
    if ((m_backType != kBackCalvex && m_backType != kBackCalvexOld) || !m_device.valid || key < 4 || key > 6)
        return -1;
    const int image = key - 4;
    m_device.versionWords[static_cast<std::size_t>(3 + image)] = value;
    CModePageDeviceID page;
    int result = ReadModePage(page, kPageDeviceID);
    if (result != kCamOK)
        return result;
    page.SetFPGAVersion(image, value);
    result = WriteModePage(page, kPageDeviceID);
    return result;
}

bool CCameraHW::MatchesFirmwareFile(std::uint32_t length, const std::uint8_t* data, int key, bool* advised) const {
    const std::uint32_t saved = GetComponentVersion(key, true);
    if (advised != nullptr)
        *advised = false;
    if (data == nullptr)
        length = 0;
    std::uint32_t version = 0;
    switch (m_backType) {
    case kBackLegacy:
    case kBackLegacy2:
        if (key == 0)
            version = FvCommaField(data, length);
        else if (key == 1 || key == 2)
            version = FvTamberOrComma(data, length);
        break;
    case kBackCalvex:
    case kBackCalvexOld:
        if (key != 3) {
            version = FvFirstWord(data, length);
            break;
        }
        for (std::uint64_t j = 0; j + 50 < length; ++j) {
            if (!FvTextAt(data, length, j, "Quorax") ||
                !(FvTextAt(data, length, j + 12, "Calvex") || FvTextAt(data, length, j + 12, "Merrowin")))
                continue;
            if (FvNumberIn(data, length, j + 32, j + 40, j + 50, version))
                break;
        }
        if (advised != nullptr &&
            ((version > 144 && saved < 144) || (saved < 170 && m_device.disk.blockCount != kFvDiskBlocks)))
            *advised = true;
        break;
    case kBackLeica:
        if (key == 11 || key == 15 || key == 19) {
            const std::uint32_t digitsFrom = key == 11 ? 32 : 10;
            for (std::uint64_t m = 0; m + 50 < length; ++m) {
                const bool found = key == 15 ? FvTextAt(data, length, m, "DSPLoader ")
                                             : FvTextAt(data, length, m, "LEICA") &&
                                                   FvTextAt(data, length, m + 12, "DIGITAL-MODUL-R");
                if (found && FvNumberIn(data, length, m + digitsFrom, m + 40, m + 50, version))
                    break;
            }
        } else if (key == 18) {
            static const char kBoot[] = "Nand Bootloader ";
            const std::uint64_t n = sizeof(kBoot) - 1;
            for (std::uint64_t j = 0; j + 20 < length; ++j) {
                if (!FvTextAt(data, length, j, kBoot))
                    continue;
                for (std::uint64_t k = 0; k < 4 && j + n + k < length; ++k) {
                    const std::uint8_t c = data[j + n + k];
                    if (c == '.')
                        continue;
                    if (!FvDigit(c))
                        break;
                    version = version * 10 + (c - '0');
                }
                break;
            }
        } else {
            version = FvFirstWord(data, length);
        }
        break;
    default:
        break;
    }
    return saved == version;
}

bool CCameraHW::MatchesProgramFile(const std::uint8_t* data, std::uint32_t length) const {
    const std::uint32_t saved = m_backType == kBackLegacy ? m_device.firmwareVersion : 0;
    if (data == nullptr)
        length = 0;
    switch (m_backType) {
    case kBackLegacy:
    case kBackLegacy2:
        return saved == FvCommaField(data, length);
    case kBackCalvex:
    case kBackCalvexOld:
    case kBackLeica:
        return saved == FvFirstWord(data, length);
    default:
        return saved == 0;
    }
}

bool CCameraHW::MatchesLogicFile(const std::uint8_t* data, std::uint32_t length) const {
    const std::uint32_t saved = m_backType == kBackLegacy ? m_backInfo.firmwareValue : 0;
    if (data == nullptr)
        length = 0;
    if (m_backType == kBackLegacy || m_backType == kBackLegacy2)
        return saved == FvTamberOrComma(data, length);
    if (m_backType == kBackCalvex || m_backType == kBackCalvexOld || m_backType == kBackLeica)
        return saved == FvFirstWord(data, length);
    return saved == 0;
}

const std::array<std::uint8_t, 128>& CCameraHW::MemoryModuleReference() {
    static const std::array<std::uint8_t, 128> reference = [] {
        std::array<std::uint8_t, 128> r{};
        const std::pair<int, std::uint8_t> bytes[] = {
            {0, 128},   {1, 8},     {2, 4},     {3, 13},  {4, 10},  {5, 1},   {6, 64},  {8, 1},
            {9, 0x75},  {10, 0x54}, {12, 0x82}, {13, 8},  {15, 1},  {16, 0x8F}, {17, 4}, {18, 6},
            {19, 1},    {20, 1},    {22, 14},   {23, 0xA0}, {24, 0x60}, {27, 20}, {28, 15}, {29, 20},
            {30, 45},   {31, 64},   {32, 21},   {33, 8},  {34, 21}, {35, 8},  {62, 0x12}, {63, 0xD2},
            {126, 0x64}, {127, 0xAF}};
        for (const auto& [index, value] : bytes)
            r[static_cast<std::size_t>(index)] = value;
        return r;
    }();
    return reference;
}

bool CCameraHW::MemoryModuleDiffers() {
    if (m_backType != kBackCalvex && m_backType != kBackCalvexOld)
        return true;
    std::array<std::uint8_t, 128> module{};
    for (int i = 0; i < 128; ++i) {
        std::uint8_t byte[2] = {0, 0};
        if (RelayByte(byte, static_cast<std::uint8_t>(i), 4) != kCamOK)
            return true;
        module[static_cast<std::size_t>(i)] = byte[0];
    }
    return module != MemoryModuleReference();
}
