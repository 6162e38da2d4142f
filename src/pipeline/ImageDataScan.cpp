// The scan runs of CImageData: the final scan into a file or a stream through the line ring
// and the line correction engine, turning a finished image, the preview scan and the raw
// scan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "pipeline/CameraPixelCorrection.h"
#include "color/ColorManager.h"
#include "core/FinalFile.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamPC.h"
#include "core/StreamWriteBehind.h"
#include "film/FilmRepair.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineBuffer.h"
#include "pipeline/LineCorrection.h"
#include "pipeline/LineReadAhead.h"
#include "pipeline/PreviewLineHandler.h"
#include "pipeline/TurningStream.h"
#include "platform/Clock.h"
#include "platform/FileMap.h"
#include "scanner/ScannerTIFF.h"
#include "settings/CameraProcessingDebug.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/Progress.h"
#include "tiff/ImageFileDirectory.h"

namespace {

// The ICC profile entry of a TIFF directory, of type UNDEFINED.
constexpr std::uint16_t kTagICCProfile = 34675;
constexpr std::uint16_t kTiffUndefined = 7;
constexpr std::uint16_t kResolutionUnitInch = 2;
// Free device buffer (percent) at or below which the final scan reads before processing.
constexpr int kFinalScanLowRoom = 25;
// Free device buffer (percent) above which the preview scan processes between reads.
constexpr int kPreviewScanRoom = 20;
// A start result of the source that a raw preview goes on with.
constexpr std::int16_t kStartRawPreview = 8;
// Scanner services of the front-button handling and sending the scanner home.
constexpr int kButtonLampLine = 7;
constexpr int kButtonLampOn = 1;
constexpr int kButtonLampOff = 2;
constexpr int kScanModeHome = 4;
constexpr char kInvisibleTitle[] = ":invisible";

// A ring of n slots holds n - 1 lines: a budget below two slots would hold none, and the
// run would wait for room for ever.
std::uint32_t RingBytes(std::uint64_t budget, std::uint32_t width) {
    const std::uint64_t least = 12ull * width;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(budget, least), 0xFFFFFFFFu));
}

std::int16_t StatusOf(std::uint16_t result) {
    return static_cast<std::int16_t>(result);
}

} // namespace

void CImageData::PrepareFrontButton() {
    gScannerStopRequest.store(false);
    if (m_deviceScanner != nullptr && m_deviceScanner->HasFrontButton()) {
        m_deviceScanner->SetControlBit(kButtonLampOn, kButtonLampLine);
        m_deviceScanner->IsScanButtonPressed();
    }
}

void CImageData::RestoreFrontButton() {
    if (m_deviceScanner != nullptr && m_deviceScanner->HasFrontButton()) {
        m_deviceScanner->SetControlBit(kButtonLampOff, kButtonLampLine);
        m_deviceScanner->IsScanButtonPressed();
    }
    gScannerStopRequest.store(false);
}

void CImageData::ShowLightReadout() {
    CProgress* progress = GetProgress();
    if (GetCameraProcessingDebugSettings().m_lightReadout == 0 || m_deviceScanner == nullptr || progress == nullptr)
        return;
    const std::uint32_t light = m_deviceScanner->ReadIntegrationTime(false);
    if (light == 0 || light > 0x7FFFFFFFu)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%i", static_cast<int>(light));
    progress->SetText(text);
}

bool CImageData::WaitForData(CScanner* source) {
    if (source->CheckDataReady(0))
        return true;
    CMillisecondClock* clock = m_waitClock != nullptr ? m_waitClock : GetSystemMillisecondClock();
    const std::uint32_t start = clock->Now();
    while (!source->CheckDataReady(0)) {
        if (clock->Now() - start >= kDataWaitTimeout)
            return false;
        clock->Sleep(1);
    }
    return true;
}

std::uint16_t CImageData::CalibrateSource() {
    if (m_currentSource == nullptr)
        return 0;
    return m_currentSource->CalibrateForScan(m_description, GetProgress(), 0);
}

std::int16_t CImageData::WriteTiffHeader(CStream* stream) {
    if (stream == nullptr || m_description == nullptr || m_correction == nullptr)
        return 1;
    const int mode = m_correction->m_mode;
    std::uint32_t width = m_description->GetPixelWidth();
    std::uint32_t height = static_cast<std::uint32_t>(m_description->GetPixelHeight());
    const int rotation = m_description->m_rotation;
    if ((rotation == 90 || rotation == 270) && mode != eColorModeLineArt)
        std::swap(width, height);
    try {
        auto directory = std::make_unique<CImageFileDirectory>(stream);
        if (m_correction->m_embedProfile && m_colorManager != nullptr) {
            const int size = m_colorManager->SelectInputProfileForMode(mode);
            if (size > 0) {
                CStream* data = directory->CreateTag(kTagICCProfile, static_cast<std::uint32_t>(size),
                                                     kTiffUndefined);
                if (data != nullptr)
                    m_colorManager->SelectInputProfileForModeFor(data, mode);
            }
        }
        // Writing leaves the stream at the start of the image data.
        return directory->InitImage(height, width, kResolutionUnitInch, mode, m_description->m_resolution) ? 0
                                                                                                            : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

std::int16_t CImageData::ScanToFile(CFileSpec spec) {
    if (m_description == nullptr || m_correction == nullptr)
        return kStatusCancelled;
    const int rotation = m_description->m_rotation;
    const bool rotate =
        (rotation == 90 || rotation == 180 || rotation == 270) && m_correction->m_mode != eColorModeLineArt;
    // The image is written under a temporary name beside the target and renamed over it
    // only when complete, so that a failed or cancelled scan leaves no partial image and
    // an existing file as it was.
    CFinalFile finalFile(spec);
    if (!finalFile.IsReady())
        return kStatusCancelled;
    // The files are written behind the line chain, on a thread of their own.
    std::unique_ptr<CStream> output(CStreamWriteBehind::Wrap(finalFile.OpenStream()));
    if (!output)
        return kStatusCancelled;
    std::int16_t status = kStatusCancelled;
    // The unturned image of a large turned scan, on the same file system; never put in place.
    std::unique_ptr<CFinalFile> turnFile;
    std::string turnPath;
    // Declared before the turning stream: the pages it turns into outlive it.
    std::unique_ptr<CWritableFileMap> mapped;
    std::unique_ptr<CStream> turn;
    CTurningStream* turning = nullptr;
    try {
        if (WriteTiffHeader(output.get()) == 0) {
            CStream* target = output.get();
            bool ready = true;
            if (rotate) {
                // An image that fits the memory is turned as its lines come (behind the line
                // chain, on the writer's thread), straight into the file's pages where it can:
                // then no write of the turned image is left after the last line. A larger one
                // goes unturned into a second temporary on the same file system and is turned
                // from it afterwards.
                std::unique_ptr<CTurningStream> memory =
                    TurningStreamFor(m_turnInMemoryBytes, m_turnInFilePages ? output.get() : nullptr, mapped);
                if (memory != nullptr) {
                    // A piece of the writer is one tile of lines, handed over whole and turned
                    // where it lies.
                    const auto tile = static_cast<int>(memory->GetTileBytes());
                    turn = std::make_unique<CStreamWriteBehind>(memory.get(), tile, true, tile);
                    turning = memory.release();
                } else {
                    turnFile = std::make_unique<CFinalFile>(spec);
                    turnPath = turnFile->GetTemporaryPath();
                    if (turnFile->IsReady())
                        turn.reset(CStreamWriteBehind::Wrap(turnFile->OpenStream()));
                }
                ready = turn != nullptr;
                if (ready) {
                    turn->SetBigEndian(output->IsBigEndian());
                    target = turn.get();
                }
            }
            if (ready) {
                const std::int16_t result = ScanToStream(nullptr, target);
                status = result == kStatusEndOfData ? 0 : result;
                // The turning reads the unturned image: all of it must be there.
                if (!CStreamWriteBehind::Settle(target))
                    status = kStatusCancelled;
                if (rotate && result == kStatusEndOfData && status == 0) {
                    const std::int16_t turned = turning != nullptr
                                                    ? WriteTurned(turning, output.get(), mapped != nullptr)
                                                    : RotateFile(turnPath, turn.get(), output.get());
                    if (turned == 1)
                        status = kStatusCancelled;
                }
            }
        }
        if (!CStreamWriteBehind::Settle(output.get()))
            status = kStatusCancelled;
    } catch (...) {
        status = kStatusCancelled;
    }
    turn.reset();
    turnFile.reset();
    output.reset();
    if (status == 0 && !finalFile.Commit())
        status = kStatusCancelled;
    finalFile.Discard();
    // The file holds the turned bytes already: their mapping is undone on a thread of its own.
    CWritableFileMap::ReleaseBehind(std::move(mapped));
    return status;
}

std::int16_t CImageData::ScanToStream(const char* title, CStream* stream) {
    CScanner* source = m_currentSource;
    if (source == nullptr || m_description == nullptr || m_correction == nullptr || stream == nullptr)
        return kStatusCancelled;
    const bool file = source == m_fileSource;
    if (!file)
        PrepareFrontButton();
    CProgress* progress = GetProgress();
    const std::uint32_t width = m_description->GetPixelWidth();
    const std::int32_t ringBytes = std::max(file ? kFileSourceRingBytes : GetMemoryLimit(), 0);
    std::int16_t status = 0;
    std::unique_ptr<CLineBuffer> ring;
    std::unique_ptr<CLineCorrection> engine;
    bool repairSet = false;
    try {
        ring = std::make_unique<CLineBuffer>(width, RingBytes(ringBytes, width));
        if (title != nullptr && progress != nullptr)
            progress->Begin(0, "P");
        // The strong dust mode of a direct scan needs the film-repair mode of the
        // camera-processing debug settings at 1.
        const bool markAllowed = GetCameraProcessingDebugSettings().m_filmRepairMode == 1;
        if (m_correction->m_applyDust && m_filmRepairAllowed) {
            // The scale of this scan: the source answers it for the description it will scan.
            source->SetImageDescription(m_description);
            const double scale = source->GetScale();
            const auto lineWidth =
                static_cast<std::uint32_t>(std::lround(scale > 0.0 ? width / scale : static_cast<double>(width)));
            ConfigureFilmRepair(lineWidth, source->GetResolution(), file ? 2.0f : 1.0f, markAllowed);
            source->SetDamageRepair(m_filmRepair);
            repairSet = true;
        }
        status = StatusOf(source->StartScan(m_description, false, progress, 0, 0, nullptr, false, 0));
        // The source reads lines of its own width, which its rounding may set a pixel apart
        // from the estimate: the repair is prepared again for them, or it would be passed by.
        if (status == 0 && repairSet && m_filmRepair != nullptr &&
            !m_filmRepair->TakesLinesOf(source->GetInputWidth()) && source->GetInputWidth() > 0)
            ConfigureFilmRepair(source->GetInputWidth(), source->GetResolution(), file ? 2.0f : 1.0f, markAllowed);
        engine = std::make_unique<CLineCorrection>(this, width, stream, source->GetSpeedFactor(),
                                                   m_cameraPixelCorrection);
    } catch (const std::bad_alloc&) {
        status = kStatusCancelled;
    }
    if (progress != nullptr && progress->IsCancelled())
        status = kStatusCancelled;
    if (!ring || !ring->HasStorage())
        status = kStatusCancelled;
    if (status != 0 || !engine) {
        if (progress != nullptr)
            progress->End();
    } else {
        if (title != nullptr && progress != nullptr)
            progress->Begin(source->GetScanLineCount(), title);
        ShowLightReadout();
        // Room for what the source may deliver even when its line is wider than asked.
        const std::size_t lineValues = static_cast<std::size_t>(std::max(width, source->GetScanLineWidth())) * 3;
        std::vector<std::uint16_t> line(lineValues);
        const bool directIntoRing = source->GetScanLineWidth() <= width;
        const double pixelHeight = std::max<std::int32_t>(m_description->GetPixelHeight(), 1);
        bool finished = false;
        std::uint32_t readLines = 0;
        std::uint32_t processed = 0;
        // One line through the engine (`mapped`: one already through its tables); false when
        // the run is cancelled.
        const auto process = [&](const std::uint16_t* next, std::uint16_t* mapped) {
            if (mapped != nullptr)
                engine->ProcessMappedLine(mapped);
            else
                engine->ProcessLine(next);
            ++processed;
            if (progress != nullptr) {
                if (processed % 10 == 0)
                    progress->SetFraction(processed / pixelHeight);
                if (processed % 4 == 0 && progress->IsCancelled())
                    return false;
            }
            return true;
        };
        // Asked after each read once 16 more lines have come.
        const auto cancelledAfterRead = [&] {
            return readLines % 16 == 0 && progress != nullptr && progress->IsCancelled();
        };
        try {
            // A file is read on a thread of its own, a few lines ahead of the engine, which
            // shares the channel tables with it where they come first.
            std::unique_ptr<CLineReadAhead> ahead;
            if (file) {
                try {
                    ahead = std::make_unique<CLineReadAhead>(source, width, lineValues,
                                                             engine->CanMapAhead() ? engine.get() : nullptr);
                    if (!ahead->Start())
                        ahead.reset();
                } catch (const std::bad_alloc&) {
                    ahead.reset();
                }
            }
            if (ahead) {
                for (;;) {
                    std::uint16_t result = 0;
                    bool mapped = false;
                    std::uint16_t* next = ahead->Next(result, mapped);
                    if (next != nullptr)
                        ++readLines;
                    else
                        status = StatusOf(result);
                    if (cancelledAfterRead() || gScannerStopRequest.load()) {
                        status = kStatusCancelled;
                        break;
                    }
                    if (next == nullptr) {
                        engine->Flush();
                        break;
                    }
                    const bool goOn = process(next, mapped ? next : nullptr);
                    ahead->Release();
                    if (!goOn) {
                        status = kStatusCancelled;
                        break;
                    }
                }
            } else {
                for (;;) {
                    const int room = source->GetBufferFree();
                    const bool ready = source->CheckDataReady(0);
                    bool readAgain = false;
                    if (!finished && ready && !ring->IsFull() && (!file || ring->IsEmpty())) {
                        std::uint32_t count = 0;
                        // A line no wider than the ring's goes straight into its slot.
                        std::uint16_t* slot = directIntoRing ? ring->BackSlot() : nullptr;
                        std::uint16_t* into = slot != nullptr ? slot : line.data();
                        const std::uint16_t result = source->ReadLine(into, count);
                        if (result == 0) {
                            source->ApplyGamma(into, width);
                            if (slot != nullptr)
                                ring->CommitBack();
                            else
                                ring->Push(line.data());
                            ++readLines;
                            readAgain = room <= kFinalScanLowRoom;
                        } else {
                            status = StatusOf(result);
                            finished = true;
                        }
                        if (cancelledAfterRead()) {
                            status = kStatusCancelled;
                            break;
                        }
                    }
                    if (gScannerStopRequest.load()) {
                        status = kStatusCancelled;
                        break;
                    }
                    if (readAgain)
                        continue;
                    if (ring->IsEmpty()) {
                        if (finished) {
                            engine->Flush();
                            break;
                        }
                        continue;
                    }
                    if ((room > kFinalScanLowRoom || ring->IsFull() || finished) && !process(ring->PopFront(), nullptr)) {
                        status = kStatusCancelled;
                        break;
                    }
                }
            }
        } catch (...) {
            // A write that failed: the scan is abandoned like a cancelled one.
            status = kStatusCancelled;
        }
        if (m_correction->m_applyDust && m_filmRepair != nullptr)
            m_filmRepair->Reset();
        if (title != nullptr && progress != nullptr)
            progress->End();
    }
    if (repairSet)
        source->SetDamageRepair(nullptr);
    if (status > 0) {
        source->EndScan();
        if (!file && m_deviceScanner != nullptr)
            m_deviceScanner->SetScanMode(kScanModeHome, 0, 1);
    }
    if (!file)
        RestoreFrontButton();
    return status;
}

namespace {

// Where the turning reads the unturned image from: a stream, piece by piece.
class CStreamPieces {
public:
    CStreamPieces(CStream* stream, std::uint8_t* buffer) : m_stream(stream), m_buffer(buffer) {}
    const std::uint8_t* Get(std::uint64_t offset, std::uint64_t bytes) {
        m_stream->Seek(static_cast<int>(offset));
        m_stream->Read(m_buffer, static_cast<int>(bytes));
        return m_buffer;
    }

private:
    CStream* m_stream;
    std::uint8_t* m_buffer;
};

// Or the whole image in memory (a mapped file).
class CMemoryPieces {
public:
    explicit CMemoryPieces(const std::uint8_t* data) : m_data(data) {}
    const std::uint8_t* Get(std::uint64_t offset, std::uint64_t) const { return m_data + offset; }

private:
    const std::uint8_t* m_data;
};

// Turns one chunk of output rows: true when cancelled. `Bytes` is the pixel size, so that
// every pixel moves as one fixed-size copy.
template <std::size_t Bytes, class Pieces>
bool TurnChunk(Pieces& source, int rotation, std::uint64_t width, std::uint64_t height, std::uint64_t first,
               std::uint64_t count, std::uint8_t* chunk, CProgress* progress) {
    const std::uint64_t inRowBytes = width * Bytes;
    if (rotation == 180) {
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint8_t* from = source.Get((height - 1 - (first + k)) * inRowBytes, inRowBytes) +
                                       (width - 1) * Bytes;
            std::uint8_t* row = chunk + k * inRowBytes;
            for (std::uint64_t p = 0; p < width; ++p, from -= Bytes)
                std::memcpy(row + p * Bytes, from, Bytes);
        }
        return false;
    }
    const std::uint64_t outRowBytes = height * Bytes;
    // 90: the chunk's columns from the left of every input line, each line becoming a
    // column from the right; 270: from the right end, each line a column from the left.
    const std::uint64_t firstColumn = rotation == 90 ? first : width - first - count;
    if constexpr (std::is_same_v<Pieces, CMemoryPieces>) {
        // The whole image is at hand: turn tiles of kTileLines lines, so that every output
        // row gets a run of neighbouring pixels at a time instead of one pixel a line.
        constexpr std::uint64_t kTileLines = 32;
        const std::uint8_t* lines[kTileLines];
        for (std::uint64_t i0 = 0; i0 < height; i0 += kTileLines) {
            const std::uint64_t tile = std::min(kTileLines, height - i0);
            for (std::uint64_t t = 0; t < tile; ++t)
                lines[t] = source.Get((i0 + t) * inRowBytes + firstColumn * Bytes, count * Bytes);
            for (std::uint64_t k = 0; k < count; ++k) {
                if (rotation == 90) {
                    // Line i goes to column height - 1 - i: the tile's last line comes first.
                    std::uint8_t* to = chunk + k * outRowBytes + (height - i0 - tile) * Bytes;
                    const std::uint64_t at = k * Bytes;
                    for (std::uint64_t t = tile; t-- > 0; to += Bytes)
                        std::memcpy(to, lines[t] + at, Bytes);
                } else {
                    std::uint8_t* to = chunk + k * outRowBytes + i0 * Bytes;
                    const std::uint64_t at = (count - 1 - k) * Bytes;
                    for (std::uint64_t t = 0; t < tile; ++t, to += Bytes)
                        std::memcpy(to, lines[t] + at, Bytes);
                }
            }
            // The cancel is asked at lines 0, 50, 100 and so on, as line by line.
            const std::uint64_t nextAsk = (i0 + 49) / 50 * 50;
            if (nextAsk < i0 + tile && progress != nullptr && progress->IsCancelled())
                return true;
        }
        return false;
    }
    for (std::uint64_t i = 0; i < height; ++i) {
        const std::uint8_t* segment = source.Get(i * inRowBytes + firstColumn * Bytes, count * Bytes);
        if (rotation == 90) {
            std::uint8_t* to = chunk + (height - 1 - i) * Bytes;
            for (std::uint64_t k = 0; k < count; ++k, to += outRowBytes)
                std::memcpy(to, segment + k * Bytes, Bytes);
        } else {
            std::uint8_t* to = chunk + i * Bytes;
            const std::uint8_t* from = segment + (count - 1) * Bytes;
            for (std::uint64_t k = 0; k < count; ++k, to += outRowBytes, from -= Bytes)
                std::memcpy(to, from, Bytes);
        }
        if (i % 50 == 0 && progress != nullptr && progress->IsCancelled())
            return true;
    }
    return false;
}

template <class Pieces>
bool TurnChunkOf(std::uint32_t bytes, Pieces& source, int rotation, std::uint64_t width, std::uint64_t height,
                 std::uint64_t first, std::uint64_t count, std::uint8_t* chunk, CProgress* progress) {
    switch (bytes) {
    case 1:
        return TurnChunk<1>(source, rotation, width, height, first, count, chunk, progress);
    case 2:
        return TurnChunk<2>(source, rotation, width, height, first, count, chunk, progress);
    case 3:
        return TurnChunk<3>(source, rotation, width, height, first, count, chunk, progress);
    case 4:
        return TurnChunk<4>(source, rotation, width, height, first, count, chunk, progress);
    default:
        return TurnChunk<6>(source, rotation, width, height, first, count, chunk, progress);
    }
}

// The geometry of a turning.
struct STurn {
    std::uint32_t bytesPerPixel = 0;
    int rotation = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t inRowBytes = 0;
    std::uint64_t outRows = 0;
    std::uint64_t outRowBytes = 0;
    std::uint64_t rowsPerChunk = 0;

    // False for a rotation or a pixel size that is not turned.
    bool Plan(const CImageDescription& description, int bitsPerPixel, std::uint32_t bufferBytes) {
        bytesPerPixel = static_cast<std::uint32_t>(bitsPerPixel) / 8;
        rotation = description.m_rotation;
        if ((bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 3 && bytesPerPixel != 4 &&
             bytesPerPixel != 6) ||
            (rotation != 90 && rotation != 180 && rotation != 270))
            return false;
        width = description.GetPixelWidth();
        height = static_cast<std::uint64_t>(description.GetPixelHeight());
        inRowBytes = width * bytesPerPixel;
        outRows = rotation == 180 ? height : width;
        outRowBytes = rotation == 180 ? inRowBytes : height * bytesPerPixel;
        rowsPerChunk = std::min(std::max<std::uint64_t>(bufferBytes / outRowBytes, 1), outRows);
        return true;
    }

    template <class Pieces>
    std::int16_t Run(Pieces& source, CStream* target, CProgress* progress) const {
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(rowsPerChunk * outRowBytes));
        bool cancelled = false;
        for (std::uint64_t first = 0; first < outRows && !cancelled; first += rowsPerChunk) {
            const std::uint64_t count = std::min(rowsPerChunk, outRows - first);
            // A cancelled chunk is still written with what was gathered.
            cancelled = TurnChunkOf(bytesPerPixel, source, rotation, width, height, first, count, chunk.data(),
                                    progress);
            target->Write(chunk.data(), static_cast<int>(count * outRowBytes));
        }
        return cancelled ? 1 : 0;
    }
};

} // namespace

std::int16_t CImageData::RotateOutput(CStream* source, CStream* target, std::uint32_t bufferBytes) {
    if (source == nullptr || target == nullptr || m_description == nullptr || m_correction == nullptr)
        return 0;
    STurn turn;
    if (!turn.Plan(*m_description, GetOutputBitsPerPixel(), bufferBytes))
        return 0;
    std::vector<std::uint8_t> segment(static_cast<std::size_t>(
        turn.rotation == 180 ? turn.inRowBytes : turn.rowsPerChunk * turn.bytesPerPixel));
    CStreamPieces pieces(source, segment.data());
    return turn.Run(pieces, target, GetProgress());
}

std::unique_ptr<CTurningStream> CImageData::TurningStreamFor(std::uint64_t limit, CStream* output,
                                                             std::unique_ptr<CWritableFileMap>& mapped) const {
    STurn turn;
    if (m_description == nullptr || m_correction == nullptr ||
        !turn.Plan(*m_description, GetOutputBitsPerPixel(), kRotateBufferBytes) ||
        turn.height * turn.inRowBytes > limit)
        return nullptr;
    const auto make = [&turn](std::uint8_t* destination) {
        return CTurningStream::Make(static_cast<std::uint32_t>(turn.width), static_cast<std::uint32_t>(turn.height),
                                    turn.bytesPerPixel, turn.rotation, destination);
    };
    const std::uint64_t bytes = turn.height * turn.inRowBytes;
    const int start = output == nullptr ? -1 : output->GetPosition();
    std::unique_ptr<CWritableFileMap> pages = start >= 0 ? output->MapForWriting(std::uint64_t(start), bytes) : nullptr;
    if (pages != nullptr) {
        std::unique_ptr<CTurningStream> stream = make(pages->GetData());
        if (stream != nullptr) {
            // Made ready on a thread of their own while the first lines come.
            pages->PrepareBehind();
            mapped = std::move(pages);
            return stream;
        }
    }
    return make(nullptr);
}

std::int16_t CImageData::WriteTurned(CTurningStream* turned, CStream* target, bool mapped) {
    turned->Finish();
    if (mapped) {
        // The turned image is in the target's pages already: the stream goes past it.
        target->Seek(target->GetPosition() + static_cast<int>(turned->GetSize()));
        return 0;
    }
    CProgress* progress = GetProgress();
    const std::uint8_t* data = turned->GetData();
    const std::uint64_t size = turned->GetSize();
    for (std::uint64_t at = 0; at < size; at += kRotateBufferBytes) {
        if (progress != nullptr && progress->IsCancelled())
            return 1;
        const auto count = static_cast<int>(std::min<std::uint64_t>(kRotateBufferBytes, size - at));
        if (CStreamWriteBehind::WriteThrough(target, data + at, count) == 0)
            return 1;
    }
    return 0;
}

std::int16_t CImageData::RotateFile(const std::string& path, CStream* source, CStream* target) {
    STurn turn;
    if (m_description == nullptr || m_correction == nullptr ||
        !turn.Plan(*m_description, GetOutputBitsPerPixel(), kRotateBufferBytes))
        return 0;
    // Mapped, the image is read without a system call for every piece; a file shorter
    // than the image (a source that ended early) is read through the stream instead.
    const CReadOnlyFileMap map(path);
    if (map.IsValid() && map.GetSize() >= turn.height * turn.inRowBytes) {
        CMemoryPieces pieces(map.GetData());
        return turn.Run(pieces, target, GetProgress());
    }
    return RotateOutput(source, target, kRotateBufferBytes);
}

std::int16_t CImageData::ScanPreview(std::uint8_t* bits, std::uint32_t rowBytes) {
    PrepareCorrection();
    CProgress* progress = GetProgress();
    std::int16_t status = kStatusCancelled;
    if (m_currentSource != nullptr && m_previewBuffer != nullptr) {
        const std::uint32_t capacity = m_previewBuffer->GetCapacity();
        const CScanSpec request = m_currentSource->MakePreviewSpec(capacity);
        const std::uint32_t width = request.GetWidth();
        const std::uint32_t height = request.GetHeight();
        if (request.GetPixelCount() < capacity && width > 0 && height > 0 && width <= 0xFFFF &&
            height <= 0xFFFF && rowBytes <= 0xFFFF) {
            auto* handler = new CPreviewLineHandler(width, this, static_cast<std::uint16_t>(width),
                                                    static_cast<std::uint16_t>(height),
                                                    static_cast<std::uint16_t>(rowBytes), bits, 0, 0, nullptr, 1);
            if (m_previewDrawCallback)
                handler->SetDrawCallback(m_previewDrawCallback);
            m_previewBuffer->SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
            std::fill_n(m_previewBuffer->GetPixels(), static_cast<std::size_t>(width) * height * 3,
                        std::uint16_t{0});
            status = RunPreviewScan("R", m_previewBuffer, handler, &request);
            m_previewPixelCount = m_previewBuffer->GetPixelCount();
        }
    }
    if (progress != nullptr)
        progress->End();
    return status;
}

std::int16_t CImageData::RunPreviewScan(const char* title, CImageBuffer* buffer, CPreviewLineHandler* handler,
                                        const CScanSpec* request) {
    std::unique_ptr<CPreviewLineHandler> owned(handler);
    CScanner* source = m_currentSource;
    if (source == nullptr || m_description == nullptr)
        return kStatusCancelled;
    const std::uint32_t width = request != nullptr ? request->GetWidth() : m_description->GetPixelWidth();
    const std::uint32_t height =
        request != nullptr ? request->GetHeight() : static_cast<std::uint32_t>(m_description->GetPixelHeight());
    const std::uint64_t imageBytes = static_cast<std::uint64_t>(width) * height * 6;
    const std::uint64_t ringBytes =
        std::min<std::uint64_t>(request != nullptr ? imageBytes
                                                   : std::min<std::uint64_t>(std::max(GetMemoryLimit(), 0),
                                                                             imageBytes),
                                0xFFFFFFFFu);
    CProgress* progress = GetProgress();
    std::unique_ptr<CLineBuffer> ring;
    try {
        ring = std::make_unique<CLineBuffer>(width, RingBytes(ringBytes, width));
    } catch (const std::bad_alloc&) {
    }
    if (title != nullptr && progress != nullptr)
        progress->Begin(0, "P");
    const std::int16_t started = StatusOf(
        source->StartScan(m_description, request != nullptr, progress, 0, 0, const_cast<CScanSpec*>(request), false, 0));
    std::int16_t status = started;
    const bool toleratedStart = started == kStartRawPreview && m_rawPreview;
    if (toleratedStart)
        status = 0;
    if (progress != nullptr && progress->IsCancelled())
        status = kStatusCancelled;
    if (!ring || !ring->HasStorage())
        status = kStatusCancelled;
    if (status == 0) {
        const double outputResolution =
            static_cast<double>(m_description->m_resolution) * m_description->m_zoom / 100.0;
        const double scale = request != nullptr && outputResolution > 0.0
                                 ? source->GetPreviewResolution() / outputResolution
                                 : 1.0;
        std::unique_ptr<CLineCorrection> engine;
        std::vector<std::uint16_t> line;
        try {
            engine = std::make_unique<CLineCorrection>(this, width, owned.release(), m_cameraPixelCorrection,
                                                       source->GetSpeedFactor(), static_cast<float>(scale),
                                                       m_rawPreview);
            line.resize(static_cast<std::size_t>(std::max(width, source->GetScanLineWidth())) * 3);
        } catch (const std::bad_alloc&) {
            status = kStatusCancelled;
        }
        if (status == 0) {
            if (progress != nullptr)
                progress->Begin(source->GetScanLineCount(), title);
            ShowLightReadout();
            const double lines = std::max<std::uint32_t>(height, 1);
            bool finished = false;
            std::uint32_t processed = 0;
            for (;;) {
                const bool ready = source->CheckDataReady(0);
                const bool roomy = source->GetBufferFree() > kPreviewScanRoom;
                if (!finished && ready && !ring->IsFull() && !(request != nullptr && !ring->IsEmpty() && roomy)) {
                    std::uint32_t count = 0;
                    const std::uint16_t result = source->ReadLine(line.data(), count);
                    if (result != 0) {
                        status = StatusOf(result);
                        finished = true;
                    } else {
                        source->ApplyGamma(line.data(), width);
                        ring->Push(line.data());
                        if (!roomy)
                            continue;
                    }
                }
                if (ring->IsEmpty()) {
                    if (finished) {
                        engine->Flush();
                        break;
                    }
                    continue;
                }
                if (roomy || ring->IsFull() || finished) {
                    const std::uint16_t* next = ring->PopFront();
                    if (buffer != nullptr)
                        buffer->AppendLine(next);
                    engine->ProcessLine(next);
                    ++processed;
                    if (progress != nullptr) {
                        if (processed % 10 == 0)
                            progress->SetFraction(processed / lines);
                        if (processed % 4 == 0 && progress->IsCancelled()) {
                            status = kStatusCancelled;
                            break;
                        }
                    }
                }
            }
        }
    }
    if (status > 0)
        source->EndScan();
    if (toleratedStart && status == kStatusEndOfData)
        status = kStartRawPreview;
    return status;
}

namespace {

// Writes each raw line's samples into a stream, as they are.
class CRawLineWriter final : public CLineHandler {
public:
    CRawLineWriter(CStream* stream, const std::uint32_t& pixels) : m_stream(stream), m_pixels(pixels) {}
    std::uint16_t HandleLine(std::uint16_t* line) override {
        WriteShortArray(m_stream, reinterpret_cast<const std::int16_t*>(line), m_pixels * 3);
        return 0;
    }

private:
    CStream* m_stream;
    const std::uint32_t& m_pixels;
};

} // namespace

std::int16_t CImageData::ScanRaw(CStream* stream, const char* title, ERawLines kind) {
    if (stream == nullptr)
        return kStatusCancelled;
    CRawLineWriter writer(stream, m_rawLineWidth);
    return ScanRaw(&writer, title, kind);
}

std::int16_t CImageData::ScanRaw(CLineHandler* lines, const char* title, ERawLines kind) {
    CScanner* source = m_currentSource;
    if (source == nullptr || lines == nullptr)
        return kStatusCancelled;
    const bool device = source == m_deviceScanner;
    const bool invisible = title != nullptr && std::strcmp(title, kInvisibleTitle) == 0;
    CProgress* progress = GetProgress();
    m_rawLineWidth = 0;
    if (device)
        PrepareFrontButton();
    if (!invisible && progress != nullptr)
        progress->Begin(0, "P");
    const bool sourceLines = kind == ERawLines::kSourceLines;
    const std::uint16_t extraLines = sourceLines ? SetupFilmRepair(0.0) : 0;
    std::int16_t status =
        StatusOf(source->StartScan(m_description, false, progress, 0, 0, nullptr, sourceLines, extraLines));
    if (progress != nullptr && progress->IsCancelled())
        status = kStatusCancelled;
    if (status != 0) {
        if (progress != nullptr)
            progress->End();
        if (status == kStatusCancelled)
            source->EndScan();
    } else {
        if (!invisible && progress != nullptr)
            progress->Begin(source->GetScanLineCount(), title);
        ShowLightReadout();
        const std::uint32_t lineWidth = source->GetScanLineWidth();
        m_rawLineWidth = lineWidth;
        const std::uint32_t descriptionWidth = m_description != nullptr ? m_description->GetPixelWidth() : 0;
        std::vector<std::uint16_t> line(static_cast<std::size_t>(std::max(lineWidth, descriptionWidth)) * 3 + 3);
        std::uint32_t delivered = 0;
        for (;;) {
            // A source that stops delivering would otherwise hold the run for ever.
            if (!WaitForData(source)) {
                source->EndScan();
                status = kStatusCancelled;
                break;
            }
            std::uint32_t count = 0;
            const std::uint16_t result = source->ReadLine(line.data(), count);
            if (result == 0) {
                source->ApplyGamma(line.data(), lineWidth);
                try {
                    lines->HandleLine(line.data());
                } catch (...) {
                    // A line that cannot be kept (a full disk) ends the scan with the source.
                    source->EndScan();
                    if (progress != nullptr)
                        progress->End();
                    if (device)
                        RestoreFrontButton();
                    throw;
                }
                ++delivered;
            }
            if (progress != nullptr)
                progress->SetPosition(delivered);
            if (delivered % 4 == 0 && progress != nullptr && progress->IsCancelled()) {
                source->EndScan();
                status = kStatusCancelled;
                break;
            }
            if (result != 0) {
                status = StatusOf(result);
                // A stop (the front button, a failed read) leaves the scanner's read to end
                // here, as the other scan roads do: the home move after it would otherwise
                // wait the transport's whole time-out for the read still out.
                if (status > 0)
                    source->EndScan();
                break;
            }
        }
        if (progress != nullptr)
            progress->End();
    }
    if (device)
        RestoreFrontButton();
    return status;
}
