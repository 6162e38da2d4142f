// The thumbnail's information card.
#include "ui/browser/IconToolTip.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QString>

#include "color/ProfileFiles.h"
#include "core/DiagnosticTexts.h"
#include "core/KeyStateSource.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "devices/BackModelName.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "scanner/ScannerModels.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageSetting.h"
#include "settings/PreferencesPC.h"
#include "tables/CoreRecordKeys.h"

namespace {

std::string CardText(const char* english, unsigned id) {
    return WideToUtf8String(LoadResourceText(english, id));
}

std::string CardOrDashes(const std::string& text) {
    return text.empty() ? std::string("--") : text;
}

bool CardSameNoCase(const std::string& a, const char* b) {
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

bool CardProfileInstalled(const std::string& name) {
    if (name.empty())
        return true;
    for (const char* extension : {"", ".icm", ".icc"}) {
        const std::string file = name + extension;
        std::string safe;
        if (MakeProfileFileName(file, safe) && !FindProfileFile(safe).empty())
            return true;
    }
    return false;
}

SIconCard::SProfile CardProfile(CFileSpec spec, int defaultKind, const char* placeholder) {
    // The placeholder may sit in the file name or in the folder path.
    if (placeholder && (CardSameNoCase(spec.GetFullPath(), placeholder) || CardSameNoCase(spec.GetName(), placeholder) ||
                        CardSameNoCase(spec.GetPath(), placeholder)))
        if (CPreferencesPC* preferences = GetAppPreferences())
            spec = preferences->GetDefaultOutProfile(defaultKind);
    SIconCard::SProfile profile;
    profile.name = spec.GetName();
    profile.installed = spec.GetFullPath().empty() || CardProfileInstalled(spec.GetName());
    return profile;
}

} // namespace

CPPIconViewerToolTip::~CPPIconViewerToolTip() = default;

bool CPPIconViewerToolTip::KeepShown(unsigned message, bool altHeld) {
    return (message == kIconTipSysKeyDown && altHeld) || (message == kIconTipSysKeyUp && !altHeld);
}

bool CPPIconViewerToolTip::IsKeepShown(QObject* watched, QEvent* event) {
    (void)watched;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool system = key->key() == Qt::Key_Alt || (key->modifiers() & Qt::AltModifier) != 0;
    if (!system)
        return false;
    const bool altHeld = event->type() == QEvent::KeyPress ? (key->modifiers() & Qt::AltModifier) != 0 ||
                                                                 key->key() == Qt::Key_Alt
                                                           : IsKeyHeld(eHeldKeyAlt);
    return KeepShown(event->type() == QEvent::KeyPress ? kIconTipSysKeyDown : kIconTipSysKeyUp, altHeld);
}

std::string DescribeCardDevice(const CSourceInfo* source, const CRawCaptureInfo* capture, int width, int height,
                               bool flowHasCamera) {
    // 1.
    if (source && source->GetKind() == 0)
        return GetScannerModelName(source->GetDeviceModel());
    // 2. No back record is kept on an image here: the frame's shape tells the adapter.
    std::string device = width == height ? "Gantrel 40" : "Gantrel 30";
    if (!source || !capture)
        return device;
    // 3.
    device = GetScannerModelName(source->GetDeviceModel());
    // 4.
    const int code = capture->m_backModelNumber;
    if (code != 0 && flowHasCamera)
        device = GetBackModelName(code, 0);
    else if (capture->m_modelCode == 4)
        device = "Calvex 12";
    else if (capture->m_modelCode == 6)
        device = "Calvex 16C";
    else if (code == 0)
        device = "Calvex " + CardText("- Unknown cameraback", 41871);
    // 5.
    const int body = capture->m_bodyCode;
    if (body > 0) {
        const std::string name = GetCameraBodyName(body);
        if (!name.empty() && name != "Unknown")
            device += " - " + name;
    }
    return device;
}

std::string BuildIconCardText(const SIconCard& card, const std::function<int(const std::string&)>& textWidth) {
    const std::string created = CardText("Created:", 43016);
    const std::string software = CardText("Software:", 44178);
    const std::string device = CardText("Device:", 43017);
    const std::string size = CardText("Size:", 43018);
    const std::string sizeText = std::to_string(card.width) + " x " + std::to_string(card.height);
    const std::string date = CardOrDashes(card.date);
    const std::string soft = CardOrDashes(card.software);
    const std::string dev = CardOrDashes(card.device);
    const std::string input = CardOrDashes(card.input.name), rgb = CardOrDashes(card.rgb.name),
                      cmyk = CardOrDashes(card.cmyk.name), gray = CardOrDashes(card.gray.name);
    // 9.
    int width = 100;
    for (const std::string& text :
         {card.name, created + date, software + soft, device + dev, CardText("Profiles:", 44163),
          CardText("Input:", 44166) + input, CardText("RGB:", 44164) + rgb, CardText("CMYK:", 44165) + cmyk,
          CardText("Gray:", 44167) + gray, size + sizeText})
        width = std::max(width, textWidth ? textWidth(text) : 0);
    // 10.
    auto profileLine = [](const std::string& label, const std::string& name, bool installed) {
        const std::string shown = installed ? name : "<i><ct=0x0000FF>" + name + "</i><ct=0x000000>";
        return label + ":" + "<t>" + shown;
    };
    std::string text = "<b>" + card.name + "</b><br>";
    text += "<hr=" + std::to_string(width) + "><br>";
    text += created + "<t>" + date + "<br>";
    text += software + "<t>" + soft + "<br>";
    text += device + "<t><t>" + dev + "<br>";
    text += size + "<t><t>" + sizeText + "<t><br><br>";
    text += "<b>" + CardText("ICC Profiles", 44163) + ":</b><br>";
    text += profileLine(CardText("Input", 44166), input, card.input.installed) + "<br>";
    text += profileLine(CardText("RGB", 44164), rgb, card.rgb.installed) + "<br>";
    text += profileLine(CardText("CMYK", 44165), cmyk, card.cmyk.installed) + "<br>";
    text += profileLine(CardText("Gray", 44167), gray, card.gray.installed);
    return text;
}

bool CollectIconCard(CRawImageFile* record, SIconCard& card, bool flowHasCamera) {
    if (!record)
        return false;
    card = SIconCard();
    // 2.
    const std::int32_t index = record->GetCurrentSettingIndex();
    CImageSetting* setting = record->GetSetting(index < 0 ? 0 : index);
    if (CImageCorrection* correction = setting ? setting->GetImageCorrection() : nullptr) {
        card.input = CardProfile(correction->GetInputProfile(), 0, nullptr);
        card.rgb = CardProfile(correction->GetRGBProfile(), 1, kDefaultRGBProfileName);
        card.cmyk = CardProfile(correction->GetCMYKProfile(), 2, kDefaultCMYKProfileName);
        card.gray = CardProfile(correction->GetGrayProfile(), 3, kDefaultGrayProfileName);
    }
    // 3.
    std::string name = record->GetFileSpec().GetName();
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    card.name = name;
    // 4.
    CDateTime date = record->GetCreationTime();
    CSourceInfo* source = record->GetSourceInfo();
    if (!source && record->ReadSourceInfo())
        source = record->GetSourceInfo();
    if (source && source->GetTime().GetYear() != 0)
        date = source->GetTime();
    card.date = date.GetYear() != 0 ? WideToUtf8String(FormatDateTime(date)) : std::string();
    // 5.
    card.software = source ? source->GetSoftware() : std::string();
    // 7.
    std::uint32_t width = 0, height = 0;
    record->GetImageSize(&width, &height);
    card.width = static_cast<int>(width);
    card.height = static_cast<int>(height);
    // 6.
    card.device = DescribeCardDevice(source, source ? source->GetCaptureInfo() : nullptr, card.width, card.height,
                                     flowHasCamera);
    return true;
}
