// The two grey profiles of grey output: a grey input profile whose gamma is fitted so that
// grey levels through it match neutral colours through the colour input profile, and a
// grey output profile of gamma 1.0. Both are written as files into the process's private
// temporary folder and kept open by the manager.
#include <lcms2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "color/ColorTrace.h"
#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "platform/TempFolder.h"

namespace {

constexpr std::size_t kDescTagSize = 105;
constexpr std::size_t kMaxDescText = 92;
constexpr const char* kCopyright = "Copyright Quorax. Synthetic grey profile.";

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<std::uint8_t>(value);
}

std::size_t Align4(std::size_t value) { return (value + 3) & ~std::size_t{3}; }

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

std::vector<std::uint8_t> CICMColorManager::MakeGrayProfileBytes(bool input, const std::string& description,
                                                                 float gamma) {
    const std::string text = description.substr(0, kMaxDescText);
    const std::size_t cprtSize = 8 + std::strlen(kCopyright) + 1;
    const std::size_t tagTable = 128;
    const std::size_t descAt = tagTable + 4 + 4 * 12;
    const std::size_t wtptAt = Align4(descAt + kDescTagSize);
    const std::size_t trcAt = wtptAt + 20;
    const std::size_t cprtAt = trcAt + 16;
    const std::size_t size = Align4(cprtAt + cprtSize);
    std::vector<std::uint8_t> bytes(size, 0);

    Put32(bytes, 0, static_cast<std::uint32_t>(size));
    Put32(bytes, 4, 0x4D534654);  // MSFT
    Put32(bytes, 8, 0x02100000);
    Put32(bytes, 12, input ? kIccClassScanner : kIccClassPrinter);
    Put32(bytes, 16, kIccSpaceGray);
    Put32(bytes, 20, 0x58595A20);  // "XYZ "
    Put32(bytes, 36, 0x61637370);  // acsp
    Put32(bytes, 40, 0x4D534654);
    Put32(bytes, 48, 0x6E6F6E65);  // none
    Put32(bytes, 68, 0x0000F6D5);
    Put32(bytes, 72, 0x00010000);
    Put32(bytes, 76, 0x0000D32D);
    Put32(bytes, 80, 0x63515652);  // cQVR

    Put32(bytes, tagTable, 4);
    const std::uint32_t tags[4][3] = {
        {0x64657363, static_cast<std::uint32_t>(descAt), static_cast<std::uint32_t>(kDescTagSize)},
        {0x77747074, static_cast<std::uint32_t>(wtptAt), 20},
        {0x6B545243, static_cast<std::uint32_t>(trcAt), 16},
        {0x63707274, static_cast<std::uint32_t>(cprtAt), static_cast<std::uint32_t>(cprtSize)}};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            Put32(bytes, tagTable + 4 + i * 12 + j * 4, tags[i][j]);

    Put32(bytes, descAt, 0x64657363);
    Put32(bytes, descAt + 8, static_cast<std::uint32_t>(text.size() + 1));
    std::memcpy(&bytes[descAt + 12], text.data(), text.size());

    Put32(bytes, wtptAt, 0x58595A20);
    Put32(bytes, wtptAt + 8, 0x0000F353);
    Put32(bytes, wtptAt + 12, 0x00010000);
    Put32(bytes, wtptAt + 16, 0x000116CF);

    Put32(bytes, trcAt, 0x63757276);  // curv
    Put32(bytes, trcAt + 8, 1);
    const auto fixed = static_cast<std::uint16_t>(gamma * 256.0f);
    bytes[trcAt + 12] = static_cast<std::uint8_t>(fixed >> 8);
    bytes[trcAt + 13] = static_cast<std::uint8_t>(fixed);

    Put32(bytes, cprtAt, 0x74657874);  // text
    std::memcpy(&bytes[cprtAt + 8], kCopyright, std::strlen(kCopyright));
    return bytes;
}

std::string CICMColorManager::GetGrayProfilePath(bool input) {
    const std::string folder = GetProcessTempFolder();
    return folder.empty() ? std::string() : folder + "/" + GetOwnGrayProfileName(input);
}

void CICMColorManager::RemoveGrayProfileFiles() {
    for (const bool input : {true, false}) {
        const std::string path = GetGrayProfilePath(input);
        if (!path.empty())
            std::remove(path.c_str());
    }
}

bool CICMColorManager::CreateGrayProfile(ProfileHandle& handle, bool input, const std::string& description,
                                         float gamma) {
    const std::vector<std::uint8_t> bytes = MakeGrayProfileBytes(input, description, gamma);
    const std::string path = GetGrayProfilePath(input);
    if (path.empty() || !WriteFile(path, bytes)) {
        const char* text = input ? "Registration of Torvenmark input grayprofile failed!."
                                 : "Registration of Torvenmark output grayprofile failed!";
        const std::string shown = WideToUtf8String(LoadResourceText(text, input ? 43012 : 43015));
        ShowSystemErrorMessage(shown.c_str(), path.c_str());
        handle = nullptr;
        return false;
    }
    handle = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    return handle != nullptr;
}

bool CICMColorManager::BuildSingleProfileWorld(TransformHandle& transform, ProfileHandle first, ProfileHandle second) {
    if (transform != nullptr)
        cmsDeleteTransform(transform);
    ProfileHandle profiles[2] = {first, second};
    const std::uint32_t intents[2] = {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC};
    transform = (first != nullptr && second != nullptr) ? CreateMultiProfileTransform(profiles, 2, intents, 1)
                                                        : nullptr;
    return transform != nullptr;
}

bool CICMColorManager::SetGrayProfileGamma(ProfileHandle profile, float gamma) {
    if (profile == nullptr)
        return false;
    const auto fixed = static_cast<std::uint16_t>(gamma * 256.0f);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, fixed / 256.0);
    if (curve == nullptr)
        return false;
    const bool written = cmsWriteTag(profile, cmsSigGrayTRCTag, curve) != 0;
    cmsFreeToneCurve(curve);
    return written;
}

int CICMColorManager::GrayFitError(int level) {
    const auto value = static_cast<std::uint16_t>(level);
    const std::uint16_t rgb[3] = {value, value, value};
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    TranslateColors(m_inputToGrayTransform, rgb, 1, eTypeRGB, &a, eTypeGray);
    TranslateColors(m_grayWorkTransform, &value, 1, eTypeGray, &b, eTypeGray);
    return static_cast<int>(a) - static_cast<int>(b);
}

CICMColorManager::ProfileHandle CICMColorManager::BuildGrayProfiles() {
    CScopedLock guard(*this);
    if (m_GrayProfileInput != nullptr)
        return m_GrayProfileInput;
    auto fail = [this](const char* what) -> ProfileHandle {
        if (what != nullptr)
            TraceLog(kTraceColor, "%s err:%i m_GrayProfileInput:0x%p m_GrayProfileOutput:0x%p", what, errno,
                     m_GrayProfileInput, m_GrayProfileOutput);
        TraceLog(kTraceColor, "FAILURE! 2.GrayProfile building m_GrayProfileInput:0x%p m_GrayProfileOutput:0x%p",
                 m_GrayProfileInput, m_GrayProfileOutput);
        return nullptr;
    };
    if (!IsProfileNamed(GetRawProfileSpec(eKindInput)))
        return fail(nullptr);
    TraceLog(kTraceColor, "GrayProfile building the grayprofile m_GrayProfileInput is NULL");
    const std::string description = GetProfileSpec(eKindInput).GetName() + " Gray";
    if (!CreateGrayProfile(m_GrayProfileInput, true, description, 2.2f) ||
        !CreateGrayProfile(m_GrayProfileOutput, false, description, 1.0f)) {
        TraceLog(kTraceColor, "FAILURE! 1.GrayProfile building m_GrayProfileInput:0x%p m_GrayProfileOutput:0x%p",
                 m_GrayProfileInput, m_GrayProfileOutput);
        return fail(nullptr);
    }
    ProfileHandle input = OpenProfile(GetRawProfileSpec(eKindInput), eKindInput);
    if (input == nullptr)
        return fail("FAILURE! OpenProfile failed");
    const bool built = BuildSingleProfileWorld(m_inputToGrayTransform, input, m_GrayProfileOutput);
    cmsCloseProfile(input);
    if (!built)
        return fail(nullptr);

    float bestError = 0.0f;
    float bestGamma = 0.0f;
    bool first = true;
    m_grayGammasTried = 0;
    for (float gamma = 1.2f; gamma < 3.0f; gamma = static_cast<float>(static_cast<double>(gamma) + 0.05)) {
        if (!SetGrayProfileGamma(m_GrayProfileInput, gamma))
            return fail("FAILURE! 1.SetGrayProfileGamma failed");
        if (!BuildSingleProfileWorld(m_grayWorkTransform, m_GrayProfileInput, m_GrayProfileOutput))
            return fail("FAILURE! BuildSingleProfileWorld failed");
        ++m_grayGammasTried;
        float error = 0.0f;
        {
            CSetupCriticalSection section(this);
            for (int level = 0; level <= 65280; level += 256) {
                const int d = GrayFitError(level);
                error += static_cast<float>(d * d);
            }
        }
        if (first || error < bestError) {
            bestError = error;
            bestGamma = gamma;
            first = false;
        }
    }
    cmsCloseProfile(m_GrayProfileInput);
    if (!CreateGrayProfile(m_GrayProfileInput, true, description, bestGamma))
        return fail("FAILURE! 2.SetGrayProfileGamma failed");
    m_grayGamma = bestGamma;
    return m_GrayProfileInput;
}
