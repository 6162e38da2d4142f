// The device list over a manager of a simulated bus: a SCSI scanner on bus 2 unit 5, a
// camera back on bus 9 unit 0 and the virtual devices; choosing a device, and the place the
// window keeps in UserLinks.ini.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPushButton>

#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "platform/StringConversions.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/DeviceManagerPC.h"
#include "settings/PreferencesPC.h"
#include "testing/RecordingLayers.h"
#include "testing/RecordingTransport.h"
#include "testing/TempPrefsFolder.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/DeviceListDialog.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace device_list_dialog_test {

std::vector<std::string> gDeviceListTrace;

void KeepDeviceListTrace(const std::u16string& line) {
    gDeviceListTrace.push_back(WideToUtf8String(line));
}

class CListManager : public CDeviceManager {
public:
    CListManager(IDeviceCamera* camera, IDeviceScanner* scanner, std::shared_ptr<CSimulatedBus> bus)
        : CDeviceManager(camera, scanner), m_bus(std::move(bus)) {}
    void EnumerateDeviceFolders(std::vector<std::string>&) override {}
    CHWInterface* CreateInterface(CDeviceID id) override {
        auto* hw = new CRecordingTransport(m_bus);
        hw->SetDeviceID(id);
        return hw;
    }
    void CreateDeviceFolder(const CFileSpec&) override {}
    std::int16_t Rescan(bool addVirtual, const CDeviceID* wanted) override {
        ++m_rescans;
        return CDeviceManager::Rescan(addVirtual, wanted);
    }
    void ActivateDevice(std::int16_t index, bool flag) override {
        m_activated.emplace_back(index, flag, GetCurrentIndex());
        CDeviceManager::ActivateDevice(index, flag);
    }
    std::shared_ptr<CSimulatedBus> m_bus;
    int m_rescans = 0;
    // Each activation: the index, the flag, and the current index at that moment.
    std::vector<std::tuple<int, bool, int>> m_activated;
};

class DeviceListDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_bus->Attach(CDeviceID(2, 5), std::make_shared<CSimulatedDevice>(6, "QUORAX", "1234567890", "2.10"));
        m_bus->Attach(CDeviceID(9, 0), std::make_shared<CSimulatedDevice>(6, "QLVRNS", "55"));
        m_savedPreferences = GetAppPreferences();
        SetAppPreferences(&m_preferences);
    }
    void TearDown() override {
        SetAppPreferences(m_savedPreferences);
        CFileSpec::SetWindowsSeparator();
    }
    int LineOf(CDeviceListDialog& dialog, const std::string& address) {
        for (int i = 0; i < dialog.GetList()->GetCount(); ++i)
            if (dialog.GetList()->GetItem(i)->m_address == address)
                return i;
        return -1;
    }

    std::shared_ptr<CSimulatedBus> m_bus = std::make_shared<CSimulatedBus>();
    CRecordingScanner m_scanner;
    CRecordingCamera m_camera;
    CServiceTestKeys m_keys;
    CPreferencesPC m_preferences;
    CPreferencesPC* m_savedPreferences = nullptr;
};

TEST_F(DeviceListDialogTest, ListsAddressesAndSelectsAnotherDevice) {
    CListManager manager(&m_camera, &m_scanner, m_bus);
    m_keys.m_held[eHeldKeyAlt] = true; // the rescan adds the virtual devices
    CDeviceListDialog dialog(&manager);
    m_keys.m_held[eHeldKeyAlt] = false;
    EXPECT_EQ(manager.m_rescans, 1);
    manager.Activate(static_cast<std::int16_t>(0));
    dialog.OnInitDialog();

    std::vector<std::string> addresses;
    for (int i = 0; i < dialog.GetList()->GetCount(); ++i)
        addresses.push_back(dialog.GetList()->GetItem(i)->m_address);
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "2-5  S"), addresses.end());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "9-0  F"), addresses.end());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "NC"), addresses.end());
    const int scanner = LineOf(dialog, "2-5  S");
    const int back = LineOf(dialog, "9-0  F");
    const int virtualLine = LineOf(dialog, "NC");
    ASSERT_GE(scanner, 0);
    ASSERT_GE(back, 0);
    EXPECT_EQ(dialog.GetList()->GetItem(scanner)->m_flags, 1 | 4);
    EXPECT_EQ(dialog.GetList()->GetItem(back)->m_flags, 2);
    EXPECT_EQ(dialog.GetList()->currentRow(), scanner);

    // The four push buttons and the check box are themed buttons on one theme helper.
    CThemeHelperST* helper = nullptr;
    for (const int id : {CDeviceListDialog::kControlPanelsId, CDeviceListDialog::kRescanId, CDeviceListDialog::kSelectId,
                         static_cast<int>(IDOK), CDeviceListDialog::kModalChangesId}) {
        auto* themed = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(&dialog, id));
        ASSERT_NE(themed, nullptr) << id;
        ASSERT_NE(themed->GetThemeHelper(), nullptr) << id;
        if (helper == nullptr)
            helper = themed->GetThemeHelper();
        EXPECT_EQ(themed->GetThemeHelper(), helper) << id;
        EXPECT_EQ(themed->GetButtonStyle(), id == CDeviceListDialog::kModalChangesId ? CXPStyleButtonST::eCheckBox
                                                                                     : CXPStyleButtonST::ePushButton)
            << id;
    }
    auto* select = static_cast<QPushButton*>(GetDlgItem(&dialog, CDeviceListDialog::kSelectId));
    EXPECT_FALSE(select->isEnabled()); // the current device
    dialog.GetList()->setCurrentRow(virtualLine);
    EXPECT_FALSE(select->isEnabled()); // no hardware behind it
    dialog.GetList()->setCurrentRow(back);
    EXPECT_TRUE(select->isEnabled());
    EXPECT_FALSE(GetDlgItem(&dialog, CDeviceListDialog::kControlPanelsId)->isEnabled());

    gDeviceListTrace.clear();
    SetTraceToDebugWindowHandler(&KeepDeviceListTrace);
    const std::uint32_t mask = GetTraceMask();
    SetTraceMask(16);
    const bool logEvent = SetLogEvent(true);
    select->click();
    SetLogEvent(logEvent);
    SetTraceMask(mask);
    SetTraceToDebugWindowHandler(nullptr);
    EXPECT_EQ(manager.GetCurrentIndex(), back);
    // The back became current first, then it was activated with the flag.
    EXPECT_EQ(manager.m_activated, (std::vector<std::tuple<int, bool, int>>{{back, true, back}}));
    EXPECT_EQ(dialog.GetList()->GetItem(back)->m_flags & 1, 1);
    EXPECT_EQ(dialog.GetList()->GetItem(scanner)->m_flags & 1, 0);
    EXPECT_FALSE(select->isEnabled());
    EXPECT_TRUE(std::any_of(gDeviceListTrace.begin(), gDeviceListTrace.end(), [](const std::string& line) {
        return line.find("CDeviceListDialog::OnSelectDevice user selected new device") != std::string::npos;
    }));
    // The back's camera layer has its transport now.
    EXPECT_NE(m_camera.GetCommandInterface(), nullptr);

    // A rescan keeps the selection on the back.
    static_cast<QPushButton*>(GetDlgItem(&dialog, CDeviceListDialog::kRescanId))->click();
    EXPECT_EQ(manager.m_rescans, 2);
    EXPECT_EQ(dialog.GetList()->currentRow(), manager.GetCurrentIndex());
}

TEST_F(DeviceListDialogTest, RescanWithAltHeldOffersAVirtualDeviceOfEveryModel) {
    CTempPrefsFolder prefs("devicelistalt");
    const std::string ini = prefs.UserLinks().string();
    { std::ofstream(ini) << "[Action]\nImportDeviceFolder=0\nAddAllVirtualDeviceTypes=0\n"; }
    {
        // The program's manager, reading and writing the same UserLinks.ini as the dialog.
        CDeviceManagerPC manager(&m_camera, &m_scanner, (prefs.Path() / "Devices").string(), ini);
        CDeviceListDialog dialog(&manager);
        dialog.OnInitDialog();
        const auto lines = [&](const std::string& name) {
            std::vector<std::string> models;
            for (int i = 0; i < dialog.GetList()->GetCount(); ++i)
                if (dialog.GetList()->GetItem(i)->m_name == name)
                    models.push_back(dialog.GetList()->GetItem(i)->m_model);
            return models;
        };
        const std::size_t plain = dialog.GetList()->GetCount();
        m_keys.m_held[eHeldKeyAlt] = true;
        static_cast<QPushButton*>(GetDlgItem(&dialog, CDeviceListDialog::kRescanId))->click();
        m_keys.m_held[eHeldKeyAlt] = false;
        std::vector<std::string> backs, scanners;
        for (int code = 7; code <= 18; ++code)
            backs.push_back("Back " + std::to_string(code));
        for (int model = 4; model <= 13; ++model)
            scanners.push_back("Model " + std::to_string(model));
        EXPECT_EQ(lines("Virtual camera"), backs);
        EXPECT_EQ(lines("Virtual scanner"), scanners);
        EXPECT_EQ(static_cast<std::size_t>(dialog.GetList()->GetCount()), plain + 22);
        // A rescan without Alt offers them no more.
        static_cast<QPushButton*>(GetDlgItem(&dialog, CDeviceListDialog::kRescanId))->click();
        EXPECT_EQ(static_cast<std::size_t>(dialog.GetList()->GetCount()), plain);
        m_keys.m_held[eHeldKeyAlt] = true;
        static_cast<QPushButton*>(GetDlgItem(&dialog, CDeviceListDialog::kRescanId))->click();
        m_keys.m_held[eHeldKeyAlt] = false;
    }
    // The last rescan's Alt key is kept for the next start.
    CIniLock lock;
    OzkIniFile kept(ini.c_str(), false);
    ASSERT_TRUE(kept.Load(nullptr));
    EXPECT_EQ(kept.GetInt("Action", "AddAllVirtualDeviceTypes", 0), 1);
}

TEST_F(DeviceListDialogTest, KeepsItsPlaceAndWidensANarrowStoredRectangle) {
    CTempPrefsFolder prefs("devicelist");
    { std::ofstream(prefs.UserLinks()) << "[Other]\nx=1\n"; }
    CListManager manager(&m_camera, &m_scanner, m_bus);
    {
        CDeviceListDialog dialog(&manager);
        dialog.OnInitDialog();
        dialog.setGeometry(40, 50, 400, 260);
        dialog.OnOK();
    }
    {
        CIniLock lock;
        OzkIniFile ini(prefs.UserLinks().string().c_str(), false);
        ASSERT_TRUE(ini.Load(nullptr));
        EXPECT_EQ(ini.GetInt("DeviceListMenuSection", "DeviceListMenuTopKey", -1), 50);
        EXPECT_EQ(ini.GetInt("DeviceListMenuSection", "DeviceListMenuLeft", -1), 40);
        EXPECT_EQ(ini.GetInt("DeviceListMenuSection", "DeviceListMenuRightKey", -1), 440);
        EXPECT_EQ(ini.GetInt("DeviceListMenuSection", "DeviceListMenuBottomKey", -1), 310);
        // A rectangle narrower than the template, its edges swapped.
        ini.SetInt("DeviceListMenuSection", "DeviceListMenuLeft", 140);
        ini.SetInt("DeviceListMenuSection", "DeviceListMenuRightKey", 40);
    }
    CDeviceListDialog again(&manager);
    again.OnInitDialog();
    EXPECT_EQ(again.geometry().left(), 40);
    EXPECT_EQ(again.geometry().top(), 50);
    EXPECT_EQ(again.width(), again.GetMinWidth());
    EXPECT_GE(again.GetMinWidth(), CDeviceListDialog::kTemplateWidth);
    EXPECT_EQ(again.height(), 260);
}

// The language pack's line icons, each a plain colour.
class CColourIcons : public IResourceImageSource {
public:
    CColourIcons() { SetResourceImageSource(this); }
    ~CColourIcons() override { SetResourceImageSource(nullptr); }
    QPixmap LoadBitmap(const QString&) override { return {}; }
    QPixmap LoadIcon(int id) override {
        const QColor colour = id == CDeviceList::kCurrentIcon  ? QColor(255, 0, 0)
                              : id == CDeviceList::kCameraIcon ? QColor(0, 255, 0)
                              : id == CDeviceList::kScannerIcon ? QColor(0, 0, 255)
                                                                : QColor();
        if (!colour.isValid())
            return {};
        QPixmap pixmap(32, 32); // larger than the line: drawn at 16 x 16
        pixmap.fill(colour);
        return pixmap;
    }
};

TEST_F(DeviceListDialogTest, EachLineShowsTheCurrentMarkAndItsDeviceKindIcon) {
    CColourIcons icons;
    CDeviceList list;
    const QRgb background = qRgb(237, 244, 254);
    const struct {
        int flags;
        QRgb mark, kind;
    } cases[] = {
        {1 | 4, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {2, background, qRgb(0, 255, 0)},
        {1 | 2, qRgb(255, 0, 0), qRgb(0, 255, 0)},
        {0, background, background},
    };
    for (const auto& c : cases) {
        auto* data = new CDeviceData;
        data->m_flags = c.flags;
        data->m_address = "";
        list.AddItem(data);
    }
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        QImage image(300, CDeviceList::kLineHeight, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            list.DrawItem(painter, image.rect(), i, false);
        }
        // The icons' corners and centres, and the background just beside them.
        for (const QPoint p : {QPoint(4, 1), QPoint(12, 9), QPoint(19, 16)})
            EXPECT_EQ(image.pixel(p), cases[i].mark) << i << " mark at " << p.x();
        for (const QPoint p : {QPoint(24, 1), QPoint(32, 9), QPoint(39, 16)})
            EXPECT_EQ(image.pixel(p), cases[i].kind) << i << " kind at " << p.x();
        EXPECT_EQ(image.pixel(22, 9), background) << i;
    }
}

// The address column widens to its widest address, so that an address is never cut; a name
// too long for its room is shortened, and the list says so while it shows it cut: drawn wide
// enough again, or gone from the list, it no longer marks the list.
TEST_F(DeviceListDialogTest, AnAddressIsShownWholeAndACutTextMarksTheList) {
    CDeviceList list;
    const char* const longName = "A name far too long for the half of a line of three hundred pixels";
    const struct {
        const char* address;
        const char* name;
        int width;
        bool cut;
    } cases[] = {
        {"0-1  S", "Scanner", 300, false},
        {"12-127  F", "Scanner", 300, false},
        {"0-1  S", longName, 300, true},
        {"0-1  S", longName, 1200, false},
        {"0-1  S", longName, 300, true},
        {"0-1  S", "Scanner", 300, false},
    };
    for (const auto& c : cases) {
        list.DeleteAll();
        auto* data = new CDeviceData;
        data->m_address = c.address;
        data->m_model = "QUORAX";
        data->m_name = c.name;
        list.AddItem(data);
        QImage image(c.width, CDeviceList::kLineHeight, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            painter.setFont(list.font());
            list.DrawItem(painter, image.rect(), 0, false);
        }
        EXPECT_EQ(list.property(kTextClippedProperty).toBool(), c.cut) << c.address << " " << c.name << " " << c.width;
    }
    // A second line drawn cut marks the list until the list has only its first line again.
    auto* second = new CDeviceData;
    second->m_address = "0-2  S";
    second->m_name = longName;
    list.AddItem(second);
    QImage image(300, CDeviceList::kLineHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    list.DrawItem(painter, image.rect(), 1, false);
    EXPECT_TRUE(list.property(kTextClippedProperty).toBool());
    list.DeleteItem(1);
    list.DrawItem(painter, image.rect(), 0, false);
    EXPECT_FALSE(list.property(kTextClippedProperty).toBool());
}

} // namespace device_list_dialog_test
