// The colour-management page: the warning for the chosen profiles and mode, the soft-proof
// box, stored profile names resolved in a colour folder, and names from outside made safe.
#include <gtest/gtest.h>

#include <filesystem>

#include <lcms2.h>

#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/tools/SetupPageICM.h"
#include "ui/tools/tests/ToolsTestSupport.h"

namespace setup_page_icm_test {

using namespace tools_test;

class SetupPageICMTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / "vantrel-tools-icm";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        SetSystemProfileFolders({m_folder.string()});
        m_context.preview = &m_preview;
        m_context.colorManager = &m_manager;
        m_manager.m_deviceName = "Scanner.icc";
    }
    void TearDown() override {
        SetSystemProfileFolders({});
        fs::remove_all(m_folder);
    }
    void SetProfile(bool (CImageCorrection::*setter)(const CFileSpec&), const char* name) {
        CFileSpec spec;
        spec.SetName(name);
        (m_correction.*setter)(spec);
    }
    std::unique_ptr<CSetupPageICM> MakePage() {
        auto page = std::make_unique<CSetupPageICM>(&m_scratch, m_context);
        page->RefreshDeviceProfileName();
        page->SetFromRecord(&m_correction, &m_description);
        page->OnInitDialog();
        return page;
    }

    fs::path m_folder;
    CFakePreview m_preview;
    CFakeColorManager m_manager;
    CSetupSheetContext m_context;
    CSetupPageScratch m_scratch;
    CImageCorrection m_correction;
    CImageDescription m_description;
};

TEST_F(SetupPageICMTest, ShowsTheWarningThatAppliesToProfilesAndMode) {
    struct Case {
        const char* what;
        int mode;
        bool convert, embed, deviceAvailable;
        const char* input;
        const char* rgb;
        const char* gray;
        int warning;
    };
    const Case cases[] = {
        {"line art with convert", 3, true, false, true, ".dp:", ".dfR:", ".dfG:", 5},
        {"CMYK without convert", 4, false, false, true, ".dp:", ".dfR:", ".dfG:", 4},
        {"device input without its profile, embedded", 0, true, true, false, ".dp:", ".dfR:", ".dfG:", 9},
        {"no RGB output", 0, true, false, true, ".dp:", "", ".dfG:", 2},
        {"no grey output", 2, true, false, true, ".dp:", ".dfR:", "", 8},
        {"no input and no grey output", 5, true, false, true, "", ".dfR:", "", 1},
        {"no input, embedded", 2, true, true, true, "", ".dfR:", ".dfG:", 7},
        {"everything usable", 0, true, true, true, ".dp:", ".dfR:", ".dfG:", 0},
    };
    for (const Case& c : cases) {
        m_correction.m_mode = c.mode;
        m_correction.m_convert = c.convert;
        m_correction.m_embedProfile = c.embed;
        m_manager.m_deviceAvailable = c.deviceAvailable;
        SetProfile(&CImageCorrection::SetInputProfile, c.input);
        SetProfile(&CImageCorrection::SetRGBProfile, c.rgb);
        SetProfile(&CImageCorrection::SetGrayProfile, c.gray);
        auto page = MakePage();
        EXPECT_EQ(page->GetWarning(), c.warning) << c.what;
        EXPECT_EQ(!GetDlgItem(page.get(), 1189)->isHidden(), c.warning != 0) << c.what;
        EXPECT_EQ(!GetDlgItem(page.get(), 1270)->isHidden(), c.warning != 0) << c.what;
    }
}

TEST_F(SetupPageICMTest, ClearingConvertClearsAndDisablesSoftProof) {
    m_correction.m_mode = 0;
    m_correction.m_convert = 1;
    m_correction.m_softProof = 1;
    m_manager.m_deviceAvailable = true;
    auto page = MakePage();
    ASSERT_TRUE(IsDlgItemChecked(page.get(), 1021));
    EXPECT_TRUE(IsDlgItemEnabled(page.get(), 1021));
    page->Item<QCheckBox>(1025)->click();
    EXPECT_FALSE(IsDlgItemChecked(page.get(), 1021));
    EXPECT_FALSE(IsDlgItemEnabled(page.get(), 1021));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_EQ(m_correction.m_softProof, 0);
    EXPECT_EQ(m_correction.m_convert, 0);
    EXPECT_TRUE(page->IsChanged());
}

// Choosing an output "None" by the list itself updates the state (no RGB output: warning 2)
// and leaves the focus on that list.
TEST_F(SetupPageICMTest, AChoiceInAListUpdatesTheStateAndKeepsTheFocusThere) {
    m_correction.m_mode = 0;
    m_correction.m_convert = 1;
    SetProfile(&CImageCorrection::SetInputProfile, ".dp:");
    SetProfile(&CImageCorrection::SetRGBProfile, ".dfR:");
    m_manager.m_deviceAvailable = true;
    auto page = MakePage();
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ASSERT_EQ(page->GetWarning(), 0);
    GetDlgItem(page.get(), 1025)->setFocus();
    auto* rgb = page->Item<CColorProfileComboBox>(1023);
    rgb->setCurrentIndex(0);
    emit rgb->activated(0);
    EXPECT_EQ(page->GetWarning(), 2);
    EXPECT_EQ(QApplication::focusWidget(), rgb);
}

// Reload takes another record into the open page: its names in the lists, its switches in
// the boxes and the warning of the new choice.
TEST_F(SetupPageICMTest, ReloadShowsAnotherRecordAndItsWarning) {
    m_correction.m_mode = 0;
    m_correction.m_convert = 1;
    SetProfile(&CImageCorrection::SetInputProfile, ".dp:");
    SetProfile(&CImageCorrection::SetRGBProfile, "");
    m_manager.m_deviceAvailable = true;
    auto page = MakePage();
    ASSERT_EQ(page->GetWarning(), 2);
    CImageCorrection other;
    other.m_mode = 0;
    other.m_convert = 1;
    other.m_embedProfile = 1;
    CFileSpec spec;
    spec.SetName(".dp:");
    other.SetInputProfile(spec);
    spec.SetName(".dfR:");
    other.SetRGBProfile(spec);
    page->Reload(&other);
    EXPECT_EQ(page->GetWarning(), 0);
    EXPECT_TRUE(GetDlgItem(page.get(), 1189)->isHidden());
    EXPECT_EQ(page->Item<CColorProfileComboBox>(1023)->currentIndex(), 2);
    EXPECT_TRUE(IsDlgItemChecked(page.get(), 1026));
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_EQ(m_correction.GetRGBProfile().GetName(), ".dfR:");
    EXPECT_EQ(m_correction.m_embedProfile, 1);
}

TEST_F(SetupPageICMTest, AStoredNameWithASlashFindsTheFileWithADash) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_folder / "Vendor-Scan.icc").string().c_str()));
    cmsCloseProfile(profile);
    SetProfile(&CImageCorrection::SetRGBProfile, "Vendor/Scan.icc");
    auto page = MakePage();
    EXPECT_EQ(page->ResolveProfileName("Vendor/Scan.icc", 1), "Vendor-Scan.icc");
    EXPECT_EQ(page->GetNames().at(1), "Vendor-Scan.icc");
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_EQ(m_correction.GetRGBProfile().GetName(), "Vendor-Scan.icc");
    EXPECT_FALSE(page->IsChanged());
    // A name that names no file becomes "None".
    EXPECT_EQ(page->ResolveProfileName("Missing.icc", 1), "");
}

TEST_F(SetupPageICMTest, TheAdobeColourSpaceNameShowsTheMachinesAdobeProfileFile) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_folder / "AdobeRGB1998.icc").string().c_str()));
    cmsCloseProfile(profile);
    m_manager.m_adobeProfileFile = "AdobeRGB1998.icc";
    SetProfile(&CImageCorrection::SetRGBProfile, "ADOBE RGB (1998)");
    auto page = MakePage();
    EXPECT_EQ(page->GetNames().at(1), "AdobeRGB1998.icc");
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_EQ(m_correction.GetRGBProfile().GetName(), "AdobeRGB1998.icc");
    // Only the RGB output takes the name so: an input profile of that name stays unresolved.
    EXPECT_EQ(page->ResolveProfileName("Adobe RGB (1998)", 0), "");
}

TEST_F(SetupPageICMTest, AProfileEntrysTipNamesItsFileAndTheSelectionReadsIt) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_folder / "Vendor-Scan.icc").string().c_str()));
    cmsCloseProfile(profile);
    SetProfile(&CImageCorrection::SetRGBProfile, "Vendor-Scan.icc");
    auto page = MakePage();
    auto* rgb = page->Item<CColorProfileComboBox>(1023);
    ASSERT_NE(rgb, nullptr);
    const int chosen = rgb->currentIndex();
    ASSERT_GT(chosen, 0);
    const QString description = rgb->itemText(chosen);
    ASSERT_FALSE(description.isEmpty());
    // The file name is the entry's note: a hover shows it behind the description, although
    // the description fits into the box.
    page->resize(900, 600);
    page->show();
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), rgb->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(rgb, &help);
    EXPECT_TRUE(QToolTip::text().contains(description.toHtmlEscaped() + QStringLiteral("  (Vendor-Scan.icc)")))
        << QToolTip::text().toStdString();
    // On one line, with both blanks: as wide as the text measured with them.
    int labels = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible()) {
            ++labels;
            const QFontMetrics metrics(rgb->font());
            const QString whole = description + QStringLiteral("  (Vendor-Scan.icc)");
            EXPECT_LT(widget->height(), 2 * metrics.height());
            EXPECT_GE(widget->width(), metrics.horizontalAdvance(whole));
        }
    EXPECT_EQ(labels, 1);
    QToolTip::hideText();
    // What the page stores is that note.
    ASSERT_TRUE(page->DoDataExchange(true));
    page->StoreToRecord(&m_correction);
    EXPECT_EQ(m_correction.GetRGBProfile().GetName(), "Vendor-Scan.icc");
}

TEST_F(SetupPageICMTest, TheColourSystemsManagerKeepsTheDeviceProfileNameThePageFetched) {
    CICMColorManager manager;
    CFileSpec device;
    device.SetName("Scanner.icc");
    manager.SetDeviceProfileSpec(device);
    manager.SetLastDeviceProfileName("older.icc");
    m_context.colorManager = &manager;
    CSetupPageICM page(&m_scratch, m_context);
    page.RefreshDeviceProfileName();
    EXPECT_EQ(manager.GetLastDeviceProfileName(), "Scanner.icc");
    m_context.colorManager = &m_manager;
}

// With the colour system's manager the page asks it whether a name is the device entry: any
// name holding the device marker, in any case, is.
TEST_F(SetupPageICMTest, TheColourSystemsManagerTellsTheDeviceEntry) {
    CICMColorManager manager;
    m_context.colorManager = &manager;
    CSetupPageICM page(&m_scratch, m_context);
    EXPECT_TRUE(page.IsDeviceEntry(".dp:"));
    EXPECT_TRUE(page.IsDeviceEntry("Device: Studio"));
    EXPECT_TRUE(page.IsDeviceEntry("Scanner DEVICE: Studio"));
    EXPECT_FALSE(page.IsDeviceEntry("Studio.icc"));
    m_context.colorManager = &m_manager;
    CSetupPageICM plain(&m_scratch, m_context);
    EXPECT_TRUE(plain.IsDeviceEntry("device: Studio"));
    EXPECT_FALSE(plain.IsDeviceEntry("Scanner Device: Studio"));
}

// Without a colour manager the input list has the device entry only for a device reached
// through the scanner driver's interface.
TEST_F(SetupPageICMTest, WithoutAColourManagerADriverDeviceKeepsItsEntry) {
    m_context.colorManager = nullptr;
    for (const std::u16string device : {std::u16string(), std::u16string(u"QUORAX Sindral 4000")}) {
        m_context.deviceIoctlName = [device] { return device; };
        auto page = MakePage();
        QStringList entries;
        const auto* inputs = page->Item<CColorProfileComboBox>(1022);
        for (int i = 0; i < inputs->count(); ++i)
            if (inputs->itemText(i).startsWith(QStringLiteral("Device: ")))
                entries << inputs->itemText(i);
        EXPECT_EQ(entries, device.empty() ? QStringList() : QStringList{QStringLiteral("Device: None")});
    }
    m_context.colorManager = &m_manager;
}

TEST(SafeProfileFileName, KeepsNamesInsideTheColourFolder) {
    std::string twoByte;
    for (int i = 0; i < 150; ++i)
        twoByte += "\xC3\xA9";
    const struct {
        std::string stored;
        std::string safe;
    } cases[] = {
        {"Vendor/Scan.icc", "Vendor-Scan.icc"},
        {"C:\\Windows\\System32\\spool\\drivers\\color\\Scan.icm", "Scan.icm"},
        {"../../etc/passwd", ""},
        {"..", ""},
        {"/etc/passwd", "-etc-passwd"},
        {"Scan\n.icc", ""},
        {std::string("Scan\x7F.icc"), ""},
        {std::string(300, 'a'), std::string(255, 'a')},
        {twoByte, twoByte.substr(0, 254)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeProfileFileName(c.stored), c.safe) << c.stored;
}

} // namespace setup_page_icm_test
