// Reads a card's folder copy from arbitrary bytes: the input up to its first zero byte is the
// index file, the rest the shot file "im.ibi" beside it (header and data), which the index
// may name or not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "camera/storage/K40ImageDirectory.h"
#include "core/FileSpec.h"
#include "core/StreamFactoryPC.h"

namespace {

const std::string& FuzzFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/vantrel-fuzz-folder-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

void FuzzWrite(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& folder = FuzzFolder();
    std::size_t split = 0;
    while (split < size && data[split] != 0)
        ++split;
    FuzzWrite(folder + "/fat0012d687.ibb", data, split);
    const std::size_t rest = split < size ? split + 1 : size;
    FuzzWrite(folder + "/im.ibi", data + rest, size - rest);
    CFileSpec index;
    index.SetPath(folder);
    index.SetName("fat0012d687.ibb");
    CK40_ImageDirectory directory(nullptr, index);
    directory.Refresh(false, false);
    for (std::uint32_t i = 0; i < directory.GetEntryCount(); ++i)
        (void)directory.GetEntry(static_cast<int>(i));
    return 0;
}
