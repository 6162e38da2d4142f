// The thumbnail's information card and the edit fields' tips: the card's exact markup for a
// scan with a missing input profile and the default RGB placeholder, the device line's
// cases, the keep-shown rule of Alt, and the edit field whose text just fills it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QLineEdit>

#include "BrowserTestSupport.h"
#include "color/ProfileFiles.h"
#include "core/DiagnosticTexts.h"
#include "platform/StringConversions.h"
#include "devices/BackModelName.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "scanner/ScannerModels.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/browser/IconToolTip.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/kit/DialogHelpers.h"

namespace fs = std::filesystem;

namespace icon_tool_tip_test {

CFileSpec Spec(const std::string& path, const std::string& name) {
    CFileSpec spec;
    spec.SetPath(path);
    spec.SetName(name);
    return spec;
}

struct CCardRig {
    fs::path profiles;
    CPreferencesPC preferences;
    CCardRig() {
        profiles = fs::temp_directory_path() / ("vantrel-card-icc-" + std::to_string(::getpid()));
        fs::create_directories(profiles);
        std::ofstream(profiles / "sRGB.icc") << "profile";
        SetSystemProfileFolders({profiles.string()});
        preferences.SetDefaultOutProfile(1, Spec(profiles.string() + "/", "sRGB.icc"));
        // No CMYK or grey profile is set up.
        preferences.SetDefaultOutProfile(2, CFileSpec());
        preferences.SetDefaultOutProfile(3, CFileSpec());
        SetAppPreferences(&preferences);
    }
    ~CCardRig() {
        SetAppPreferences(nullptr);
        SetSystemProfileFolders({});
        fs::remove_all(profiles);
    }
    // "scan01": a scanner's source record (kind 0, model 11, "Vantrel"), 4000 x 3000, the
    // input profile "Missing.icc" and the RGB placeholder.
    std::unique_ptr<CRawImageFile> Scan() {
        auto file = std::make_unique<CRawImageFile>(Spec("/scans/", "scan01.ruv"));
        file->SetWidth(4000);
        file->SetHeight(3000);
        CSourceInfo source;
        source.SetKind(0);
        source.SetDeviceModel(11);
        source.SetSoftware("Vantrel");
        source.SetTime(CDateTime(2026, 3, 14, 9, 26, 53));
        file->SetSourceInfo(&source);
        auto* correction = new CImageCorrection();
        correction->SetInputProfile(Spec("/elsewhere/", "Missing.icc"));
        correction->SetRGBProfile(Spec("", ".dfR:"));
        file->AddSetting(new CImageSetting(correction, new CImageDescription()));
        return file;
    }
};

TEST(IconToolTip, TheCardOfAScanNamesItsFactsAndMarksTheMissingProfile) {
    CCardRig rig;
    std::unique_ptr<CRawImageFile> scan = rig.Scan();
    SIconCard card;
    ASSERT_TRUE(CollectIconCard(scan.get(), card, false));
    // Seven pixels a character: the longest line decides E.
    auto width = [](const std::string& t) { return static_cast<int>(t.size()) * 7; };
    const std::string date = WideToUtf8String(FormatDateTime(scan->GetSourceInfo()->GetTime()));
    const std::string device = GetScannerModelName(11);
    ASSERT_FALSE(device.empty());
    int e = 100;
    for (const std::string& t : {std::string("scan01"), "Created:" + date, std::string("Software:Vantrel"),
                                 "Device:" + device, std::string("Input:Missing.icc"), std::string("RGB:sRGB.icc")})
        e = std::max(e, width(t));
    const std::string expected = "<b>scan01</b><br><hr=" + std::to_string(e) + "><br>Created:<t>" + date +
                                 "<br>Software:<t>Vantrel<br>Device:<t><t>" + device +
                                 "<br>Size:<t><t>4000 x 3000<t><br><br><b>ICC Profiles:</b><br>Input:<t><i><ct="
                                 "0x0000FF>Missing.icc</i><ct=0x000000><br>RGB:<t>sRGB.icc<br>CMYK:<t>--<br>Gray:<t>--";
    EXPECT_EQ(BuildIconCardText(card, width), expected);
    EXPECT_GE(e, 100);
    // Narrow texts still make the card 100 wide.
    EXPECT_NE(BuildIconCardText(card, [](const std::string&) { return 3; }).find("<hr=100>"), std::string::npos);
}

TEST(IconToolTip, TheDeviceLineFollowsTheRecordsTheImageCarries) {
    auto capture = [](int kind, int code, int body) {
        auto* info = new CRawCaptureInfo();
        info->m_modelCode = static_cast<std::uint8_t>(kind);
        info->m_backModelNumber = static_cast<std::int16_t>(code);
        info->m_bodyCode = static_cast<std::uint8_t>(body);
        return info;
    };
    struct Case {
        bool source;
        int sourceKind;
        CRawCaptureInfo* info;
        int width, height;
        bool camera;
        std::string expected;
    } cases[] = {
        {false, 0, nullptr, 3000, 3000, true, "Gantrel 40"},
        {false, 0, nullptr, 4000, 3000, true, "Gantrel 30"},
        {true, 0, nullptr, 4000, 3000, true, GetScannerModelName(11)},
        {true, 1, capture(4, 0, 0), 4000, 3000, true, "Calvex 12"},
        {true, 1, capture(6, 0, 0), 4000, 3000, false, "Calvex 16C"},
        {true, 1, capture(1, 0, 0), 4000, 3000, true, "Calvex - Unknown cameraback"},
        // The back model code names the back while the capture flow has a camera; without one
        // the back kind does, and a code with neither leaves the scanner model.
        {true, 1, capture(4, 11, 0), 4000, 3000, true, GetBackModelName(11, 0)},
        {true, 1, capture(4, 11, 0), 4000, 3000, false, "Calvex 12"},
        {true, 1, capture(1, 11, 0), 4000, 3000, false, GetScannerModelName(11)},
    };
    for (Case& c : cases) {
        CSourceInfo source;
        source.SetKind(c.sourceKind);
        source.SetDeviceModel(11);
        if (c.info)
            source.SetCaptureInfo(c.info);
        EXPECT_EQ(DescribeCardDevice(c.source ? &source : nullptr, c.source ? source.GetCaptureInfo() : nullptr,
                                     c.width, c.height, c.camera),
                  c.expected)
            << c.expected;
    }
}

TEST(IconToolTip, AltKeepsTheCardAndItsReleaseEndsIt) {
    struct Case {
        unsigned message;
        bool alt;
        bool keep;
    } cases[] = {{260, true, true}, {260, false, false}, {261, false, true},
                 {261, true, false}, {256, true, false}, {0x0201, true, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CPPIconViewerToolTip::KeepShown(c.message, c.alt), c.keep) << c.message << " alt " << c.alt;
}

std::unique_ptr<CIconWindow> MakeWindow() {
    CBrowserToolWindowFactory factory(nullptr);
    CToolWindow* made = factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eIconViewer), nullptr, nullptr, nullptr);
    return std::unique_ptr<CIconWindow>(dynamic_cast<CIconWindow*>(made));
}

TEST(IconToolTip, AnEditFieldShowsItsTextOnlyWhenItDoesNotFit) {
    std::unique_ptr<CIconWindow> window = MakeWindow();
    ASSERT_TRUE(window && window->CreateWindow());
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(window.get(), 1012));
    ASSERT_NE(edit, nullptr);
    const QString text = QStringLiteral("A rather long image name");
    edit->setText(text);
    const QFontMetrics metrics(edit->font());
    const int textWidth = GetTextWidth(text, &metrics);
    for (int extra : {0, 1}) {
        // The field's client width equals the text width, then is one pixel wider.
        const int frame = edit->width() - edit->contentsRect().width();
        edit->resize(textWidth + frame + extra, edit->height());
        ASSERT_EQ(edit->contentsRect().width(), textWidth + extra);
        CPPToolTipInfo info;
        info.m_hWnd = edit;
        info.m_rectBounds = edit->rect();
        info.m_sTooltip = QStringLiteral("This text will be changing dynamically");
        QPoint point(500, 500);
        CPPToolTipDisplay display;
        display.hdr.m_nCode = kPPToolTipDisplayCode;
        display.pt = &point;
        display.ti = &info;
        window->OnToolTipDisplay(&display);
        if (extra == 0) {
            EXPECT_EQ(info.m_sTooltip, text);
            EXPECT_EQ(point, edit->mapToGlobal(QPoint(0, 0))) << "the tip covers the field";
        } else {
            EXPECT_TRUE(info.m_sTooltip.isEmpty());
        }
    }
}

TEST(IconToolTip, HoldingAltOverAThumbnailShowsItsCard) {
    CCardRig rig;
    CScriptedKeys keys;
    std::unique_ptr<CIconWindow> window = MakeWindow();
    ASSERT_TRUE(window && window->CreateWindow());
    window->resize(700, 500);
    window->GetDesktopList()->AddImage(rig.Scan().release());
    window->GetViewer()->SettleLayout();
    ASSERT_EQ(window->GetViewer()->GetThumbnailHandler()->GetImageCount(), 1);
    const CRect cell = window->GetViewer()->GetCellRect(0);
    QWidget* viewport = window->GetViewer()->viewport();
    const QPoint global = viewport->mapToGlobal(QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
    EXPECT_TRUE(window->GetIconToolTip().ShowTipAt(viewport, global).isEmpty()) << "no card without Alt";
    keys.m_held[eHeldKeyAlt] = true;
    const QString shown = window->GetIconToolTip().ShowTipAt(viewport, global);
    EXPECT_TRUE(shown.contains(QStringLiteral("scan01"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Missing.icc")));
    const QPoint empty = viewport->mapToGlobal(QPoint(cell.right + 200, cell.bottom + 200));
    EXPECT_TRUE(window->GetIconToolTip().ShowTipAt(viewport, empty).isEmpty()) << "no card off the icons";
    window->GetIconToolTip().HideTooltip();
}

} // namespace icon_tool_tip_test
