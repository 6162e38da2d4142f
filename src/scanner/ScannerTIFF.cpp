#include "scanner/ScannerTIFF.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "film/FilmRepair.h"
#include "kernels/Resize.h"
#include "settings/ImageDescription.h"
#include "tiff/ImageFileDirectory.h"
#include "tiff/Tag.h"

namespace {

constexpr std::uint16_t kUnitNone = 1;
constexpr std::uint16_t kUnitCentimetre = 3;
constexpr std::uint16_t kTagPlanarConfiguration = 284;
constexpr std::uint16_t kTagCompression = 259;
// The second output returns to the 16-bit scale.
constexpr std::uint16_t kSecondScale = 4;
// A stored preview holding its samples on the 14-bit scale carries this entry; its lines are
// not read as 16-bit lines.
constexpr std::uint16_t kTagStored14Mark = 340;

} // namespace

CScannerTIFF::CScannerTIFF(CImageDescription* description) {
    fImageDescription = description;
    fOpticsKind = -1;
    fMinPixels = kPreviewPixels;
    fStepCount = 1;
}

CScannerTIFF::~CScannerTIFF() {
    CloseFile();
    delete[] static_cast<std::uint16_t*>(fLineBuffer);
    fLineBuffer = nullptr;
    delete fResize;
    fResize = nullptr;
    delete fSecondResize;
}

void CScannerTIFF::CopySettingsFrom(const CScannerTIFF& other) {
    fImageDescription = other.fImageDescription;
    fFileSpec = other.fFileSpec;
    fBitsPerSample = other.fBitsPerSample;
    fFileScale = other.fFileScale;
    fImageWidth = other.fImageWidth;
    fImageHeight = other.fImageHeight;
    fFileResolution = other.fFileResolution;
    fResolutionUnit = other.fResolutionUnit;
    fNoiseFactor = other.fNoiseFactor;
    fResolutionOverride = other.fResolutionOverride;
    fSamplesPerPixel = other.fSamplesPerPixel;
    fPreviewSpec = other.fPreviewSpec;
    fMinPixels = other.fMinPixels;
    fStepCount = other.fStepCount;
    fOpticsKind = other.fOpticsKind;
    fModel = other.fModel;
    fUseStoredPreview = other.fUseStoredPreview;
}

bool CScannerTIFF::SetFile(const CFileSpec& spec) {
    CloseFile();
    fFileSpec = spec;
    return OpenFile() == 0;
}

std::int16_t CScannerTIFF::OpenFile() {
    if (fDirectory != nullptr)
        return 0;
    fOpenedOnce = true;
    CFileSpec spec = fFileSpec;
    spec.SetReadOnly(true); // a replayed file is never written
    fFileStream = gStreamFactory != nullptr ? gStreamFactory->OpenStream(spec) : nullptr;
    if (fFileStream == nullptr)
        return kNoStream;
    if (!ParseDirectory()) {
        CloseFile();
        return kNotParsed;
    }
    return 0;
}

bool CScannerTIFF::ParseDirectory() {
    fDirectory = new (std::nothrow) CImageFileDirectory(fFileStream, true);
    if (fDirectory == nullptr || !fDirectory->IsValid())
        return false;
    const CImageFileDirectory& d = *fDirectory;
    // Only what the line read can deliver as RGB: 8 or 16 bits, three or more samples,
    // uncompressed and interleaved. A line of width x 6 bytes must be addressable.
    const std::uint64_t width = d.GetImageWidth();
    if (width == 0 || d.GetImageLength() == 0 || width * 6 > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (d.GetBitsPerSample() != 8 && d.GetBitsPerSample() != 16)
        return false;
    if (d.GetSamplesPerPixel() < 3 || d.GetCompression() != 1)
        return false;
    if (const CTag* planar = d.FindTag(kTagPlanarConfiguration); planar != nullptr && planar->GetValue() != 1)
        return false;
    if (const CTag* compression = d.FindTag(kTagCompression); compression != nullptr && compression->GetValue() != 1)
        return false;
    fFileScale = 1.0f;
    fImageWidth = d.GetImageWidth();
    fImageHeight = d.GetImageLength();
    fFileResolution = d.GetXResolution();
    fResolutionUnit = d.GetResolutionUnit();
    // A file with no resolution at all (no unit and no X resolution, or a resolution of 0)
    // counts as one without a unit: the requested resolution is used.
    if (fResolutionUnit == 0 || fFileResolution <= 0.0)
        fResolutionUnit = kUnitNone;
    fBitsPerSample = d.GetBitsPerSample();
    fSamplesPerPixel = d.GetSamplesPerPixel();
    delete[] static_cast<std::uint16_t*>(fLineBuffer);
    fLineSamples = std::size_t(fImageWidth) * fSamplesPerPixel;
    fLineBuffer = new (std::nothrow) std::uint16_t[fLineSamples]();
    return fLineBuffer != nullptr;
}

void CScannerTIFF::CloseFile() {
    delete fDirectory;
    fDirectory = nullptr;
    fSourceDirectory = nullptr;
    delete fFileStream;
    fFileStream = nullptr;
}

std::uint32_t CScannerTIFF::GetImageHeight() {
    return fImageHeight != 0 ? fImageHeight : GetPreviewHeight();
}

double CScannerTIFF::GetFileResolution(CImageDescription* description) const {
    if (fResolutionUnit == kUnitCentimetre)
        return fFileResolution * 2.54;
    if (fResolutionUnit == kUnitNone) {
        const CImageDescription* d = description != nullptr ? description : fImageDescription;
        return d != nullptr ? d->m_resolution : 0.0;
    }
    return fFileResolution;
}

bool CScannerTIFF::IsNativeResolution(std::uint16_t dpi) {
    return fResolutionUnit != kUnitNone && CScanner::IsNativeResolution(dpi);
}

float CScannerTIFF::GetFrameHeight() {
    const float step = GetStepResolution(0, nullptr);
    return step > 0.0f ? fFileScale * 2.54f * static_cast<float>(fImageHeight) / step : 0.0f;
}

float CScannerTIFF::GetFrameWidth(bool /*exact*/, CImageDescription* description) {
    const float step = GetStepResolution(0, description);
    return step > 0.0f ? fFileScale * 2.54f * static_cast<float>(fImageWidth) / step : 0.0f;
}

int CScannerTIFF::GetResolutionLimit(CImageDescription* description) {
    return fResolutionUnit == kUnitNone ? kUnitlessLimit : CScanner::GetResolutionLimit(description);
}

float CScannerTIFF::GetLowestResolution() {
    const float across = fFileScale * static_cast<float>(fImageWidth);
    return across > 0.0f ? GetStepResolution(0, nullptr) * fMinPixels / across : 0.0f;
}

float CScannerTIFF::GetOpticalResolution() {
    return fResolutionOverride != 0.0f ? fResolutionOverride : static_cast<float>(GetFileResolution(nullptr));
}

float CScannerTIFF::GetScaleFactor() {
    if (fPreview)
        return fImageWidth != 0 ? static_cast<float>(fMinPixels) / static_cast<float>(fImageWidth) : 1.0f;
    return ScanScaleFactor();
}

float CScannerTIFF::ScanScaleFactor() {
    const float step = GetStepResolution(0, nullptr);
    if (fImageDescription == nullptr || step <= 0.0f)
        return 1.0f;
    return fImageDescription->m_resolution * fImageDescription->m_zoom / (step * 100.0f);
}

std::uint16_t CScannerTIFF::GetDeviceName(char /*name*/[29]) {
    return 0xFFFF;
}

float CScannerTIFF::GetStepResolution(int step, CImageDescription* description) {
    return step == 0 ? static_cast<float>(GetFileResolution(description)) : 0.0f;
}

std::uint16_t CScannerTIFF::StartScan(CImageDescription* description, bool preview, CProgress* progress,
                                      std::int32_t /*secondOutput*/, std::int32_t secondWidth,
                                      void* previewRequest, bool withMargins, std::uint16_t margin) {
    if (OpenFile() != 0)
        return kFileError;
    fImageDescription = description;
    fPreview = preview;
    fProgress = progress;
    fFailed = false;
    fScale = GetScaleFactor();
    if (!(fScale > 0.0f) || !std::isfinite(fScale)) {
        CloseFile();
        return kFileError;
    }
    if (preview) {
        fOutputLines = GetPreviewHeight();
        fOutputWidth = GetPreviewWidth();
        // A preview request (the reader's lines and buffer are sized by it) sets the size the
        // lines are delivered at; the file is resampled to it.
        if (const auto* request = static_cast<const CScanSpec*>(previewRequest);
            request != nullptr && request->GetWidth() > 0 && request->GetHeight() > 0 && fImageWidth > 0) {
            fOutputWidth = static_cast<std::int32_t>(request->GetWidth());
            fOutputLines = static_cast<std::int32_t>(request->GetHeight());
            fScale = static_cast<float>(fOutputWidth) / static_cast<float>(fImageWidth);
        }
        fFirstColumn = 0;
        fFirstLine = 0;
    } else {
        if (description == nullptr) {
            CloseFile();
            return kFileError;
        }
        fOutputLines = description->GetPixelHeight();
        fOutputWidth = description->GetPixelWidth();
        fFirstColumn = static_cast<std::uint32_t>(GetLeftOffset() / fScale);
        fFirstLine = static_cast<std::uint32_t>(GetTopOffset() / fScale);
    }
    fSourceDirectory = fDirectory;
    fSourceWidth = fImageWidth;
    fSourceLines = fImageHeight;
    fSourceSamples = fSamplesPerPixel;
    // A preview needs only a picture of its own size: the stored preview, when the file has one
    // large enough, spares reading and resampling every line of the whole image. Margins, a
    // repair and a second output work on the whole image's lines.
    const bool secondWanted = fSecondOutput != nullptr && secondWidth > 0;
    if (preview && fUseStoredPreview && !withMargins && fDamageRepair == nullptr && !secondWanted)
        if (CImageFileDirectory* stored = StoredPreviewFor(static_cast<std::uint32_t>(fOutputWidth),
                                                           static_cast<std::uint32_t>(fOutputLines))) {
            fSourceDirectory = stored;
            fSourceWidth = stored->GetImageWidth();
            fSourceLines = stored->GetImageLength();
            fSourceSamples = stored->GetSamplesPerPixel();
            fScale = static_cast<float>(fOutputWidth) / static_cast<float>(fSourceWidth);
        }
    // The whole image's lines come through a mapping of the file where the stream lends one:
    // no stream operation for each line (a read-ahead then never waits behind another
    // stream's writes). The few lines of a stored preview are not worth the mapping.
    if (fSourceDirectory == fDirectory)
        fSourceDirectory->MapLinesForReading();
    // The stored preview is the whole picture: all of its lines make the preview's.
    fInputLines = fSourceDirectory != fDirectory ? static_cast<std::int32_t>(fSourceLines)
                                                 : static_cast<std::int32_t>(fOutputLines / fScale);
    fInputWidth = static_cast<std::uint32_t>(std::lround(fOutputWidth / fScale));
    fWithMargins = withMargins;
    fLeftMargin = fTopMargin = 0;
    if (withMargins) {
        fLeftMargin = std::min<std::uint32_t>(margin, fFirstColumn);
        fFirstColumn -= fLeftMargin;
        fInputWidth += margin + fLeftMargin;
        if (fFirstLine < margin) {
            fTopMargin = fFirstLine;
            fInputLines += static_cast<std::int32_t>(margin + fFirstLine);
            fFirstLine = 0;
        } else {
            fTopMargin = margin;
            fFirstLine -= margin;
            fInputLines += 2 * margin;
        }
    }
    // The area read must lie inside the image: a crop beyond its right edge is narrowed to
    // it, one that starts outside it (or a file that ends early) ends the replay with 16.
    if (fFirstColumn >= fSourceWidth || fInputWidth == 0 || fInputLines <= 0) {
        CloseFile();
        return kFileError;
    }
    fInputWidth = std::min(fInputWidth, fSourceWidth - fFirstColumn);
    const bool resize = fScale != 1.0f && !withMargins;
    if (resize) {
        if (fResize == nullptr)
            fResize = new (std::nothrow) CResize(fInputWidth, static_cast<std::uint32_t>(fInputLines),
                                                 static_cast<std::uint32_t>(fOutputWidth),
                                                 static_cast<std::uint32_t>(fOutputLines), false);
        if (fResize == nullptr ||
            !fResize->Init(fInputWidth, static_cast<std::uint32_t>(fInputLines),
                           static_cast<std::uint32_t>(fOutputWidth), static_cast<std::uint32_t>(fOutputLines), false)) {
            CloseFile();
            return kFileError;
        }
    }
    fInputLine = fFirstLine;
    fLinesDelivered = 0;
    fOutputLineCount = 0;
    fInputEnded = false;
    fNeedInput = true;
    fBitsPerSample = fDirectory->GetBitsPerSample();
    fSecondActive = false;
    if (fSecondOutput != nullptr && secondWidth > 0) {
        fSecondWidth = static_cast<std::uint32_t>(secondWidth);
        const auto secondLines = static_cast<std::uint32_t>(
            std::lround(double(fSecondWidth) * double(fImageHeight) / double(fImageWidth) + 0.5));
        if (fSecondResize == nullptr)
            fSecondResize = new (std::nothrow) CResize(fImageWidth, fImageHeight, fSecondWidth, secondLines, false);
        fSecondLine.reset(new (std::nothrow) std::uint16_t[std::size_t(fSecondWidth) * 3]);
        fSecondActive = fSecondResize != nullptr && fSecondLine != nullptr &&
                        fSecondResize->Init(fImageWidth, fImageHeight, fSecondWidth, secondLines, false);
    }
    return 0;
}

CImageFileDirectory* CScannerTIFF::StoredPreviewFor(std::uint32_t width, std::uint32_t lines) const {
    CImageFileDirectory* second = fDirectory != nullptr ? fDirectory->GetNext() : nullptr;
    CImageFileDirectory* stored = second != nullptr ? second->GetNext() : nullptr;
    if (stored == nullptr || !stored->IsImageDirectory() || stored->GetBitsPerSample() != 16 ||
        stored->GetSamplesPerPixel() != 3 || stored->GetCompression() != 1 ||
        stored->FindTag(kTagStored14Mark) != nullptr)
        return nullptr;
    if (const CTag* planar = stored->FindTag(kTagPlanarConfiguration); planar != nullptr && planar->GetValue() != 1)
        return nullptr;
    const std::uint64_t storedWidth = stored->GetImageWidth();
    const std::uint64_t storedLines = stored->GetImageLength();
    if (storedWidth == 0 || storedWidth < width || storedLines < lines || storedWidth > fImageWidth)
        return nullptr;
    // The whole picture's shape, within a line of the stored preview's rounding.
    const std::uint64_t across = storedWidth * fImageHeight;
    const std::uint64_t down = storedLines * fImageWidth;
    const std::uint64_t slack = fImageWidth + fImageHeight;
    if (across > down + slack || down > across + slack)
        return nullptr;
    return stored;
}

bool CScannerTIFF::ReadFileLine(std::uint32_t line, std::uint16_t* buffer) {
    if (!fSourceDirectory->ReadLine(line, buffer, fFirstColumn))
        return false;
    // Keep the first three samples of every pixel (RGB of RGBA files).
    if (fSourceSamples > 3) {
        const std::size_t pixels = fSourceWidth - fFirstColumn;
        for (std::size_t p = 0; p < pixels; ++p)
            for (int c = 0; c < 3; ++c)
                buffer[3 * p + c] = buffer[fSourceSamples * p + c];
    }
    return true;
}

bool CScannerTIFF::ReadSourceLine(std::uint16_t* buffer) {
    CFilmRepair* repair =
        !fWithMargins && fDamageRepair != nullptr && fDamageRepair->TakesLinesOf(fInputWidth) ? fDamageRepair : nullptr;
    const std::uint32_t endLine = static_cast<std::uint32_t>(fInputLines) + fFirstLine;
    for (;;) {
        const std::uint16_t* line = nullptr;
        if (!fInputEnded) {
            if (!ReadFileLine(fInputLine, buffer))
                return false;
            ++fInputLine;
            line = buffer;
            if (fInputLine >= endLine)
                fInputEnded = true;
        }
        if (repair == nullptr)
            return true;
        const int status = repair->PassLine(line, fInputEnded, buffer);
        if (status == CFilmRepair::kOk)
            return true;
        // 5 asks for another line (after the end: get again); anything else (no memory, no
        // lines left) ends the replay.
        if (status != CFilmRepair::kNeedInput)
            return false;
    }
}

std::uint16_t CScannerTIFF::ReadLine(std::uint16_t* destination, std::uint32_t& sampleCount) {
    const auto lines = static_cast<std::uint32_t>(fWithMargins ? fInputLines : fOutputLines);
    if (fFailed)
        return kFileError;
    if (fDirectory == nullptr)
        return kEndOfData;
    if (fLinesDelivered++ >= lines) {
        EndScan();
        return kEndOfData;
    }
    const bool resize = fScale != 1.0f && !fWithMargins;
    // A whole line of three samples a pixel that nothing resamples or repairs is read into
    // the caller's line itself, which spares a copy of every line.
    const bool direct = !resize && fDamageRepair == nullptr && fSourceSamples == 3 &&
                        fSourceWidth - fFirstColumn == fInputWidth;
    auto* buffer = direct ? destination : static_cast<std::uint16_t*>(fLineBuffer);
    for (;;) {
        if (fNeedInput || !resize) {
            if (!ReadSourceLine(buffer)) {
                // Never hand out the stale line: the replay ends here.
                fFailed = true;
                EndScan();
                return kFileError;
            }
            if (fSecondActive) {
                bool secondNeeds = false, produced = false;
                fSecondResize->ResizeLine(buffer, fSecondLine.get(), secondNeeds, produced);
                if (produced) {
                    const std::size_t n = std::size_t(fSecondWidth) * 3;
                    for (std::size_t i = 0; i < n; ++i)
                        fSecondOutput[i] = static_cast<std::uint16_t>(fSecondLine[i] * kSecondScale);
                    fSecondOutput += n;
                }
            }
        }
        if (!resize)
            break;
        bool produced = false;
        fResize->ResizeLine(buffer, destination, fNeedInput, produced);
        if (produced) {
            sampleCount += 3u * static_cast<std::uint32_t>(fOutputWidth);
            return 0;
        }
        if (!fNeedInput) {
            // The resampler has nothing more to give.
            EndScan();
            return kEndOfData;
        }
    }
    if (!direct)
        std::memcpy(destination, buffer, std::size_t(fInputWidth) * 3 * sizeof(std::uint16_t));
    sampleCount += 3u * fInputWidth;
    return 0;
}

void CScannerTIFF::EndScan() {
    fProgress = nullptr;
    fSecondActive = false;
    fSecondOutput = nullptr;
    CloseFile();
    fWithMargins = false;
    fDamageRepair = nullptr;
}
