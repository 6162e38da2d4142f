// Profile files for the colour tests, made with the colour engine into the test program's
// own colour folder ($XDG_DATA_HOME/icc).
#pragma once

#include <lcms2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace colortest {

inline std::string ColorFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder = std::string(data != nullptr ? data : "/tmp") + "/icc";
    std::filesystem::create_directories(folder);
    return folder;
}

inline void ClearColorFolder() {
    std::filesystem::remove_all(ColorFolder());
    ColorFolder();
}

// Sets class, version 2 and a description, then saves the profile into the colour folder.
inline std::string SaveProfile(cmsHPROFILE profile, const std::string& fileName, cmsProfileClassSignature deviceClass,
                               const char* description) {
    cmsSetDeviceClass(profile, deviceClass);
    cmsSetProfileVersion(profile, 2.1);
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    const std::string path = ColorFolder() + "/" + fileName;
    cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    return path;
}

inline std::string SaveSRGB(const std::string& fileName, cmsProfileClassSignature deviceClass, const char* description) {
    return SaveProfile(cmsCreate_sRGBProfile(), fileName, deviceClass, description);
}

// A wide-gamut RGB profile (primaries of a wide working space, gamma 2.2, D65 white).
inline cmsHPROFILE CreateWideGamut() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return profile;
}

inline std::string SaveGray(const std::string& fileName, const char* description) {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return SaveProfile(profile, fileName, cmsSigDisplayClass, description);
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

}  // namespace colortest
