// The viewer's settings: sort modes on the handler and the parent's controls, file types per
// kind, zoom levels, the image name field and the name of the next scan file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QWidget>

#include "settings/DebugManager.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/IconViewer.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ThemedButton.h"

#include "BrowserTestSupport.h"

namespace fs = std::filesystem;

namespace {
// A parent window that records the numbered messages posted to it.
class CMessageParent : public QWidget {
public:
    bool event(QEvent* e) override {
        if (e->type() == CWindowMessageEvent::EventType()) {
            auto* m = static_cast<CWindowMessageEvent*>(e);
            messages.push_back({m->m_message, m->m_wParam, m->m_lParam});
            return true;
        }
        return QWidget::event(e);
    }
    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Message> messages;
};

struct CSettingsRig {
    CMessageParent parent;
    CFakeIconList list;
    CIconViewer* viewer;
    QComboBox* sortKey;
    QCheckBox* approve;
    QLineEdit* name;
    CSettingsRig() {
        viewer = new CIconViewer(&parent);
        sortKey = new QComboBox(&parent);
        sortKey->addItems({QStringLiteral("Date"), QStringLiteral("Name")});
        SetDlgItemId(sortKey, CIconViewer::kSortKeyComboId);
        approve = new QCheckBox(&parent);
        SetDlgItemId(approve, CIconViewer::kApproveCheckId);
        name = new QLineEdit(&parent);
        SetDlgItemId(name, CIconViewer::kImageNameId);
    }
};
} // namespace

TEST(IconViewerSettings, SortModesSetTheHandlerTheComboAndTheDirectionIcon) {
    struct Case {
        int mode;
        bool byDate;
        bool descending;
        int item;
        int icon;
    };
    const Case cases[] = {{1, true, true, 0, 306}, {2, false, false, 1, 308}, {3, false, true, 1, 306},
                          {0, true, false, 0, 308}, {7, true, false, 0, 308}};
    for (const Case& c : cases) {
        CSettingsRig rig;
        rig.approve->setChecked(c.mode == 3);
        rig.viewer->SetThumbnailHandler(&rig.list);
        QCoreApplication::sendPostedEvents(&rig.parent);
        ASSERT_EQ(rig.parent.messages.size(), 1u); // the first binding applies the mode
        rig.parent.messages.clear();
        rig.viewer->SetSortMode(c.mode);
        QCoreApplication::sendPostedEvents(&rig.parent);
        EXPECT_EQ(rig.list.sortByDate, c.byDate) << c.mode;
        EXPECT_EQ(rig.list.sortDescending, c.descending) << c.mode;
        EXPECT_EQ(rig.list.sortApprovalFirst, c.mode == 3) << c.mode;
        EXPECT_EQ(rig.sortKey->currentIndex(), c.item) << c.mode;
        ASSERT_EQ(rig.parent.messages.size(), 1u) << c.mode;
        EXPECT_EQ(rig.parent.messages[0].message, 30315u);
        EXPECT_EQ(rig.parent.messages[0].wParam, reinterpret_cast<std::uintptr_t>(rig.viewer));
        EXPECT_EQ(rig.parent.messages[0].lParam, c.icon) << c.mode;
        EXPECT_EQ(rig.viewer->GetSortMode(), c.mode);
    }
}

TEST(IconViewerSettings, FileTypesPerKindOfBrowser) {
    CSettingsRig folder;
    folder.viewer->SetThumbnailHandler(&folder.list);
    EXPECT_EQ(folder.list.fileTypes, (std::set<std::string>{"ruv"}));

    CSettingsRig bank;
    bank.list.bank = true;
    bank.viewer->SetThumbnailHandler(&bank.list);
    EXPECT_EQ(bank.list.fileTypes, (std::set<std::string>{"dng", "ruvr"}));
    EXPECT_TRUE(bank.list.shownFolder.empty()); // the bank's folder is not the viewer's
    const std::int16_t saved = debugValue[14].load();
    debugValue[14] = 1;
    bank.viewer->SetFileTypes();
    debugValue[14] = saved;
    EXPECT_EQ(bank.list.fileTypes, (std::set<std::string>{"dng", "ibi", "ruvr"}));
}

TEST(IconViewerSettings, TheBankViewerGivesItsListTheStateOfTheShowAllBox) {
    CSettingsRig bank;
    auto* showAll = new QCheckBox(&bank.parent);
    SetDlgItemId(showAll, CIconViewer::kShowAllCheckId);
    showAll->setChecked(true);
    auto* owned = new CFakeIconList; // the bank viewer deletes its own list
    bank.viewer->SetThumbnailHandler(owned, true);
    EXPECT_TRUE(owned->showAll);
    EXPECT_TRUE(bank.viewer->IsShowAllChecked());
    bank.viewer->SetShowAllChecked(false);
    EXPECT_FALSE(showAll->isChecked());
    bank.viewer->BindThumbnailHandler();
    EXPECT_FALSE(owned->showAll);

    // A folder viewer leaves the list's flag alone.
    CSettingsRig folder;
    auto* box = new QCheckBox(&folder.parent);
    SetDlgItemId(box, CIconViewer::kShowAllCheckId);
    box->setChecked(true);
    folder.viewer->SetThumbnailHandler(&folder.list);
    EXPECT_FALSE(folder.list.showAll);
}

TEST(IconViewerSettings, ZoomLevelsAndTheMarkRectangle) {
    CSettingsRig rig;
    auto* zoom = new QComboBox(&rig.parent);
    zoom->addItems({QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")});
    SetDlgItemId(zoom, CIconViewer::kZoomComboId);
    rig.viewer->SetZoomLevel(1);
    EXPECT_EQ(rig.viewer->GetZoom(), 0.5);
    EXPECT_EQ(zoom->currentIndex(), 1);
    rig.viewer->SetZoomLevel(3);
    EXPECT_EQ(rig.viewer->GetZoom(), 0.5);
    EXPECT_EQ(zoom->currentIndex(), 1);
    EXPECT_EQ(rig.viewer->GetZoomLevel(), 1);
    SetVisualStylesActive(false);
    EXPECT_EQ(rig.viewer->GetMarkRect(), CRect(3, 4, 46, 10));
    SetVisualStylesActive(true);
    rig.viewer->SetZoomLevel(2);
    EXPECT_EQ(rig.viewer->GetMarkRect(), CRect(4, 5, 72, 11));
}

TEST(IconViewerSettings, ImageNameIsCutBetweenCharacters) {
    CSettingsRig rig;
    rig.viewer->SetImageNameText(std::string(300, 'a'));
    EXPECT_EQ(rig.viewer->GetImageNameText(), std::string(255, 'a'));
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "\xC3\xA9"; // é
    rig.viewer->SetImageNameText(accented);
    EXPECT_EQ(rig.name->text().size(), 150);
    EXPECT_EQ(rig.viewer->GetImageNameText(), accented.substr(0, 254));
    rig.viewer->SetImageNameText("Scan é");
    EXPECT_EQ(rig.viewer->GetImageNameText(), "Scan é");
}

TEST(IconViewerSettings, NextScanFileName) {
    const fs::path folder = fs::temp_directory_path() / ("vantrel-scanname-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    struct Case {
        const char* base;
        std::vector<std::string> listed;
        std::vector<std::string> onDisk;
        const char* next;
    };
    const Case cases[] = {
        {"Scan", {"Scan 001.ruv", "Scan 007.ruv", "Scan 8.ruv"}, {}, "Scan 008.ruv"},
        {"Scan", {"Scan 001.ruv", "Scan 007.ruv", "Scan 8.ruv"}, {"Scan 008.ruv"}, "Scan 009.ruv"},
        {"Scan", {"Scan-123x.ruv", "scan 500.ruv", "Scan 12.ruv"}, {}, "Scan 124.ruv"},
        {"Scan", {"Scan 999.ruv"}, {}, "Scan 1000.ruv"},
        {"X.ruv", {}, {}, "X.ruv 001.ruv"},
        {"X.ruv", {"X.ruv 001.ruv"}, {}, "X.ruv 002.ruv"},
        {"Film", {"Scan 003.ruv"}, {"Film 001.ruv", "Film 002.ruv"}, "Film 003.ruv"},
    };
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
        for (const std::string& file : c.onDisk)
            std::ofstream(folder / file) << "x";
        CSettingsRig rig;
        for (const std::string& name : c.listed)
            rig.list.entries.push_back(CFakeEntry{name});
        CFileSpec spec;
        spec.SetPath(folder.string() + "/");
        rig.viewer->SetFolderSpec(spec);
        rig.viewer->SetThumbnailHandler(&rig.list);
        rig.viewer->SetImageNameText(c.base);
        const CFileSpec next = rig.viewer->MakeNextScanFileSpec();
        EXPECT_EQ(next.GetName(), c.next) << c.base << " " << c.listed.size();
        EXPECT_EQ(next.GetPath(), folder.string() + "/");
    }
    fs::remove_all(folder);
}
