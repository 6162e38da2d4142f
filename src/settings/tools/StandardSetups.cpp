// Writes the standard setups an installed program lists before the user has made any: the
// default setup of each device family and the colour-negative standard of the scanners,
// below the Settings folder given as the argument. Each is a key document holding an image
// setting made of the records' defaults and the one value its name promises.
#include <cstdio>
#include <filesystem>
#include <functional>

#include "core/KeyCoderPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tables/ScanRuvoKeys.h"

namespace {

struct CStandardSetup {
    const char* folder; // below Settings: the family's folder and the category's
    const char* name;
    std::function<void(CImageCorrection&)> adjust;
};

bool WriteSetup(const std::filesystem::path& settings, const CStandardSetup& setup) {
    const std::filesystem::path folder = settings / setup.folder;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path file = folder / (std::string(setup.name) + ".xml");
    std::filesystem::remove(file, error);
    auto* correction = new CImageCorrection();
    setup.adjust(*correction);
    CImageSetting setting(correction, new CImageDescription());
    {
        CKeyCoderPC coder(file.string(), false);
        coder.WriteObject(kSetupImageSettingKey, &setting);
    }
    return std::filesystem::is_regular_file(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SETTINGS-FOLDER\n", argv[0]);
        return 2;
    }
    const CStandardSetup setups[] = {
        {"Sindral/Standard", "RGB standard", [](CImageCorrection&) {}},
        {"Sindral/Standard Negative", "Negative RGB standard", [](CImageCorrection& c) { c.m_filmType = 1; }},
        // The camera backs' default is a camera record's defaults (its levels those of a
        // record that is not a scanner's: shadow 1024, gamma 2.0, which leaves the developed
        // tones as the development encoded them), with its profile embedded.
        {"Gantrel/Standard", "Std RGB - embed",
         [](CImageCorrection& c) {
             c.SetSourceKind(CImageCorrection::kSourceImageFile);
             c.SetDefaults();
             c.m_embedProfile = 1;
         }},
    };
    for (const CStandardSetup& setup : setups) {
        if (!WriteSetup(argv[1], setup)) {
            std::fprintf(stderr, "cannot write the setup \"%s\" below %s\n", setup.name, argv[1]);
            return 1;
        }
    }
    return 0;
}
