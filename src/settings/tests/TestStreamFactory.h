// A stream factory for tests of the settings files: file streams over real files in a
// scratch folder, nothing else. Installed for the life of the object.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/StreamFactory.h"
#include "core/StreamPC.h"

namespace {

class CTestStreamFactory : public CStreamFactory {
public:
    CStream* OpenStream(CFileSpec spec) override {
        if (spec.IsReadOnly() && !std::filesystem::exists(spec.GetFullPath()))
            return nullptr;
        auto* stream = new CHandleStreamPC(spec);
        if (!stream->IsOpen()) {
            delete stream;
            return nullptr;
        }
        return stream;
    }
    CStream* CreateStream(int) override { return nullptr; }
    std::int16_t DeleteFile(const CFileSpec&) override { return -39; }
    double GetFreeSpace(const CFileSpec&) override { return 0; }
    bool IsTemporaryFolder(const CFileSpec&) override { return false; }
    std::vector<CFileSpec> ListFiles(const CFileSpec&, const std::set<std::string>&, bool) override {
        return {};
    }
    CKeyCoder* CreateKeyCoder(CStream*, int) override { return nullptr; }
    bool CreateFolder(const CFileSpec&) override { return false; }
    CFileSpec MakeUniqueFileSpec(const CFileSpec& spec) override { return spec; }
    CStream* CreateMemoryStream(int) override { return nullptr; }
    CFileSpec CreateNumberedFolder(const CFileSpec& folder, const std::string&) override { return folder; }
};

} // namespace
