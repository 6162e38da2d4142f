// Making a raw file the current picture: its setting, colour device, stored preview, preview
// size and file scanner; reloading, clearing and restoring the current file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "camera/capture/Camera.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/CaptureImageList.h"
#include "camera/capture/ThumbnailHandler.h"
#include "color/ColorManager.h"
#include "core/Mutex.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"
#include "pipeline/ImageBuffer.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineCorrection.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "imagefiles/LensInfo.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "scanner/ScannerTIFF.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tiff/ImageFileDirectory.h"

namespace {

// The largest stored preview a file may hand the preview buffer.
constexpr std::uint32_t kStoredPreviewLimit = 1000;
constexpr const char* kMissingPreviewText =
    "Missing IFD in file - file is incompatible with Vantrel - try upgrading to Orbisk!\n";
constexpr const char* kFactoryDefaultProfile = "Calvex Default";
// The entry of the XMP packet that image browsers add to a file they rewrite.
constexpr std::uint16_t kTagXMP = 700;
// The colour temperature the preview's lens correction is made for.
constexpr int kLensDaylight = 5000;

// A file's stored 16-bit preview, read whole before anything of the flow changes.
struct SStoredPreview {
    std::vector<std::uint16_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A camera file's preview that carries the 14-bit mark: the sensor's binned picture, not
    // yet developed.
    bool marked = false;
};

bool ReadStoredPreview(CRawImageFile& raw, SStoredPreview& preview) {
    std::uint32_t width = kStoredPreviewLimit, height = kStoredPreviewLimit;
    if (raw.ReadPreviewImage16(nullptr, &width, &height, nullptr) != 0 || width == 0 || height == 0) {
        std::fprintf(stderr, "ReadPreviewImage() returned %d in SwitchToFile\n", -1);
        return false;
    }
    preview.pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
    bool marked = false;
    const std::int16_t result = raw.ReadPreviewImage16(preview.pixels.data(), &width, &height, &marked);
    if (result != 0) {
        std::fprintf(stderr, "ReadPreviewImage() returned %d in SwitchToFile\n", result);
        return false;
    }
    preview.width = width;
    preview.height = height;
    // A camera file's marked preview keeps the binned sensor samples shifted down to 14 bits;
    // the camera's pixel correction that develops it wherever it is shown takes them at 16
    // bits. A scan's marked preview holds its final 14-bit pixels.
    CSourceInfo* source = raw.GetSourceInfo();
    preview.marked = marked && source != nullptr && source->GetKind() == 1;
    if (preview.marked)
        for (std::uint16_t& sample : preview.pixels)
            sample = static_cast<std::uint16_t>(std::min<std::uint32_t>(sample, 16383u) << 2);
    return true;
}

// A camera capture whose first directory holds an XMP packet: another program rewrote it.
bool IsAlteredCameraFile(CRawImageFile& raw) {
    CSourceInfo* source = raw.GetSourceInfo();
    if (source == nullptr || source->GetKind() != 1)
        return false;
    CRawImageFile::CTempOpen open(&raw, true);
    CImageFileDirectory* first = raw.IsOpen() ? raw.GetDirectory() : nullptr;
    return first != nullptr && first->FindTag(kTagXMP) != nullptr;
}

// The file's lens information names a lens: its preview is kept lens-corrected.
bool HasSelectedLens(CRawImageFile& raw) {
    CLensInfo lens;
    raw.GetLensInfo(&lens, kLensDaylight);
    return lens.selected;
}

} // namespace

CCaptureFlow::CCaptureFlow()
    : m_iptc(std::make_unique<CIPTCHandler>()),
      m_burnOutBitmap(std::make_unique<CBitMap32Buffer>(kBurnOutBitmapWidth, kBurnOutBitmapHeight)) {}

CCaptureFlow::SPictureDevice CCaptureFlow::GetPictureDevice(CSourceInfo* source, std::int32_t sensorType) {
    SPictureDevice device;
    if (source == nullptr)
        return device;
    if (source->GetKind() == 1) {
        if (m_camera != nullptr)
            device.m_deviceName = m_camera->GetColorDeviceName(sensorType);
        device.m_model = GetCameraFileModelName(sensorType);
        char serial[16];
        const CRawCaptureInfo* capture = source->GetCaptureInfo();
        std::snprintf(serial, sizeof serial, "%.8i", capture != nullptr ? capture->m_backSerial : 0);
        device.m_serial = serial;
    } else {
        // A scan is rendered from the factory profile of the scanner model that made it,
        // named as that scanner names its colour device (the attached scanner of that model
        // tells its own version apart).
        const std::int32_t model = source->GetDeviceModel();
        CScannerSCSI* attached = GetScanDevice();
        const CScanner* scanner = attached != nullptr && attached->GetModel() == model ? attached : nullptr;
        device.m_factoryProfile = GetScannerFamilyName(model, scanner);
        if (!device.m_factoryProfile.empty())
            device.m_deviceName = "Sc" + device.m_factoryProfile;
        device.m_model = GetScannerModelName(model);
        device.m_serial = source->GetDeviceSerial();
    }
    if (device.m_deviceName.size() > 255)
        device.m_deviceName.resize(255);
    if (device.m_model.size() > 49)
        device.m_model.resize(49);
    if (device.m_serial.size() > 49)
        device.m_serial.resize(49);
    return device;
}

void CCaptureFlow::SetSourceInfoCopy(const CSourceInfo* source) {
    m_sourceInfoCopy = source != nullptr ? std::make_unique<CSourceInfo>(*source) : nullptr;
    ForgetLensLink();
}

bool CCaptureFlow::CheckInputProfile(CImageSetting* setting) {
    CImageCorrection* correction = setting != nullptr ? setting->GetImageCorrection() : nullptr;
    if (correction == nullptr)
        return true;
    if (correction->GetInputProfile().GetDisplayName(false) != kFactoryDefaultProfile)
        return true;
    ShowGroupMessage("Confirm", 9);
    return false;
}

bool CCaptureFlow::SwitchToFile(CFileSpec file, std::int32_t index, bool apply, bool& smallFile) {
    smallFile = false;
    auto raw = std::make_unique<CRawImageFile>(file);
    if (!raw->IsRaw())
        return false;
    const bool same = !m_currentFile.GetName().empty() && file == m_currentFile;
    const bool keepPreview = index == -2;
    if (index == -2 || index == -1)
        index = raw->GetCurrentSettingIndex();
    if (same && index == m_flowSettingIndex)
        return false;
    // A render of the preview still running reads the records the switch rewrites: it ends
    // first, whoever asks for the switch (the preview window ends it itself; the browser's
    // reload and the save commands come here directly).
    StopPreviewRender();

    // A camera file that an image browser rewrote (its XMP packet says so) is mended before
    // its stored preview is read, so that the preview shown is the one the file keeps. Without
    // a camera the file is not opened and stays as it is.
    if (!same && m_camera != nullptr && IsAlteredCameraFile(*raw)) {
        CMutexProtector lock(GetFileLock());
        raw->RepairDamagedFile(m_imageData);
    }

    // A new file's stored preview is read first: a file without one changes nothing.
    SStoredPreview preview;
    if (!same && !ReadStoredPreview(*raw, preview))
        throw std::runtime_error(kMissingPreviewText);

    m_lastShotId = -1;
    raw->LoadMetadata();
    *m_iptc = raw->GetIPTCHandler();

    if (m_imageData != nullptr)
        m_imageData->SetCameraPixelCorrectionEnabled(false);
    if (!keepPreview && apply && m_imageData != nullptr) {
        if (CImageSetting* setting = raw->GetSetting(index)) {
            CheckInputProfile(setting);
            CImageDescription* description = m_imageData->GetDescription();
            const std::uint32_t frame = description ? description->m_frame : 0;
            const std::uint8_t framePosition = description ? description->m_framePosition : 0;
            m_imageData->ApplyImageSetting(setting);
            if ((description = m_imageData->GetDescription()) != nullptr) {
                description->m_frame = frame;
                description->m_framePosition = framePosition;
                m_captureMode = static_cast<std::int32_t>(description->m_captureType);
            }
            m_captureToTemporary = false;
            m_flowSettingIndex = index;
        }
    }

    bool result = true;
    if (!same) {
        StopFullImageReader();
        CSourceInfo* source = raw->GetSourceInfo();
        const std::int32_t kind = source != nullptr ? source->GetKind() : 0;
        std::int32_t sensorType = 0;
        if (kind == 1 && source->GetCaptureInfo() != nullptr)
            sensorType = source->GetCaptureInfo()->m_ccdType;
        const SPictureDevice device = GetPictureDevice(source, sensorType);
        std::uint32_t width = 0, height = 0;
        raw->GetImageSize(&width, &height);

        if (kind == 1 && m_camera == nullptr) {
            if (m_imageList != nullptr)
                m_imageList->SelectFile(m_currentFile.GetName().empty() ? nullptr : &m_currentFile);
            return false;
        }
        if (!keepPreview)
            ShowFileInPreview(file);

        m_sensorType = sensorType;
        m_sourceKind = kind == 1 ? kSourceCamera : kSourceScan;
        m_speedFactor = source != nullptr ? source->GetSpeedFactor() : 0.0f;
        m_fixedPreviewWidth = m_fixedPreviewHeight = 0;
        if (m_imageData != nullptr) {
            // The record's resolution and speed factor, 0 without them: nothing stays from the
            // file shown before.
            CScannerTIFF* scanner = m_imageData->EnsureFileSource();
            scanner->SetResolutionOverride(source != nullptr ? std::max<float>(source->GetResolution(), 0.0f) : 0.0f);
            scanner->SetNoiseFactor(m_speedFactor);
            m_imageData->SetSource(CImageData::kSourceFile);
        }
        m_previewWidth = static_cast<std::int32_t>(width);
        m_previewHeight = static_cast<std::int32_t>(height);
        if (kind != 1)
            SetPreviewSourceSize(static_cast<std::int32_t>(height), static_cast<std::int32_t>(width));

        smallFile = raw->IsSmallRawImage();
        if (kind == 1 && !smallFile && AskGroupQuestion("Confirm", 17)) {
            RestoreOriginalFile(file);
            smallFile = true;
        }
        if (kind == 1) {
            if (m_captureMode == 2) {
                m_fullWidth = static_cast<std::int32_t>(width);
                m_fullHeight = static_cast<std::int32_t>(height);
                m_previewWidth = m_fullWidth / 2;
                m_previewHeight = m_fullHeight / 2;
                UpdatePreviewFactor();
            } else {
                SetPreviewSourceSize(static_cast<std::int32_t>(height), static_cast<std::int32_t>(width));
            }
            // The burn-out mask of the picture: the file's stored one at the full size (empty
            // when the file stores none or its mask does not fit).
            if (m_burnOutBitmap->Resize(m_fullWidth, m_fullHeight, true)) {
                raw->ReadBurnoutBuffer(m_burnOutBitmap.get());
                m_burnOutBitmap->RecomputeBounds();
            }
            // The capture record's gain value is the pixel correction's exposure factor.
            const CRawCaptureInfo* capture = source != nullptr ? source->GetCaptureInfo() : nullptr;
            if (m_pixelCorrection != nullptr && capture != nullptr)
                m_pixelCorrection->SetExposure(capture->m_gainScale);
        }

        CColorManager* colors = m_imageData != nullptr ? m_imageData->GetColorManager() : nullptr;
        if (colors != nullptr) {
            // A camera file's device name is the colour device (profile) name of its sensor
            // type, the back's factory profile; the device itself is named as the live back
            // names it ("Cc", the model and the serial). A scan's device and factory profile
            // are its scanner model's.
            std::string factoryProfile = device.m_factoryProfile;
            std::string deviceId = device.m_deviceName;
            if (kind == 1) {
                factoryProfile = device.m_deviceName;
                deviceId = m_camera->GetModeText(0, device.m_model, device.m_serial);
            }
            const int status = colors->SetColorDeviceFromPicture(factoryProfile, deviceId.c_str());
            if (status != 0)
                std::fprintf(stderr, "SetColorDeviceFromPicture returned %ld; factoryProfile=%s in SwitchToFile\n",
                             static_cast<long>(status), factoryProfile.c_str());
        } else {
            std::fprintf(stderr, "ColorManager NULL in SwitchToFile\n");
        }

        // The stored preview into the image data's preview buffer.
        std::uint16_t* target = m_imageData != nullptr ? m_imageData->GetPreviewPixels(true) : nullptr;
        const std::size_t values = preview.pixels.size();
        if (target == nullptr) {
            std::fprintf(stderr, "pPreviewBuffer NULL in SwitchToFile\n");
        } else if (m_imageData->GetPreviewBuffer() != nullptr &&
                   values <= static_cast<std::size_t>(m_imageData->GetPreviewBuffer()->GetCapacity()) * 3) {
            std::copy(preview.pixels.begin(), preview.pixels.end(), target);
            m_imageData->SetRawPreview(kind == 1);
            // The picture is now the file's stored preview, which this flow did not develop
            // with the camera's gains.
            m_imageData->SetGainsApplied(false);
            m_imageData->SetPreviewUndeveloped(preview.marked);
            m_imageData->SetPreviewPixelCount(preview.width * preview.height);
            // A camera file's stored preview is measured at its own size; a scan's preview
            // data are the file source's.
            m_imageData->SetCapturePreviewSize(kind == 1 ? preview.width : 0, kind == 1 ? preview.height : 0, file);
        }
        // A camera file's preview is also kept corrected for its lens; a scan's never is.
        if (m_imageData != nullptr) {
            if (kind == 1 && HasSelectedLens(*raw)) {
                if (m_imageData->GetAlternatePixels() == nullptr)
                    std::fprintf(stderr, "pDistCorrectedPreviewBuffer NULL in SwitchToFile\n");
                else if (preview.pixels.empty())
                    std::fprintf(stderr, "nBytes=%d in SwitchToFile\n", 0);
            }
            LensCorrectPreview(kind == 1 ? raw.get() : nullptr, preview.pixels.data(),
                               static_cast<std::int32_t>(preview.width), static_cast<std::int32_t>(preview.height), 0);
        }
        // Only a camera file's preview goes through the camera's pixel correction; a scan's
        // pixels are final and would be rebalanced and shifted by it.
        if (kind == 1 && m_imageData != nullptr && m_imageData->GetCameraPixelCorrection() != nullptr)
            m_imageData->SetCameraPixelCorrectionEnabled(true);
        // The camera file's neutral goes to the pixel correction.
        if (kind == 1 && m_pixelCorrection != nullptr) {
            float gains[3] = {1.0f, 1.0f, 1.0f};
            raw->GetWhiteBalanceGains(gains);
            if (gains[0] > 0.0f && gains[1] > 0.0f && gains[2] > 0.0f)
                m_pixelCorrection->SetGains(gains[0], gains[1], gains[2]);
        }
        m_previewDecoded = true;
        m_fixedPreviewWidth = static_cast<std::int32_t>(preview.width);
        m_fixedPreviewHeight = static_cast<std::int32_t>(preview.height);
        m_previewFactor = static_cast<std::int16_t>(
            std::lround(static_cast<double>(m_previewWidth) / static_cast<double>(preview.width)));
        // A scan is read whole in the background when the buffer holds a quarter of it.
        const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
        if (kind != 1 && !smallFile && GetRGB16BufferCapacity() > 0 && GetRGB16BufferCapacity() * 4 >= pixels)
            StartFullImageRead(file);

        CScannerTIFF* scanner = m_imageData != nullptr ? m_imageData->EnsureFileSource() : nullptr;
        std::unique_ptr<CSourceInfo> sourceCopy = source != nullptr ? std::make_unique<CSourceInfo>(*source) : nullptr;
        source = nullptr;
        raw.reset(); // the scanner opens the file itself
        if (scanner == nullptr || scanner->SetFile(file)) {
            m_currentPictureFinal = !smallFile;
            if (smallFile && scanner != nullptr)
                scanner->SetFileScale(static_cast<float>(m_previewFactor * (m_captureMode == 2 ? 2 : 1)));
            if (m_imageData != nullptr && m_imageData->GetDescription() != nullptr)
                m_captureMode = static_cast<std::int32_t>(m_imageData->GetDescription()->m_captureType);
            m_captureToTemporary = false;
            m_currentFile = file;
            if (m_imageList != nullptr)
                m_imageList->SelectFile(&m_currentFile);
            ClearAutoColorTemperature();
            m_sourceInfoCopy = std::move(sourceCopy);
            ForgetLensLink();
            m_sourceFile = file;
            m_newShot = false;
            if (scanner != nullptr)
                scanner->CloseFile();
        } else {
            m_currentPictureFinal = false;
            result = false;
        }
        if (smallFile)
            if (CActiveCapture* waiting = FindWaitingCapture(file))
                StartDevelopingCapture(waiting);
        m_smallFile = smallFile;
    }
    if (result)
        OnIdle();
    return result;
}

int CCaptureFlow::OpenFile(CFileSpec file, std::int32_t index, bool apply) {
    const bool same = !m_currentFile.GetName().empty() && file == m_currentFile;
    bool smallFile = false;
    if (SwitchToFile(file, index, apply, smallFile)) {
        NotifyOwner(same ? 3 : 2);
        return 0;
    }
    ShowGroupMessage("MiscErrors", 1);
    return -1;
}

void CCaptureFlow::ReloadCurrentFile(bool reload, bool notify) {
    if (reload) {
        const CFileSpec previous = m_currentFile;
        m_currentFile.SetName("");
        bool smallFile = false;
        SwitchToFile(previous, -2, true, smallFile);
    }
    if (notify)
        NotifyOwner(5);
}

void CCaptureFlow::ClearCurrentFile() {
    m_currentFile.SetName("");
    if (m_imageList != nullptr)
        m_imageList->SelectFile(nullptr);
    m_sourceKind = kSourceNone;
    m_fixedPreviewWidth = m_fixedPreviewHeight = 0;
    m_sourceInfoCopy.reset();
    ForgetLensLink();
}

void CCaptureFlow::OnImageRemoved(CFileSpec file) {
    if (!m_currentFile.GetName().empty() && file == m_currentFile)
        NotifyOwner(4);
}

bool CCaptureFlow::FileRemoved(const CFileSpec* removed) {
    CThumbnailHandler* list = m_thumbnailHandler;
    std::vector<CFileSpec> files;
    if (removed != nullptr) {
        if (!removed->GetName().empty())
            files.push_back(*removed);
    } else if (list != nullptr && list->BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr) > 0) {
        // The browser's selection, as the list's work list.
        for (CRawImageFile* record : list->GetWorkItems())
            if (record != nullptr && !record->GetFileSpec().GetName().empty())
                files.push_back(record->GetFileSpec());
    }
    if (files.empty())
        return false;
    // Each file leaves the disk first (the owner hears of the current one).
    bool open = false;
    for (const CFileSpec& file : files) {
        open = open || IsOpenFile(file);
        if (list != nullptr) {
            list->DeleteImageFile(file);
        } else {
            std::error_code error;
            std::filesystem::remove(file.GetFullPath(), error);
        }
        OnImageRemoved(file);
    }
    // The flow then forgets them: the file, or the work list file by file.
    open = (removed != nullptr ? ForgetFile(*removed) : ProcessWorkList()) || open;
    // The thumbnail list the flow was given keeps none of them, whatever image list the flow
    // reports to.
    if (list != nullptr)
        for (const CFileSpec& file : files)
            if (list->FindImage(file, true) != nullptr)
                list->RemoveImage(file);
    return open;
}

int CCaptureFlow::RestoreOriginalFile(const CFileSpec& file) {
    if (!m_currentFile.GetName().empty() && file == m_currentFile)
        StopFullImageReader();
    CXMutex* lock = GetFileLock();
    if (lock == nullptr || !lock->Lock(true))
        return 0;
    {
        CRawImageFile raw(file);
        raw.RestoreFirstDirectory();
    }
    lock->Unlock();
    return 0;
}

void CCaptureFlow::LoadCurrentFileIPTC() {
    if (m_currentFile.GetName().empty())
        return;
    CRawImageFile raw(m_currentFile);
    raw.ReadIPTC();
    *m_iptc = raw.GetIPTCHandler();
}

void CCaptureFlow::WriteIPTCToDirectory(CImageFileDirectory* directory) {
    if (directory != nullptr && !m_iptc->GetDatasets().empty())
        m_iptc->WriteToDirectory(directory);
}
