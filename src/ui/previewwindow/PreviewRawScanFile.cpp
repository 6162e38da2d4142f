// The window's own capture flow scanning into raw scan files: the device scanner's lines,
// unchanged, become the main image of a new "<file name> NNN.ruv" in the image list's folder,
// with the working image's setting as its first stored setting and a source record naming the
// scanner. A failed or cancelled scan leaves no file behind.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "core/PathHelpers.h"
#include "core/Stream.h"
#include "core/StreamPC.h"
#include "core/TraceLog.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDescription.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageSetting.h"
#include "settings/PreferencesPC.h"
#include "settings/ScanRuvoPreferences.h"
#include "ui/app/AppSettings.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kRawFileCancelled = 1;
constexpr int kRawFileNotWritten = 14;
constexpr const char* kRawFileScanTitle = "Scan to raw file";

// The base name of new raw scan files: the scan-to-file preferences' file name when it is a
// plain name, else "Scan".
std::string RawFileBaseName() {
    CPreferencesPC* preferences = GetAppPreferences();
    CScanRuvoPreferences* ruvo = preferences ? preferences->GetScanRuvoPreferences() : nullptr;
    std::string name = ruvo ? ruvo->GetFileName() : std::string();
    const bool plain = !name.empty() && name.find("..") == std::string::npos &&
                       std::none_of(name.begin(), name.end(), [](char c) {
                           return static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\';
                       });
    return plain ? name : std::string("Scan");
}

// "<base> NNN.ruv", numbered one above the highest raw scan file of that name in the folder.
CFileSpec NextRawFileSpec(const std::string& folder, const std::string& base) {
    int highest = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder), error))
        if (entry.is_regular_file(error))
            UpdateMaxNumberSuffix(RemoveExtension(entry.path().filename().string()), base, highest);
    char number[24];
    std::snprintf(number, sizeof number, " %03lld.ruv", static_cast<long long>(highest) + 1);
    CFileSpec spec;
    spec.SetPath(folder);
    spec.SetName(base + number);
    return spec;
}

// Copies the scanned lines (little-endian 16-bit samples) into the file's main image in the
// file's own byte order.
bool CopyLinesIntoFile(CStream& lines, CRawImageFile& file, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t samples = width * 3;
    CStream* image = file.CreateImageData(samples * height * 2);
    if (!image)
        return false;
    std::vector<std::int16_t> line(samples);
    lines.Seek(0);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (ReadShortArray(&lines, line.data(), samples) != samples)
            return false;
        if (WriteShortArray(image, line.data(), samples) != samples)
            return false;
    }
    return true;
}

// The browsers' thumbnail of the scan: every step-th pixel of every step-th line, at most 300
// pixels a side, 14-bit samples shown as 8-bit ones.
bool WriteRawFileThumbnail(CStream& lines, CRawImageFile& file, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t side = CRawImageFile::kThumbnailSide;
    const std::uint32_t step = (std::max(width, height) + side - 1) / side;
    const std::uint32_t thumbWidth = (width + step - 1) / step;
    const std::uint32_t thumbHeight = (height + step - 1) / step;
    std::vector<std::int16_t> line(static_cast<std::size_t>(width) * 3);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(thumbWidth) * thumbHeight * 3);
    std::uint8_t* out = pixels.data();
    for (std::uint32_t ty = 0; ty < thumbHeight; ++ty) {
        lines.Seek(static_cast<int>(std::uint64_t(ty) * step * width * 6));
        if (ReadShortArray(&lines, line.data(), width * 3) != width * 3)
            return false;
        for (std::uint32_t tx = 0; tx < thumbWidth; ++tx)
            for (int c = 0; c < 3; ++c)
                *out++ = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(static_cast<std::uint16_t>(line[std::size_t(tx) * step * 3 + c]) >> 6, 255));
    }
    return file.WriteTagData(thumbWidth, thumbHeight, pixels.data()) == 0;
}

int WriteRawFile(CImageData& data, CScanner& scanner, const CFileSpec& spec) {
    std::unique_ptr<CStream> lines(CStreamPC::CreateMemoryStream(1 << 20));
    lines->SetBigEndian(false);
    const std::int16_t status = data.ScanRaw(lines.get(), kRawFileScanTitle);
    if (status != CImageData::kStatusEndOfData && status != 0)
        return status;
    const std::uint32_t width = data.GetRawLineWidth();
    const std::uint32_t height = width ? static_cast<std::uint32_t>(lines->GetLength()) / (width * 6) : 0;
    if (height == 0)
        return kRawFileCancelled;
    CImageDescription* description = data.GetDescription();
    CRawImageFile file(spec);
    file.SetWidth(width);
    file.SetHeight(height);
    if (file.Open(false) != 0 || !CopyLinesIntoFile(*lines, file, width, height) ||
        !WriteRawFileThumbnail(*lines, file, width, height))
        return kRawFileNotWritten;
    file.AddSetting(data.MakeImageSetting(nullptr, nullptr, nullptr));
    file.SetCurrentSetting(0);
    CSourceInfo source;
    source.SetKind(0);
    source.SetDeviceModel(scanner.GetModel());
    source.SetTime(CDateTime::Now());
    if (description) {
        source.SetFrame(static_cast<std::int32_t>(description->m_frame));
        source.SetResolution(static_cast<std::int16_t>(std::min<int>(description->m_resolution, 32767)));
    }
    source.SetSpeedFactor(scanner.GetSpeedFactor());
    if (auto* scsi = dynamic_cast<CScannerSCSI*>(&scanner))
        source.SetDeviceSerial(scsi->GetSerialNumber());
    if (file.WriteSourceInfo(&source) != 0 || file.Save() != 0 || file.Close() != 0)
        return kRawFileNotWritten;
    return 0;
}

} // namespace

bool CPreviewScanFlow::CurrentFileExists() {
    std::error_code error;
    const std::string path = m_file.GetName().empty() ? std::string() : m_file.GetFullPath();
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

int CPreviewScanFlow::ScanToRawFile(std::u16string& errors, bool, bool) {
    (void)errors;
    CImageData* data = m_window.GetImageData();
    CScanner* scanner = data ? data->GetDeviceScanner() : nullptr;
    const std::string folder = m_imageListFolder.GetFullPath();
    if (!scanner || !data->GetDescription() || folder.empty())
        return kRawFileCancelled;
    if (data->GetCurrentSource() != scanner)
        data->SetSource(CImageData::kSourceDevice);
    const CFileSpec spec = NextRawFileSpec(folder, RawFileBaseName());
    CloseCurrentFile();
    m_file = spec;
    int result = kRawFileNotWritten;
    try {
        result = WriteRawFile(*data, *scanner, spec);
    } catch (...) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(spec.GetFullPath()), error);
        m_file = CFileSpec();
        throw;
    }
    if (result != 0) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::path(spec.GetFullPath()), error);
        m_file = CFileSpec();
        TraceLog(kTraceAll, "CPreviewScanFlow::ScanToRawFile: %d", result);
        return result;
    }
    m_kind = kCaptureFileScan;
    m_lastRawFile = spec;
    return 0;
}
