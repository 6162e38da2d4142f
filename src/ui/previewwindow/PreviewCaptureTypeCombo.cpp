// The two faces of combo 1004: for a camera the capture type of the next shot (live video,
// then capture types 0 to 2), for a scanner the frame format from the frame manager's menu,
// optionally behind "Customize..." and a separator. The refill keeps or restores the
// selection; other frame combos of the program are filled by the same operation.
#include <QComboBox>

#include "core/ResourceText.h"
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/kit/ResourceImages.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewComboLines.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// Capture types of the entries 0 to 3 and the texts of the entries.
constexpr int kEntryCaptureTypes[] = {3, 0, 1, 2};
constexpr unsigned kFirstCaptureTypeText = 41474;
const char* const kCaptureTypeEnglish[] = {"Live video", "Single shot", "Four shot", "Sixteen shot"};
constexpr int kLiveVideoIcon = 489;
constexpr int kFrameStuffSection = 9;
constexpr unsigned kCustomizeText = 41962;
// A remembered text no entry can have.
const QString kNoKeptText = QStringLiteral("\x01<none>\x01");

void AddComboLine(QComboBox* combo, const QString& text, int value, int icon = -1) {
    if (auto* themed = dynamic_cast<CThemeComboBox*>(combo)) {
        const int line = themed->AddItem(text, icon);
        if (line >= 0)
            themed->setItemData(line, value);
        return;
    }
    combo->addItem(text, value);
}

void EmptyCombo(QComboBox* combo) {
    if (auto* themed = dynamic_cast<CThemeComboBox*>(combo))
        themed->ResetContent();
    else
        combo->clear();
}

} // namespace

int CPreviewWindow::FillCaptureTypeCombo(QComboBox* combo, bool withCustomize) {
    if (!combo)
        return 0;
    const bool own = combo == GetControl(kFrameFormatCombo);
    const bool camera = IsCameraMode();
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    // 1.
    int remembered = combo->currentIndex();
    QString kept = kNoKeptText;
    if (!camera && remembered >= 0 && (remembered > 1 || !withCustomize))
        kept = combo->itemText(remembered);
    // 2. and 3.
    const QSignalBlocker quiet(combo);
    EmptyCombo(combo);
    if (own)
        if (auto* frameCombo = dynamic_cast<CFrameComboBox*>(combo)) {
            frameCombo->SetFirstEntryMode(camera);
            frameCombo->update();
        }
    if (camera) {
        // 4.
        const bool connected = GetCurrentCamera() && m_pDeviceManager && IsDeviceUsable(GetCurrentDevice(), false);
        for (int entry = 0; entry < 4; ++entry) {
            QString text = QString::fromStdU16String(
                LoadResourceText(kCaptureTypeEnglish[entry], kFirstCaptureTypeText + static_cast<unsigned>(entry)));
            if (connected && !CameraSupportsCaptureType(kEntryCaptureTypes[entry]))
                text.prepend(kDisabledItemMarker);
            AddComboLine(combo, text, kEntryCaptureTypes[entry], entry == 0 ? kLiveVideoIcon : -1);
        }
    } else if (CScanner* scanner = data ? data->GetCurrentSource() : nullptr) {
        // 5.
        // A SCSI scanner that is not online keeps the menu list it had.
        CFrameManager* frames = GetFrameManager();
        auto* scsi = dynamic_cast<CScannerSCSI*>(scanner);
        if (frames && (!scsi || scsi->IsConnected())) {
            if (frames->GetScanner() != scanner) {
                frames->SetScanner(scanner);
                frames->MarkMenuStale();
            }
            frames->BuildFrameMenu();
        }
        if (withCustomize) {
            AddComboLine(combo,
                         QString::fromStdU16String(LocalizeMessage(
                             kFrameStuffSection, 1, LoadResourceText("Customize...", kCustomizeText))),
                         -1);
            AddComboLine(combo, kComboSeparatorMarker, -2);
        }
        for (int index = 0; frames; ++index) {
            const std::int32_t id = frames->GetMenuEntry(index);
            if (id == CFrameManager::kMenuEnd)
                break;
            if (id == CFrameManager::kMenuSeparator) {
                AddComboLine(combo, kComboSeparatorMarker, id);
                continue;
            }
            const std::string name = frames->GetFrameName(id);
            if (!name.empty())
                AddComboLine(combo, QString::fromStdString(name), id);
        }
    }
    const int count = combo->count();
    const auto selectCaptureType = [&] {
        FixUnsupportedCaptureType();
        const int type = description ? static_cast<int>(description->m_captureType) : 0;
        const int line = type == 0 ? (m_bLiveVideoSelected ? 0 : 1) : type == 1 ? 2 : type == 2 ? 3 : 1;
        if (type != 0)
            m_bLiveVideoSelected = false;
        combo->setCurrentIndex(line);
    };
    bool done = false;
    // The first camera list of a run shows the capture type the user left at the last exit:
    // the description keeps the type, the user ini whether it was live video (read when the
    // window was made; a live-video request that came first holds).
    if (own && camera && !m_bCaptureTypeRestored && count > 0) {
        m_bCaptureTypeRestored = true;
        m_bLiveVideoSelected = m_bLiveVideoSelected || m_bStoredLiveVideo;
        selectCaptureType();
        done = true;
    }
    // 6.
    if (!done && remembered == -1) {
        if (count == 0)
            done = true;
        else
            remembered = camera ? 0 : (count < 3 ? 0 : 2);
    }
    // 7.
    if (!done && !camera && kept != kNoKeptText) {
        for (int line = 1; line < count; ++line)
            if (combo->itemText(line) == kept) {
                combo->setCurrentIndex(line);
                done = true;
                break;
            }
    }
    // 8.
    if (!done && count > 0) {
        if (remembered < count) {
            if (own && IsComboLineSelectable(combo, remembered))
                combo->setCurrentIndex(remembered);
            else if (camera)
                selectCaptureType();
            else
                combo->setCurrentIndex(remembered != 0 || count < 3 ? remembered : 2);
        } else if (camera) {
            selectCaptureType();
        } else {
            combo->setCurrentIndex(!own || count < 3 ? 0 : 2);
        }
    }
    // 9.
    if (own) {
        const bool refilling = m_bFrameComboRefilling;
        m_bFrameComboRefilling = true;
        OnFrameSelChange();
        m_bFrameComboRefilling = refilling;
    }
    return combo->count();
}

void CPreviewWindow::FixUnsupportedCaptureType() {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!IsCameraMode() || !description)
        return;
    IPreviewCameraStatus* status = GetCameraStatus();
    const int backType = status ? status->GetBackType() : -1;
    const std::uint32_t type = description->m_captureType;
    if ((backType != 3 && backType != 5) || (type != 1 && type != 2))
        return;
    if (!status || !status->SupportsCaptureType(static_cast<int>(type))) {
        m_bLiveVideoSelected = true;
        description->m_captureType = 0;
    }
}

bool CPreviewWindow::IsCaptureTypeComboCurrent() {
    auto* combo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo));
    CDevice* device = GetCurrentDevice();
    IPreviewCameraStatus* status = GetCameraStatus();
    if (!combo || !m_pDeviceManager || combo->count() == 0 || !IsCameraMode() || !IsDeviceUsable(device, false) ||
        !device->GetCamera() || !status)
        return true;
    for (int entry = 0; entry < 4 && entry < combo->count(); ++entry)
        if (status->SupportsCaptureType(kEntryCaptureTypes[entry]) != IsComboLineSelectable(combo, entry))
            return false;
    return true;
}
