// Scanning film frames into raw files of the capture folder: the run over the frames of a
// holder or feeder, one frame with its focus series and automatic Final TIFF, and the scan of
// a prepared frame into a new raw file with its previews, thumbnail, IPTC and clone.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "camera/capture/CaptureFileNames.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/ThumbnailHandler.h"
#include "core/AppState.h"
#include "core/FinalFile.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineHandler.h"
#include "pipeline/LineHandlerCorrection.h"
#include "pipeline/LineHandlerResize.h"
#include "pipeline/LineHandlerThumbnail.h"
#include "pipeline/PreviewLineHandler.h"
#include "platform/FrameworkException.h"
#include "platform/StringConversions.h"
#include "scanner/CatalogueFormat.h"
#include "scanner/FoundFrame.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/Preferences.h"
#include "settings/Progress.h"
#include "settings/ScanRuvoPreferences.h"

namespace {

constexpr std::uint64_t kScanFileExtraBytes = 2048000;
// Frames of a holder whose last frame is 0.
constexpr int kFramesOfHolder1 = 10;
constexpr int kFramesOfHolder2 = 50;
// Attempts of one frame's focus series at most.
constexpr int kMaxFocusAttempts = 20;
// The scanner's progress text of a scan to a file.
constexpr int kScanProgressMessage = 20;
// The description's frame position that names none (its frame flag -1).
constexpr std::uint8_t kNoFramePosition = 0xFF;


// The debug value of scan logging, and its value that writes the "snp" log. The entry is
// ours: the switchboard's free entry 47.
constexpr int kScanLogDebugValue = 47;
constexpr std::int16_t kScanLogOn = 40;
std::filesystem::path ScanPathOf(const CFileSpec& spec) {
    return std::filesystem::path(spec.GetFullPath());
}

// The raw scan's line chain, fed line by line as the scan delivers them: the file's image
// takes each line at 16 bits (each 14-bit sample times 4), the thumbnail its 8-bit reduction;
// then, when the flow has an RGB16 buffer, a resize into it at the flow's preview size, a
// resize into the scan's preview at GetPreviewWidth x GetPreviewHeight (the pixels the file
// stores as its preview), the correction and the preview line handler that shows the
// corrected preview in the preview window's display. The file is made, at the scan's pixel
// size, when the first line arrives; only a line of the scan is held.
class CRawScanLines final : public CLineHandler {
public:
    // The file keeps the name `spec` and is written at `writtenAt`, beside it, until it is put
    // in place.
    CRawScanLines(CCaptureFlow& flow, const CFileSpec& spec, const CFileSpec& writtenAt, CImageData* data,
                  std::uint8_t* thumbnail)
        : m_flow(flow), m_spec(spec), m_writtenAt(writtenAt), m_data(data), m_thumbnail(thumbnail) {}

    std::uint16_t HandleLine(std::uint16_t* line) override {
        if (m_lines == 0)
            Start();
        if (m_image != nullptr && m_lines < m_height)
            m_chain.HandleLine(line);
        ++m_lines;
        return 0;
    }
    // Ends the chain at the size the scan announced, on the scan's thread (the preview line
    // handler draws into the window's display): a source that ended early leaves the lines
    // that never came black; lines past the announced ones were not taken. The chain is
    // flushed, so the lines its stages held back reach the file's previews and the display.
    void EndLines() {
        if (m_image == nullptr || m_ended)
            return;
        m_ended = true;
        if (m_lines < m_height) {
            std::vector<std::uint16_t> black(static_cast<std::size_t>(m_width) * 3);
            for (std::uint32_t y = m_lines; y < m_height; ++y) {
                std::fill(black.begin(), black.end(), std::uint16_t{0});
                m_chain.HandleLine(black.data());
            }
        }
        m_chain.Flush();
        m_thumbnailWidth = m_thumbnailLines->GetThumbnailWidth();
        m_thumbnailHeight = m_thumbnailLines->GetThumbnailHeight();
    }
    // True when the file holds all of the image (after EndLines).
    bool Finish() const {
        return m_image != nullptr && m_ended &&
               static_cast<std::uint64_t>(m_image->GetPosition() - m_imageStart) == ImageBytes();
    }
    // The file, once the first line made it (null before, or when it could not be opened).
    CRawImageFile* GetFile() const { return m_opened ? m_file.get() : nullptr; }
    bool HasFile() const { return m_file != nullptr; }
    // Closes the file: true when it closed cleanly.
    bool CloseFile() { return m_file != nullptr && m_file->Close() == 0; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetLines() const { return m_lines; }
    std::uint32_t GetThumbnailWidth() const { return m_thumbnailWidth; }
    std::uint32_t GetThumbnailHeight() const { return m_thumbnailHeight; }
    // The scan's preview (14-bit samples) and its size; the RGB16 buffer's share, in samples
    // (0 when the chain had no resize into it).
    const std::vector<std::uint16_t>& GetPreview() const { return m_preview; }
    std::uint32_t GetPreviewWidth() const { return m_previewWidth; }
    std::uint32_t GetPreviewHeight() const { return m_previewHeight; }
    std::size_t GetRGB16Samples() const { return m_rgb16Samples; }

private:
    std::uint64_t ImageBytes() const { return static_cast<std::uint64_t>(m_width) * m_height * 6; }
    void Start() {
        m_width = m_data->GetRawLineWidth();
        CScanner* source = m_data->GetCurrentSource();
        m_height = source != nullptr ? source->GetLineCount() : 0;
        m_file = std::make_unique<CRawImageFile>(m_spec);
        m_file->SetWrittenAt(m_writtenAt);
        m_file->SetWidth(m_width);
        m_file->SetHeight(m_height);
        if (m_width == 0 || m_height == 0 || ImageBytes() > 0xFFFFFFFFull || m_file->Open(false) != 0)
            return;
        m_opened = true;
        m_image = m_file->CreateImageData(static_cast<std::uint32_t>(ImageBytes()));
        if (m_image == nullptr)
            return;
        m_imageStart = m_image->GetPosition();
        m_chain.Setup(nullptr, m_width, m_image);
        m_chain.SetConvert(false);
        m_thumbnailLines = new CLineHandlerThumbnail(m_height, m_width, m_thumbnail);
        m_chain.SetNext(m_thumbnailLines);
        ChainPreview(m_thumbnailLines);
    }
    // The resizes take 16-bit sizes: a scan beyond them keeps a black preview.
    void ChainPreview(CLineHandler* last) {
        constexpr std::uint32_t kMaxSide = 0xFFFF;
        // The flow's preview size is the scan's: halved until it fits an RGB16 buffer.
        m_flow.SetFixedPreviewSize(0, 0);
        m_flow.SetSourceKind(CCaptureFlow::kSourceScan);
        m_flow.SetPreviewSourceSize(static_cast<std::int32_t>(std::min(m_height, kMaxSide)),
                                    static_cast<std::int32_t>(std::min(m_width, kMaxSide)));
        m_previewWidth = static_cast<std::uint32_t>(std::max(m_flow.GetPreviewWidth(), 1));
        m_previewHeight = static_cast<std::uint32_t>(std::max(m_flow.GetPreviewHeight(), 1));
        m_preview.assign(static_cast<std::size_t>(m_previewWidth) * m_previewHeight * 3, 0);
        if (m_width > kMaxSide || m_height > kMaxSide || m_previewWidth > kMaxSide ||
            m_previewHeight > kMaxSide)
            return;
        std::uint32_t width = m_width;
        std::uint32_t height = m_height;
        std::uint16_t* rgb16 = m_flow.GetRGB16Buffer();
        const std::int32_t bufferWidth = m_flow.GetPreviewBufferWidth();
        const std::int32_t bufferHeight = m_flow.GetPreviewBufferHeight();
        if (rgb16 != nullptr && bufferWidth > 0 && bufferHeight > 0 &&
            static_cast<std::int64_t>(bufferWidth) * bufferHeight <= m_flow.GetRGB16BufferCapacity()) {
            m_rgb16Samples =
                static_cast<std::size_t>(bufferWidth) * static_cast<std::size_t>(bufferHeight) * 3;
            m_rgb16Stream = MemoryStream(rgb16, m_rgb16Samples);
            auto* resize = new CLineHandlerResize(
                m_rgb16Stream.get(), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                static_cast<std::uint16_t>(bufferWidth), static_cast<std::uint16_t>(bufferHeight));
            last->SetNext(resize);
            last = resize;
            width = static_cast<std::uint32_t>(bufferWidth);
            height = static_cast<std::uint32_t>(bufferHeight);
        }
        m_previewStream = MemoryStream(m_preview.data(), m_preview.size());
        auto* preview = new CLineHandlerResize(
            m_previewStream.get(), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
            static_cast<std::uint16_t>(m_previewWidth), static_cast<std::uint16_t>(m_previewHeight));
        last->SetNext(preview);
        // The display conversion needs the image data's colour manager.
        if (m_data->GetColorManager() == nullptr)
            return;
        // The window's display first: taking it stops the view's renders, which read the
        // record's tables that the correction is built over.
        const CCaptureFlow::SPreviewDisplay display = m_flow.GetPreviewDisplay();
        m_data->PrepareCorrection();
        auto* correction = new CLineHandlerCorrection(m_data, nullptr, m_previewWidth);
        preview->SetNext(correction);
        const bool shown = display.pixels != nullptr && display.width > 0 && display.height > 0 &&
                           display.width <= static_cast<std::int32_t>(kMaxSide) &&
                           display.height <= static_cast<std::int32_t>(kMaxSide) &&
                           display.rowBytes <= static_cast<std::int32_t>(kMaxSide);
        correction->SetNext(m_flow.InstallCallback(new CPreviewLineHandler(
            m_previewWidth, m_data, static_cast<std::uint16_t>(shown ? display.width : 0),
            static_cast<std::uint16_t>(shown ? display.height : 0),
            static_cast<std::uint16_t>(shown ? display.rowBytes : 0), shown ? display.pixels : nullptr, 0, 0,
            nullptr, 1)));
    }
    // A stream over `samples` 16-bit samples, written in memory order.
    static std::unique_ptr<CStreamDirectMemory> MemoryStream(std::uint16_t* samples, std::size_t count) {
        auto stream =
            std::make_unique<CStreamDirectMemory>(samples, static_cast<int>(count * sizeof(std::uint16_t)));
        stream->SetBigEndian(std::endian::native == std::endian::big);
        return stream;
    }

    CCaptureFlow& m_flow;
    CFileSpec m_spec;
    CFileSpec m_writtenAt;
    CImageData* m_data;
    std::uint8_t* m_thumbnail;
    std::unique_ptr<CRawImageFile> m_file;
    bool m_opened = false;
    CStream* m_image = nullptr;
    int m_imageStart = 0;
    // The chain's memory outputs, which its resizes borrow: they outlive the chain.
    std::unique_ptr<CStreamDirectMemory> m_rgb16Stream;
    std::unique_ptr<CStreamDirectMemory> m_previewStream;
    std::vector<std::uint16_t> m_preview;
    CRGB16LineHandler m_chain;
    CLineHandlerThumbnail* m_thumbnailLines = nullptr;
    std::size_t m_rgb16Samples = 0;
    std::uint32_t m_previewWidth = 0;
    std::uint32_t m_previewHeight = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_lines = 0;
    bool m_ended = false;
    std::uint32_t m_thumbnailWidth = 0;
    std::uint32_t m_thumbnailHeight = 0;
};

// Automatic levels of a scan: the image data measures its preview within the frame's crop
// (the description's, still set) and the three shadow and highlight levels go into the
// setting. The image data's own levels stay as they were; without a preview to measure the
// setting keeps its levels.
void CopyAutoLevels(CImageData* data, CImageSetting* setting) {
    CImageCorrection* global = data->GetCorrection();
    CImageCorrection* own = setting->GetImageCorrection();
    if (global == nullptr || own == nullptr)
        return;
    std::uint16_t shadow[4];
    std::uint16_t highlight[4];
    std::copy(std::begin(global->m_shadow), std::end(global->m_shadow), shadow);
    std::copy(std::begin(global->m_highlight), std::end(global->m_highlight), highlight);
    // A shadow above its highlight marks levels that no measurement wrote.
    for (int c = 1; c < 4; ++c) {
        global->m_shadow[c] = 0xFFFF;
        global->m_highlight[c] = 0;
    }
    data->AutoLevels(false);
    const bool measured = global->m_shadow[1] <= global->m_highlight[1];
    for (int c = 1; c < 4 && measured; ++c) {
        own->m_shadow[c] = global->m_shadow[c];
        own->m_highlight[c] = global->m_highlight[c];
    }
    std::copy(shadow, shadow + 4, global->m_shadow);
    std::copy(highlight, highlight + 4, global->m_highlight);
}

} // namespace

void CCaptureFlow::AppendScanLog(const std::string& line) {
    if (debugValue[kScanLogDebugValue].load() != kScanLogOn)
        return;
    const std::filesystem::path path = std::filesystem::path(GetAppFolderSpec().GetFullPath()) / "snp";
    if (std::FILE* file = std::fopen(path.string().c_str(), "a+")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

std::uint64_t CCaptureFlow::EstimateScanFileBytes(std::uint64_t samplesPerLine, std::uint64_t lines,
                                                  std::uint64_t previewWidth, std::uint64_t previewHeight) {
    return 2 * samplesPerLine * lines + 9 * previewWidth * previewHeight + kScanFileExtraBytes;
}

int CCaptureFlow::CheckScanFile(std::int64_t freeKB, std::uint64_t estimateBytes, std::uint64_t scannerLines) {
    if (freeKB < 0 || static_cast<std::uint64_t>(freeKB) < estimateBytes / 1024)
        return kScanNoSpace;
    if (estimateBytes > kMaxScanFileBytes)
        return kScanFileTooLarge;
    if (scannerLines > kMaxScanLines)
        return kScanTooManyLines;
    return kScanOK;
}

bool CCaptureFlow::WantsFinalTIFF() {
    CScanRuvoPreferences* batch = m_preferences != nullptr ? m_preferences->GetScanRuvoPreferences() : nullptr;
    return batch != nullptr && batch->GetSaveFinal();
}

void CCaptureFlow::MakeScannerCurrent() {
    // The record learns that its picture comes from a film scanner; its colour mode is the
    // user's output choice and stays as it is (the scan into the raw file is 16-bit RGB
    // whatever the mode).
    if (m_imageData->GetDeviceScanner() != nullptr)
        m_imageData->SetSource(CImageData::kSourceDevice);
    else if (CImageCorrection* correction = m_imageData->GetCorrection())
        correction->SetSourceKind(CImageCorrection::kSourceScanner);
}

int CCaptureFlow::ScanFrames(std::u16string& errorLog, bool first, bool second) {
    errorLog.clear();
    if (m_imageData == nullptr)
        return kScanCancelled;
    MakeScannerCurrent();
    CImageDescription* description = m_imageData->GetDescription();
    CScanRuvoPreferences* batch = GetBatchPreferences();
    const bool singleFrame = batch != nullptr && batch->GetFeederStickToCurrentPosition();
    const int holderKind = GetHolderKind();
    int firstFrame = 0;
    int lastFrame = 0;
    if (holderKind != 0) {
        if (singleFrame && description != nullptr) {
            firstFrame = lastFrame = description->m_feederPosition;
        } else {
            GetHolderFrames(firstFrame, lastFrame);
            if (lastFrame == 0)
                lastFrame = holderKind == 1 ? kFramesOfHolder1 : kFramesOfHolder2;
        }
    }

    std::unique_ptr<CImageSetting> setting(m_imageData->MakeImageSetting(nullptr, nullptr, nullptr));
    if (setting) {
        std::string name = m_imageData->GetCurrentSetupName();
        if (m_imageData->IsSetupModified())
            name += "+";
        setting->SetName(name);
    }
    CProgress* progress = m_imageData->GetProgress();
    if (progress != nullptr)
        progress->SetText("P");
    SetButtonLamp(true);
    m_lastScanFile.Clear();
    m_stopRequested = false;
    ReportStatus(0, m_captureFolder.GetFullPath());

    int code = kScanOK;
    bool lastWasEmpty = false;
    std::exception_ptr fileFailure;
    for (int frame = firstFrame; frame <= lastFrame; ++frame) {
        if (holderKind != 0 && description != nullptr)
            description->m_feederPosition = static_cast<std::int16_t>(frame);
        if (!MoveToFrame(frame))
            break;
        try {
            code = ScanFrame(progress, singleFrame, setting.get(), 0, first, second);
        } catch (const CFileException&) {
            // A file that could not be written ends the run; the caller reports why once
            // the scanner is home.
            m_scanBusy = false;
            fileFailure = std::current_exception();
            break;
        } catch (const std::runtime_error&) {
            // The scanner refused a window it was given and has shown why: the run ends.
            m_scanBusy = false;
            code = kScanCancelled;
        }
        if (code == kScanCancelled) {
            ReportStatus(4, GetScanErrorText(kScanCancelled));
            break;
        }
        if (code == kScanNoHolder) {
            ReportStatus(4, GetScanErrorText(kScanNoHolder));
            break;
        }
        if (code == kScanNoFrame && holderKind == 2 && frame != lastFrame) {
            if (lastWasEmpty)
                break;
            lastWasEmpty = true;
            continue;
        }
        lastWasEmpty = false;
        if (code == kScanOK || code == kScanNoFrame)
            continue;
        std::string text;
        if (frame != lastFrame)
            text = "Frame " + std::to_string(frame) + " ";
        text += GetScanErrorText(code);
        if (code != kScanWarning)
            ReportStatus(4, text);
        if (frame != lastFrame)
            errorLog += Utf8StringToWide(text + "\n");
    }
    CScannerSCSI* scanner = GetScanDevice();
    if (holderKind != 0 && scanner != nullptr)
        scanner->GoHome();
    if (progress != nullptr)
        progress->End();
    SetButtonLamp(false);
    if (fileFailure)
        std::rethrow_exception(fileFailure);
    return code;
}

int CCaptureFlow::ScanFrame(CProgress* progress, bool singleFrame, CImageSetting* setting, int value, bool first,
                            bool second) {
    (void)value;
    StopFullImageReader();
    m_scanBusy = true;
    SelectScanColorDevice();
    CScannerSCSI* scanner = GetScanDevice();
    std::vector<FoundFrame> frames;
    int code = CheckHolder();
    // The frame the holder check left in the description (the one it detected).
    CImageDescription* description = m_imageData != nullptr ? m_imageData->GetDescription() : nullptr;
    const std::uint32_t detectedFrame = description != nullptr ? description->m_frame : 0;
    if (code == kScanOK)
        code = FindFrames(frames, first, second);
    // A focus series scans one frame only.
    if (code == kScanOK && scanner != nullptr && scanner->GetModel() == kFocusSeriesModel)
        code = PrepareFocusSeries(frames, setting, first, second);
    m_focusSeriesFile.Clear();
    for (std::size_t index = 0; index < frames.size() && (code == kScanOK || code == kScanWarning); ++index) {
        const FoundFrame& frame = frames[index];
        for (int attempt = 0;; ++attempt) {
            PrepareFrameScan(frame, setting);
            SetFrameState(frame.Index, 1);
            code = ScanToRawFile();
            if (code != kScanOK && code != kScanWarning)
                break;
            SetFrameState(frame.Index, 2);
            if (!first && attempt + 1 < kMaxFocusAttempts && NeedsFocusAttempt()) {
                // The attempt just made keeps its file under a versioned name; the next one
                // takes the frame's name again.
                CFileSpec versioned = m_lastScanFile;
                versioned.SetName(MakeVersionedFileName(m_lastScanFile.GetDisplayName(false), m_focusVersion));
                std::error_code error;
                std::filesystem::rename(ScanPathOf(m_lastScanFile), ScanPathOf(versioned), error);
                if (error)
                    break;
                ++m_focusVersion;
                if (m_thumbnailHandler != nullptr) {
                    m_thumbnailHandler->RemoveImage(m_lastScanFile);
                    m_thumbnailHandler->AddImageFile(versioned, GetCurrentDate(), GetCurrentDate());
                }
                std::int16_t level = 0;
                {
                    CRawImageFile earlier(versioned);
                    level = earlier.GetApprovalLevel();
                    if (level < 2)
                        earlier.SetApprovalLevel(static_cast<std::int16_t>(++level));
                }
                AppendScanLog("Renamed to :" + versioned.GetDisplayName(true) + "\n");
                m_focusSeriesFile = m_lastScanFile;
                m_lastScanFile = versioned;
                // The attempt's line now names the versioned file, its kind the raised approval.
                SetStatusValue(level == 2 ? 3 : 2);
                SetPreviewCaption(versioned.GetName(), 0);
                SetStatusFile(&m_lastScanFile);
                EndStatus();
                continue;
            }
            m_focusVersion = 1;
            // A scan with a warning carries the warning as its line's second text.
            if (code == kScanWarning)
                SetPreviewCaption(GetScanErrorText(kScanWarning), 1);
            EndStatus();
            break;
        }
        m_focusSeriesFile.Clear();
        if ((code == kScanOK || code == kScanWarning) && WantsFinalTIFF()) {
            CRawImageFile raw(m_lastScanFile);
            if (raw.IsRaw()) {
                CImageSetting* current = raw.GetCurrentSetting();
                CFileSpec target;
                MakeFinalTIFFSpec(target, m_lastScanFile.GetName());
                QueueSaveFromRaw(current != nullptr ? new CImageSetting(*current) : nullptr, target, m_lastScanFile,
                                 false, false);
            }
        }
    }
    m_scanBusy = false;
    // The description keeps the detected frame, at no position of the frames scanned.
    if (description != nullptr) {
        description->m_frame = detectedFrame;
        description->m_framePosition = kNoFramePosition;
    }
    if (scanner != nullptr) {
        scanner->ResetScanState();
        if (code == kScanOK && frames.empty() && GetHolderKind() == 2)
            code = kScanNoFrame;
        scanner->GoHome();
    }
    if (singleFrame && code != kScanOK && code != kScanCancelled && code != kScanNoFrame) {
        if (progress != nullptr)
            progress->End();
        ShowScanMessage(GetScanErrorText(code));
    }
    return code;
}

int CCaptureFlow::ScanToRawFile() {
    if (m_imageData == nullptr || m_imageData->GetDescription() == nullptr)
        return kScanCancelled;
    m_sensorType = 0;
    MakeScannerCurrent();
    // A scan is neither a capture's preview nor lens-corrected.
    m_imageData->SetRawPreview(false);
    m_imageData->SetPreviewUndeveloped(false);
    m_imageData->SetAlternateValid(false);
    CImageDescription* description = m_imageData->GetDescription();
    CScanner* scanner = m_imageData->GetCurrentSource();
    CScanRuvoPreferences* batch = GetBatchPreferences();

    // The size of the scan and the checks made before any file exists.
    const double zoom = description->m_zoom;
    const double resolution = description->m_resolution;
    const auto pixels = [&](double low, double high) {
        return static_cast<std::uint64_t>(std::max(0.0, std::floor(resolution * (high - low) * zoom / 254.0)));
    };
    const std::uint64_t width = pixels(description->m_cropLeft, description->m_cropRight);
    const std::uint64_t height = pixels(description->m_cropTop, description->m_cropBottom);
    const std::int32_t factor = GetRebuildFactor(static_cast<std::int32_t>(std::min<std::uint64_t>(width, 1u << 30)),
                                                 static_cast<std::int32_t>(std::min<std::uint64_t>(height, 1u << 30)));
    const std::uint64_t estimate = EstimateScanFileBytes(width * 3, height, width / factor, height / factor);
    std::int64_t freeKB = 0;
    if (m_imageList != nullptr)
        freeKB = m_imageList->GetFreeSpaceKB();
    else if (m_thumbnailHandler != nullptr)
        freeKB = static_cast<std::int64_t>(m_thumbnailHandler->GetFreeSpaceKB());
    else {
        std::error_code error;
        const auto space = std::filesystem::space(ScanPathOf(m_captureFolder), error);
        freeKB = error ? 0 : static_cast<std::int64_t>(space.available / 1024);
    }
    const int checked = CheckScanFile(freeKB, estimate, GetScannerLineCount(height));
    if (checked != kScanOK)
        return checked;

    // The file's name; the scan's lines go into the file as they come.
    CFileSpec spec;
    if (!m_focusSeriesFile.GetName().empty())
        spec = m_focusSeriesFile;
    else
        MakeNewCaptureFileSpec(spec);
    AppendScanLog(spec.GetDisplayName(true) + "\n");
    const std::string title =
        GetCatalogueMessage(CScanner::kSectionScannerProgress, kScanProgressMessage) + " " + spec.GetDisplayName(false);
    // The scan is written beside its name and takes it only when the file is whole: a
    // cancelled, failed or killed scan leaves nothing under the name (a focus series' earlier
    // file of that name stays until then).
    CFinalFile finalFile(spec);
    if (!finalFile.IsReady())
        return kScanNoSpace;
    SetWindowTitle(spec.GetName());

    bool written = false;
    std::vector<std::uint8_t> thumbnail(CRawImageFile::kThumbnailBufferBytes);
    std::uint32_t thumbnailSize[2] = {0, 0};
    std::int16_t approvalLevel = 0;
    std::int16_t status = 0;
    // The scan's chain sets the flow's preview size to the scan's; a scan that makes no file
    // leaves the size of the picture shown before.
    struct SPreviewSize {
        std::int32_t kind, fixedWidth, fixedHeight, width, height, fullWidth, fullHeight;
        std::int16_t factor;
    } const before{m_sourceKind,    m_fixedPreviewWidth, m_fixedPreviewHeight, m_previewWidth,
                   m_previewHeight, m_fullWidth,         m_fullHeight,         m_previewFactor};
    const auto restorePreviewSize = [this, &before] {
        m_sourceKind = before.kind;
        m_fixedPreviewWidth = before.fixedWidth;
        m_fixedPreviewHeight = before.fixedHeight;
        m_previewWidth = before.width;
        m_previewHeight = before.height;
        m_fullWidth = before.fullWidth;
        m_fullHeight = before.fullHeight;
        m_previewFactor = before.factor;
    };
    // A scan or write that fails or throws (a full disk) leaves no half-written file: the
    // unfinished one goes with finalFile.
    {
        CRawScanLines scan(*this, spec, finalFile.GetTemporarySpec(), m_imageData, thumbnail.data());
        // The file holds the description's pixel size: the scanner resamples its optical step
        // to the description's resolution, as the size checks above and the file's size assume.
        status = m_imageData->ScanRaw(&scan, title.c_str(), CImageData::ERawLines::kDescriptionSize);
        const bool scanned = status == CImageData::kStatusEndOfData || status == 0 || status == kScanWarning;
        const std::uint32_t lineWidth = scan.GetWidth();
        const std::uint32_t lineCount = scan.GetLines();
        if (!scanned || lineWidth == 0 || lineCount == 0) {
            if (scan.HasFile())
                scan.CloseFile();
            restorePreviewSize();
            return scanned ? static_cast<int>(kScanCancelled) : status;
        }
        scan.EndLines();
        const std::vector<std::uint16_t>& preview = scan.GetPreview();
        const std::uint32_t previewWidth = scan.GetPreviewWidth();
        const std::uint32_t previewHeight = scan.GetPreviewHeight();
        // The end of the image, the stored previews and the thumbnail, then the settings, the
        // records, the clone, the save and the close: file writes only, each record flushed to the
        // disk, which take a while with a large scan and many seconds on a busy disk. The windows
        // stay live meanwhile.
        RunFileStep([&] {
            written = scan.Finish();
            CRawImageFile* raw = scan.GetFile();
            if (raw == nullptr) {
                written = scan.CloseFile() && written;
                return;
            }
            thumbnailSize[0] = scan.GetThumbnailWidth();
            thumbnailSize[1] = scan.GetThumbnailHeight();
            // The preview keeps the scan's 14-bit samples.
            written = written && raw->WritePreviewImage(0, preview.data(), previewWidth, previewHeight, false) == 0 &&
                      raw->WritePreviewImage(1, preview.data(), previewWidth, previewHeight, false) == 0;
            // The browsers' thumbnail comes from the scan's own lines, not from the preview.
            if (written && thumbnailSize[0] != 0 && thumbnailSize[1] != 0)
                written = raw->WriteTagData(thumbnailSize[0], thumbnailSize[1], thumbnail.data()) == 0;
            {
                CRawImageFile& file = *raw;
                // The subclass's RGB16 buffer took the scan at the flow's preview size; its 14-bit
                // samples are made the 16 bits the buffer's readers take.
                if (std::uint16_t* rgb16 = GetRGB16Buffer(); rgb16 != nullptr)
                    std::transform(rgb16, rgb16 + scan.GetRGB16Samples(), rgb16,
                                   [](std::uint16_t sample) { return static_cast<std::uint16_t>(sample * 4); });
                AddInitialSetting(&file, 0);
                // The scan's own setting: the batch output resolution at the default zoom.
                if (CImageSetting* initial = file.GetCurrentSetting(); initial != nullptr && batch != nullptr) {
                    auto* scanned = new CImageSetting(*initial);
                    if (CImageDescription* own = scanned->GetImageDescription()) {
                        own->m_resolution = static_cast<std::uint16_t>(std::max<std::int16_t>(batch->GetOutputPPI(), 1));
                        own->m_zoom = m_defaultZoom;
                        // Crop mode 0: the crop comes from the picture's edges in the scan's
                        // preview, the batch's bleed kept outside them.
                        if (batch->GetCropOption() == 0 && previewWidth > 0 && previewHeight > 0 &&
                            resolution > 0.0 && zoom > 0.0) {
                            const double scanPerInch = resolution * zoom / 100.0;
                            const double toSetting = own->m_resolution / scanPerInch;
                            m_imageData->DetectImageEdges(
                                preview.data(), static_cast<std::int32_t>(previewWidth),
                                static_cast<std::int32_t>(previewHeight), scanPerInch * previewWidth / lineWidth,
                                static_cast<std::int32_t>(std::lround(lineWidth * toSetting)),
                                static_cast<std::int32_t>(std::lround(lineCount * toSetting)), scanned,
                                batch->GetBleed());
                        }
                        // Automatic cropping fits the crop to the batch format (output pixels),
                        // starting from the whole scan at the setting's resolution and zoom.
                        if (batch->GetUseFormat() && batch->GetFormatWidth() > 0 && batch->GetFormatHeight() > 0 &&
                            resolution > 0.0 && zoom > 0.0) {
                            const double toOutput = static_cast<double>(own->m_zoom) * own->m_resolution / (resolution * zoom);
                            m_imageData->FitCropToPrintSize(
                                scanned, std::max(batch->GetFormatWidth(), batch->GetFormatHeight()),
                                std::min(batch->GetFormatWidth(), batch->GetFormatHeight()),
                                static_cast<std::int32_t>(std::lround(lineWidth * toOutput)),
                                static_cast<std::int32_t>(std::lround(lineCount * toOutput)));
                        }
                    }
                    const bool autoLevels = batch->GetAutoLevels();
                    if (autoLevels)
                        CopyAutoLevels(m_imageData, scanned);
                    file.ReplaceSetting(file.GetCurrentSettingIndex(), scanned);
                    // The stored preview is rendered again with the setting's automatic levels;
                    // the thumbnail is rebuilt from that rendering.
                    if (autoLevels && written && file.GetCurrentSetting() == scanned) {
                        file.RenderPreview(scanned->GetImageDescription(), m_imageData, scanned->GetImageCorrection(),
                                           true);
                        if (file.ReadThumbnail(&thumbnailSize[0], &thumbnailSize[1], thumbnail.data()) != 0)
                            thumbnailSize[0] = thumbnailSize[1] = 0;
                    }
                }
                CSourceInfo source;
                source.SetKind(0);
                source.SetTime(GetCurrentDate());
                source.SetFrame(static_cast<std::int32_t>(description->m_frame));
                source.SetResolution(static_cast<std::int16_t>(std::min<int>(description->m_resolution, 32767)));
                std::int16_t approval = m_preferences != nullptr ? m_preferences->GetDefaultApprovalLevel() : 0;
                if (approval == 3)
                    approval = 0;
                approvalLevel = approval;
                source.SetApprovalLevel(approval);
                source.SetSoftware(GetSoftwareName());
                if (scanner != nullptr) {
                    source.SetDeviceModel(scanner->GetModel());
                    source.SetSpeedFactor(scanner->GetSpeedFactor());
                    m_speedFactor = scanner->GetSpeedFactor();
                    if (auto* scsi = dynamic_cast<CScannerSCSI*>(scanner))
                        source.SetDeviceSerial(scsi->GetSerialNumber());
                }
                written = written && file.WriteSourceInfo(&source) == 0;
                // The clone is made from the scan's preview, beside its records and settings.
                if (written && !m_clonesFolder.GetFullPath().empty())
                    WriteCloneFile(preview.data(), previewWidth, previewHeight, &file, thumbnailSize[0], thumbnailSize[1],
                                   thumbnailSize[0] != 0 ? thumbnail.data() : nullptr, preview.data());
                SetDefaultIPTC(&file, this);
                written = written && file.Save() == 0;
            }
            written = scan.CloseFile() && written;
        });
    }
    if (!written || !finalFile.Commit()) {
        restorePreviewSize();
        return kScanNoSpace;
    }
    description->m_cropLeft = description->m_cropRight = description->m_cropTop = description->m_cropBottom = 0.0f;
    // The list takes the new file first, so that it can refresh and select it.
    if (m_thumbnailHandler != nullptr && m_thumbnailHandler->FindImage(spec, true) == nullptr)
        m_thumbnailHandler->AddImageFile(spec, GetCurrentDate(), GetCurrentDate());
    if (m_imageList != nullptr) {
        m_imageList->RefreshFile(spec);
        m_imageList->SelectFile(&spec);
    }
    {
        // The status line: on holder models the frame first, its kind by the approval.
        std::string text = spec.GetName();
        if (description->m_feederPosition > 0 && GetHolderKind() != 0)
            text = "Frame " + std::to_string(description->m_feederPosition) + " " + text;
        SetStatusText(approvalLevel == 2 ? 3 : approvalLevel == 1 ? 2 : 1, text,
                          static_cast<std::int32_t>(thumbnailSize[0]), static_cast<std::int32_t>(thumbnailSize[1]), thumbnailSize[0] != 0 ? thumbnail.data() : nullptr);
    }
    m_lastScanFile = spec;
    m_currentFile = spec;
    m_targetFile = spec;
    m_sourceKind = kSourceScan;
    m_currentPictureFinal = true;
    m_newShot = false;
    // The file scanner opens the new file once, so that it knows it, closes it again and
    // renders it with the speed factor it was scanned with. A file read as the scanner of
    // this run keeps its own file. The image data's preview store keeps the preview scan it
    // holds, with its pixel count: it is read at the current source's preview size, the
    // film scanner's, while the scan's own preview went into the file and the display.
    if (CScannerTIFF* files = m_imageData->EnsureFileSource()) {
        if (files != scanner) {
            files->SetFile(spec);
            files->CloseFile();
        }
        files->SetNoiseFactor(m_speedFactor);
    }
    return status == kScanWarning ? kScanWarning : kScanOK;
}
