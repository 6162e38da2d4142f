// A private scratch folder for fuzz targets that must hand their input over as a file, with
// the program and preferences folders and the desktop stream factory set up once.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/StreamFactory.h"

inline const std::string& FuzzScratchFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vantrel-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern.data());
        std::string root = made != nullptr ? std::string(made) + "/" : std::string("/tmp/");
        CFileSpec::SetWindowsSeparator();
        CFileSpec folderSpec;
        folderSpec.SetPath(root);
        SetAppFolderSpec(folderSpec);
        SetPrefsFolderSpec(folderSpec);
        SetStreamFactory(new CStreamFactoryPC);
        return root;
    }();
    return folder;
}

inline std::string WriteFuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzScratchFolder() + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}
