// Replays an arbitrary file through the TIFF file scanner: a full-size scan with the film
// repair engine lent, a cropped scan with margins and a preview with a second output. Each
// input goes through twice: from a memory stream, and from a file on disk, whose lines the
// scanner reads through a mapping of the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/StreamFactoryPC.h"
#include "core/StreamPC.h"
#include "FuzzSupport.h"
#include "film/FilmRepair.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageDescription.h"

namespace {

// Serves the fuzzer's bytes as every file: from memory, or (fromFile) the file itself.
class CFuzzStreamFactory : public CStreamFactoryPC {
public:
    const std::uint8_t* fData = nullptr;
    std::size_t fSize = 0;
    bool fFromFile = false;
    CStream* OpenStream(CFileSpec spec) override {
        if (fFromFile)
            return CStreamFactoryPC::OpenStream(spec);
        CStreamPC* stream = CStreamPC::CreateMemoryStream(4096);
        stream->Write(fData, static_cast<int>(fSize));
        stream->Seek(0);
        return stream;
    }
};

CFuzzStreamFactory* Factory() {
    static CFuzzStreamFactory* factory = [] {
        auto* f = new CFuzzStreamFactory;
        SetStreamFactory(f);
        return f;
    }();
    return factory;
}

void Replay(CScannerTIFF& scanner, CImageDescription& description, bool preview, bool margins) {
    if (scanner.StartScan(&description, preview, nullptr, 0, preview ? 32 : 0, nullptr, margins, 3) != 0)
        return;
    std::uint32_t width = 0, lines = 0, left = 0, top = 0;
    scanner.GetInputGeometry(width, lines, left, top);
    const std::size_t samples =
        std::size_t(std::max<std::uint32_t>({width, scanner.GetPreviewWidth(), description.GetPixelWidth()})) * 3;
    std::vector<std::uint16_t> line(samples);
    std::uint32_t count = 0;
    for (int n = 0; n < 4096 && scanner.ReadLine(line.data(), count) == 0; ++n) {
    }
    scanner.EndScan();
}

void ScanFile(const CFileSpec& file) {
    CImageDescription description;
    description.m_resolution = 300;
    description.m_zoom = 100.0f;
    description.m_frame = 0;
    description.m_framePosition = 255;
    CScannerTIFF scanner(&description);
    if (!scanner.SetFile(file))
        return;
    // Keep each run small: the image's lines are read, not its pixels multiplied out.
    const std::uint32_t width = std::min<std::uint32_t>(scanner.GetImageWidth(), 2048);
    const std::uint32_t height = std::min<std::uint32_t>(scanner.GetImageHeight(), 512);
    const float dpi = scanner.GetStepResolution(0, &description);
    if (dpi >= 1.0f && dpi < 20000.0f) {
        description.m_resolution = static_cast<std::uint16_t>(dpi);
        description.m_cropLeft = description.m_cropTop = 0.0f;
        description.m_cropRight = width * 2.54f / dpi;
        description.m_cropBottom = height * 2.54f / dpi;
        CFilmRepair engine(2.0);
        if (engine.Configure(static_cast<int>(width), dpi, 2.0, 0, 50, 50, false, false, false) == 0)
            scanner.SetDamageRepair(&engine);
        Replay(scanner, description, false, false);
        description.m_cropLeft = description.m_cropRight / 3;
        description.m_cropTop = description.m_cropBottom / 3;
        Replay(scanner, description, false, true);
        // The repair engine ends with this block: the scanner must not keep it.
        scanner.SetDamageRepair(nullptr);
    }
    std::vector<std::uint16_t> second(32 * 3 * 64);
    const std::uint64_t secondLines =
        std::uint64_t(scanner.GetImageHeight()) * 32 / std::max<std::uint32_t>(scanner.GetImageWidth(), 1) + 2;
    scanner.SetSecondOutput(secondLines < 64 ? second.data() : nullptr);
    Replay(scanner, description, true, false);
    // A raw scan file's preview is taken from the preview it stores, where that one fits.
    scanner.SetSecondOutput(nullptr);
    scanner.SetUseStoredPreview(true);
    Replay(scanner, description, true, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    CFuzzStreamFactory* factory = Factory();
    factory->fData = data;
    factory->fSize = size;
    factory->fFromFile = false;
    ScanFile(CFileSpec(std::string("fuzz.tif")));
    fuzz::WriteScratchFile("fuzz.tif", data, size);
    factory->fFromFile = true;
    ScanFile(fuzz::ScratchFileSpec("fuzz.tif"));
    return 0;
}
