// Scan files for the information window's tests: real raw scan files written by the project's
// raw file writer into a folder of their own, with source information, image settings and an
// IPTC block as each test needs.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "testing/SmallRawFile.h"

struct CInfoScanFolder {
    CInfoScanFolder() {
        SetStreamFactory(new CStreamFactoryPC);
        root = std::filesystem::temp_directory_path() /
               ("vantrel-info-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(root);
    }
    ~CInfoScanFolder() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    CFileSpec Spec(const std::string& name) const {
        CFileSpec spec;
        spec.SetPath(root.string() + "/");
        spec.SetName(name);
        return spec;
    }
    // A scan file with the named settings (the first current) and the IPTC datasets.
    bool Write(const std::string& name, const std::vector<std::string>& settings,
               const std::vector<CTagIPTC>& iptc = {}, int sourceKind = 2) {
        CRawImageFile file(Spec(name));
        if (!testing_support::BeginSmallRawFile(file))
            return false;
        CSourceInfo source;
        source.SetKind(sourceKind);
        if (file.WriteSourceInfo(&source) != 0)
            return false;
        for (const std::string& settingName : settings) {
            auto* setting = new CImageSetting(new CImageCorrection, new CImageDescription);
            setting->SetName(settingName);
            file.AddSetting(setting);
        }
        for (const CTagIPTC& dataset : iptc)
            file.SetIPTCValue(dataset);
        return file.Save() == 0 && file.Close() == 0;
    }
    std::filesystem::path root;
};
