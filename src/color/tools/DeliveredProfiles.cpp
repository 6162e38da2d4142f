// Writes the colour profiles the program brings in its Profiles folder, which the colour
// manager installs into the user's colour folder at start-up: the default grey output profile
// ("Torvenmark Gray", gamma 2.2 on the D50 white), the default CMYK output profile
// ("Torvenmark 330Skel 30K75", a press profile with a skeleton black that starts at 30 % and
// reaches 75 %, whose total ink stays within 330 %) and the factory profile of the camera
// backs whose colour device is "Torvenmark RGB" (the colours a shot's development delivers).
// All are made with the colour engine, so that the build needs no profile files from
// elsewhere.
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Sets the header fields and texts that every delivered profile carries.
void Describe(cmsHPROFILE profile, cmsProfileClassSignature deviceClass, const char* description) {
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, deviceClass);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    for (const auto& [tag, text] : {std::pair{cmsSigProfileDescriptionTag, description},
                                    std::pair{cmsSigCopyrightTag, "Copyright Torvenmark A/S"}}) {
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(mlu, "en", "US", text);
        cmsWriteTag(profile, tag, mlu);
        cmsMLUfree(mlu);
    }
}

bool Save(cmsHPROFILE profile, const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    const bool saved = cmsSaveProfileToFile(profile, path.c_str()) != 0;
    cmsCloseProfile(profile);
    return saved;
}

bool WriteGray(const std::filesystem::path& path) {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    if (profile == nullptr)
        return false;
    Describe(profile, cmsSigOutputClass, "Torvenmark Gray");
    return Save(profile, path);
}

// The camera backs' factory profile. A shot's development takes the back's RGB through its
// colour table to XYZ (D50) and on into the development's working RGB (the matrix below, the
// inverse of XYZ D50 to working RGB), whose tone curve encodes with gamma 2.2. The profile
// describes those colours, so the colour manager converts a developed shot from them to the
// output profile; the colour table itself stays the development's.
constexpr double kWorkingToXyz[9] = {0.64912, 0.18858, 0.12649, 0.29886, 0.65745,
                                     0.04369, 0.00464, 0.04303, 0.77724};

bool WriteCameraRgb(const std::filesystem::path& path) {
    cmsCIExyYTRIPLE primaries{};
    cmsCIExyY* const channels[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
    for (int c = 0; c < 3; ++c) {
        const double x = kWorkingToXyz[c], y = kWorkingToXyz[3 + c], z = kWorkingToXyz[6 + c];
        channels[c]->x = x / (x + y + z);
        channels[c]->y = y / (x + y + z);
        channels[c]->Y = y;
    }
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
    cmsFreeToneCurve(gamma);
    if (profile == nullptr)
        return false;
    Describe(profile, cmsSigInputClass, "Torvenmark RGB");
    return Save(profile, path);
}

// The press model: an RGB picture of the sRGB space printed with cyan, magenta, yellow and a
// skeleton black. Lab (in the 16-bit encoding of version 2 profiles) goes through sRGB to the
// inks, and the inks back the same way.
struct SPress {
    cmsHTRANSFORM labToRgb;
    cmsHTRANSFORM rgbToLab;
};

constexpr double kBlackStart = 0.30;
constexpr double kBlackMaximum = 0.75;
constexpr double kTotalInk = 3.30;

cmsUInt16Number Sample16(double value) {
    return static_cast<cmsUInt16Number>(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5);
}

cmsInt32Number LabToInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* press = static_cast<const SPress*>(cargo);
    cmsCIELab lab{};
    cmsLabEncoded2FloatV2(&lab, in);
    double rgb[3] = {};
    cmsDoTransform(press->labToRgb, &lab, rgb, 1);
    double c = 1.0 - std::clamp(rgb[0], 0.0, 1.0);
    double m = 1.0 - std::clamp(rgb[1], 0.0, 1.0);
    double y = 1.0 - std::clamp(rgb[2], 0.0, 1.0);
    const double grey = std::min({c, m, y});
    const double k = grey <= kBlackStart ? 0.0 : (grey - kBlackStart) / (1.0 - kBlackStart) * kBlackMaximum;
    const auto under = [k](double ink) { return std::clamp((ink - k) / (1.0 - k), 0.0, 1.0); };
    c = under(c);
    m = under(m);
    y = under(y);
    // The three colours give way when the total ink would pass its limit.
    if (c + m + y + k > kTotalInk) {
        const double scale = (kTotalInk - k) / (c + m + y);
        c *= scale;
        m *= scale;
        y *= scale;
    }
    out[0] = Sample16(c);
    out[1] = Sample16(m);
    out[2] = Sample16(y);
    out[3] = Sample16(k);
    return TRUE;
}

cmsInt32Number InksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* press = static_cast<const SPress*>(cargo);
    const double k = in[3] / 65535.0;
    const double rgb[3] = {(1.0 - in[0] / 65535.0) * (1.0 - k), (1.0 - in[1] / 65535.0) * (1.0 - k),
                           (1.0 - in[2] / 65535.0) * (1.0 - k)};
    cmsCIELab lab{};
    cmsDoTransform(press->rgbToLab, rgb, &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

bool AddTable(cmsHPROFILE profile, cmsTagSignature tag, cmsUInt32Number inputs, cmsUInt32Number outputs,
              cmsUInt32Number points, cmsSAMPLER16 sampler, SPress* press) {
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, points, inputs, outputs, nullptr);
    bool written = pipeline != nullptr && table != nullptr && cmsStageSampleCLut16bit(table, sampler, press, 0);
    if (written)
        written = cmsPipelineInsertStage(pipeline, cmsAT_END, table) != 0;
    else if (table != nullptr)
        cmsStageFree(table);
    written = written && cmsWriteTag(profile, tag, pipeline);
    if (pipeline != nullptr)
        cmsPipelineFree(pipeline);
    return written;
}

bool WriteCmyk(const std::filesystem::path& path) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    SPress press{cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                 cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    bool written = press.labToRgb != nullptr && press.rgbToLab != nullptr && profile != nullptr;
    if (written) {
        Describe(profile, cmsSigOutputClass, "Torvenmark 330Skel 30K75");
        cmsSetColorSpace(profile, cmsSigCmykData);
        cmsSetPCS(profile, cmsSigLabData);
        cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
        written = AddTable(profile, cmsSigAToB0Tag, 4, 3, 9, InksToLab, &press) &&
                  AddTable(profile, cmsSigBToA0Tag, 3, 4, 17, LabToInks, &press);
    }
    if (press.labToRgb != nullptr)
        cmsDeleteTransform(press.labToRgb);
    if (press.rgbToLab != nullptr)
        cmsDeleteTransform(press.rgbToLab);
    if (profile == nullptr)
        return false;
    if (!written) {
        cmsCloseProfile(profile);
        return false;
    }
    return Save(profile, path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROFILES-FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const bool gray = WriteGray(folder / "Torvenmark Gray.icc");
    const bool cmyk = WriteCmyk(folder / "Torvenmark 330Skel 30K75.icc");
    const bool camera = WriteCameraRgb(folder / "Torvenmark RGB.icc");
    if (!gray || !cmyk || !camera) {
        std::fprintf(stderr, "%s: the profiles could not be written into %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
