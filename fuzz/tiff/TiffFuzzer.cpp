// Reads an arbitrary file as a TIFF tree, reads its rows and IPTC block, then edits,
// rewrites and compacts it in memory and reads it again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/StreamPC.h"
#include "imagefiles/IPTCHandler.h"
#include "tiff/ImageFileDirectory.h"

namespace {

void ReadWholeDirectory(CImageFileDirectory& root, std::size_t size) {
    std::vector<std::uint16_t> line;
    int directories = 0;
    for (CImageFileDirectory* d = &root; d && directories < 64; d = d->GetNext(), ++directories) {
        if (!d->IsValid() || d->GetBytesPerLine() > size)
            continue;
        line.assign(d->GetBytesPerLine() + 16, 0);
        for (std::uint32_t row = 0; row < 16; ++row)
            d->ReadLine(row, line.data(), row);
        CIPTCHandler iptc;
        iptc.ReadFromDirectory(d);
        std::uint32_t count = 0;
        std::uint16_t type = 0;
        std::uint8_t buffer[256];
        d->GetMake(&count, &type, buffer);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<CStreamPC> stream(CStreamPC::CreateMemoryStream(4096));
    stream->Write(data, static_cast<int>(size));
    stream->Seek(0);
    CImageFileDirectory root(stream.get(), true);
    ReadWholeDirectory(root, size);
    if (!root.IsValid())
        return 0;
    root.GetPackedLength();
    CIPTCHandler iptc;
    iptc.ReadFromDirectory(&root);
    iptc.AddDataset(CTagIPTC(kIPTCCaption, "fuzz"));
    iptc.WriteToDirectory(&root);
    root.SetStringTag(305, "rewritten by the fuzzer");
    root.WriteAll();
    root.Compact();
    CImageFileDirectory again(stream.get(), true);
    ReadWholeDirectory(again, static_cast<std::size_t>(stream->GetLength()));
    return 0;
}
