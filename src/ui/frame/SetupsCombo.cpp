#include "ui/frame/SetupsCombo.h"

#include <memory>
#include <string>

#include <QApplication>
#include <QCursor>

#include "camera/capture/CaptureFlow.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "settings/MessageFactory.h"
#include "settings/SetupHandler.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"

namespace {

std::unique_ptr<CSetupHandler>& GlobalSetupHandler() {
    static std::unique_ptr<CSetupHandler> handler;
    return handler;
}

// Catalogue section and message of the "Customize..." entry.
constexpr std::int16_t kCustomizeSection = 9;
constexpr int kCustomizeMessage = 1;

} // namespace

CSetupHandler* GetSetupHandler() { return GlobalSetupHandler().get(); }

void SetSetupHandler(CSetupHandler* handler) { GlobalSetupHandler().reset(handler); }

void CreateSetupHandler(CCaptureFlow* captureFlow) {
    SetSetupHandler(nullptr);
    auto* handler = new CSetupHandler(captureFlow);
    SetSetupHandler(handler);
    handler->LoadList();
}

void SetSetupEntryValue(CThemeComboBox* combo, int position, std::int32_t id) {
    combo->SetItemId(position, id, kComboByPosition);
    combo->setItemData(position, id);
}

int FillSetupsCombo(CThemeComboBox* combo, bool reset, bool switchFamily, bool addCustomize,
                    IPreviewWindowLink* preview, CSetupHandler* handler) {
    if (!handler)
        handler = GetSetupHandler();
    if (!combo || !preview || !handler)
        return 0;
    if (switchFamily) {
        const std::uint8_t family =
            preview->IsCameraMode() ? CSetupHandlerPart::kCameraFamily : CSetupHandlerPart::kScannerFamily;
        if (family != handler->GetSetupFamily()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            handler->SelectSetupFamily(family);
            handler->LoadList();
            QApplication::restoreOverrideCursor();
        }
    }
    if (reset) {
        ResetComboBox(combo);
        if (addCustomize) {
            const std::u16string text =
                LocalizeMessage(kCustomizeSection, kCustomizeMessage, LoadResourceText("Customize...", 41962));
            SetSetupEntryValue(combo, combo->AddItem(QString::fromStdU16String(text)), kNoSetupId);
            SetSetupEntryValue(combo, combo->AddItem(kComboSeparatorMarker), kCustomizeSeparatorId);
        }
    }
    const int lines = handler->CountMenuItems(true, -1);
    for (int line = 1; line <= lines; ++line) {
        std::int32_t id = 0;
        std::string name;
        bool userDefined = false;
        if (!handler->GetMenuItem(line, id, name, userDefined, true, -1) || name.empty())
            continue;
        const int position = combo->AddItem(QString::fromStdString(name));
        if (position < 0)
            continue;
        if (id == kSetupTitleLineId)
            combo->DisableItem(position);
        SetSetupEntryValue(combo, position, id);
    }
    return combo->count();
}

bool IsStoredFileSetting(std::int32_t id) {
    return id != kNoSetupId && GetSetupHandler() && id - CSetupHandler::kFirstCaptureSettingId >= 0;
}

bool IsUserDefinedSetup(std::int32_t id) {
    CSetupHandler* handler = GetSetupHandler();
    return id != kNoSetupId && handler && handler->IsUserDefined(id);
}
