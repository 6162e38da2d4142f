// Saving the selected images of a list: the choices the save dialog is offered, the file
// dialog's kinds and filters, the lab export job folder, the overwrite question and the
// destination folder kept in UserLinks.ini.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "core/AppState.h"
#include "core/JpegQuality.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "settings/PreferencesPC.h"
#include "tasks/LocationManager.h"
#include "testing/SmallRawFile.h"
#include "ui/app/App.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/SmallServiceDialogs.h"
#include "ui/frame/ThumbnailSaveDialogs.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"

namespace thumbnail_pc_save_test {

namespace fs = std::filesystem;

class CSaveViewer : public IIconViewerLink {
public:
    QWidget* GetViewerWidget() override { return &window; }
    IThumbnailListLink* GetThumbnailList() override { return nullptr; }
    bool IsAnyIconVisible() const override { return false; }
    int GetLayoutRows() override { return 0; }
    int GetLayoutColumns() override { return 0; }
    void SelectAllThumbnails() override {}
    void DeleteSelectedImages() override {}
    bool IsBusy() override { return false; }
    QWidget* GetControlWindow() override { return &window; }
    CFileSpec GetViewFolder() const override { return folder; }

    QWidget window;
    CFileSpec folder;
};

// The list with its save loop recorded.
class CSaveList : public CThumbnailHandlerPC {
public:
    explicit CSaveList(IIconViewerLink* view) : CThumbnailHandlerPC(view) {}
    std::int16_t RunSaveLoop() override {
        ++loops;
        savedCount = GetWorkCount();
        return 0;
    }
    int loops = 0;
    int savedCount = 0;
};

class CHeldKeys : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return key == eHeldKeyShift && shift; }
    bool shift = false;
};

class CQualityAsker : public IJpegQualityAsker {
public:
    std::int16_t AskQuality(std::int16_t shown, WindowHandle) override {
        asked.push_back(shown);
        return answer;
    }
    std::vector<int> asked;
    std::int16_t answer = 768;
};

class CSavePreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 1; }
};

CFileSpec SpecIn(const fs::path& folder, const std::string& name) {
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    spec.SetName(name);
    return spec;
}

// A 4 x 2 scan file written with the project's raw file writer.
void WriteScanFile(const CFileSpec& spec) {
    CRawImageFile file(spec);
    ASSERT_TRUE(testing_support::BeginSmallRawFile(file));
    CSourceInfo source;
    source.SetKind(0);
    ASSERT_EQ(file.WriteSourceInfo(&source), 0);
    ASSERT_EQ(file.Save(), 0);
    ASSERT_EQ(file.Close(), 0);
}

// A folder of its own for each test, removed afterwards.
struct CSaveRig {
    CSaveRig() {
        CFileSpec::SetWindowsSeparator();
        if (gStreamFactory == nullptr)
            SetStreamFactory(new CStreamFactoryPC);
        const char* tmp = std::getenv("TMPDIR");
        root = fs::path(tmp ? tmp : "/tmp") /
               ("vantrel_save_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "shots");
        fs::create_directories(root / "out");
        ResetBrowserContext();
        SetKeyStateSource(&keys);
        SetJpegQualityAsker(&asker);
        CThumbnailHandlerPC::SetPreviewLinkSource([this] { return &preview; });
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    ~CSaveRig() {
        CBrowserContext& context = GetBrowserContext();
        context.runSaveDialog = nullptr;
        context.runCodesDialog = nullptr;
        context.runDuplicatesDialog = nullptr;
        ResetBrowserContext();
        SetKeyStateSource(nullptr);
        SetJpegQualityAsker(nullptr);
        CThumbnailHandlerPC::SetPreviewLinkSource(nullptr);
        SetAppPreferences(nullptr);
        fs::remove_all(root);
    }
    // Lists the files (camera captures, or scan files written to disk) and selects them.
    void Select(CSaveList& into, std::initializer_list<const char*> names, bool scan = false) {
        for (const char* name : names) {
            const CFileSpec spec = SpecIn(root / "shots", name);
            if (scan) {
                WriteScanFile(spec);
                ASSERT_EQ(into.AddImageFile(spec, CDateTime::Now(), CDateTime::Now()), 0);
                continue;
            }
            auto* record = new CRawImageFile(spec);
            record->SetCaptureSize(10, 10);
            into.AddImage(record);
        }
        into.ApplyFilter(true);
        into.SetSelected(-1, true);
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown())
            texts.push_back(WideToUtf8String(box.m_text));
        return texts;
    }

    fs::path root;
    CHeldKeys keys;
    CQualityAsker asker;
    CSavePreview preview;
    CLocationManager locations;
    CSaveViewer viewer;
    CSaveList list{&viewer};
};

// The save dialog answers "save" with the kind; what it was offered is kept.
struct COffered {
    int kind = -1;
    bool several = false;
    bool dng = false;
    QRect rect;
};

void AnswerSave(int kind, COffered* offered = nullptr, int result = 1001) {
    GetBrowserContext().runSaveDialog = [=](CSaveThumbnails& dialog) {
        if (offered)
            *offered = {dialog.m_nFormat, dialog.m_bItem2Allowed, dialog.m_bItem3Allowed, dialog.m_Rect};
        dialog.m_nFormat = kind;
        return result;
    };
}

// What the real file dialog showed, and the entry and folder chosen in it.
struct CFilePick {
    QStringList filters;
    QString title;
};

void PickInFileDialog(CFilePick& seen, int entry, const fs::path& folder, bool accept = true) {
    QTimer::singleShot(0, [&seen, entry, folder, accept] {
        auto* dialog = dynamic_cast<CKSFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen.filters = dialog->nameFilters();
        seen.title = dialog->windowTitle();
        if (entry > 0)
            dialog->selectNameFilter(seen.filters.value(entry - 1));
        dialog->setDirectory(QString::fromStdString(folder.string()));
        if (accept)
            static_cast<QDialog*>(dialog)->accept();
        else
            dialog->reject();
    });
}

TEST(ThumbnailHandlerPCSave, TheDialogIsOfferedWhatTheSelectionAllows) {
    CSaveRig rig;
    rig.Select(rig.list, {"a.ruv", "b.ruv"});
    ASSERT_EQ(rig.list.GetWorkCount(), 0) << "as after a save";
    COffered offered;
    // Two selected after a save: the layered file stays on offer.
    rig.list.m_OutputKind = CThumbnailHandler::eOutputLayered;
    AnswerSave(2, &offered, 2);
    rig.list.SaveSelected();
    EXPECT_EQ(offered.kind, 2);
    EXPECT_TRUE(offered.several);
    EXPECT_TRUE(offered.dng);

    // One selected: kind 0 instead.
    rig.list.SetSelected(1, false);
    rig.list.SaveSelected();
    EXPECT_EQ(offered.kind, 0);
    EXPECT_FALSE(offered.several);

    // A scan file among them: no DNG, a remembered DNG becomes 0.
    CSaveList scans(&rig.viewer);
    rig.Select(scans, {"s1.ruv", "s2.ruv"}, true);
    scans.m_OutputKind = CThumbnailHandler::eOutputDNG;
    scans.SaveSelected();
    EXPECT_FALSE(offered.dng);
    EXPECT_EQ(offered.kind, 0);
    EXPECT_EQ(scans.loops + rig.list.loops, 0) << "cancel saves nothing";

    // A dialog moved and closed reopens there.
    GetBrowserContext().runSaveDialog = [&](CSaveThumbnails& dialog) {
        offered.rect = dialog.m_Rect;
        dialog.m_Rect = QRect(40, 50, 320, 200);
        return 2;
    };
    rig.list.SaveSelected();
    EXPECT_TRUE(offered.rect.isEmpty());
    rig.list.SaveSelected();
    EXPECT_EQ(offered.rect, QRect(40, 50, 320, 200));
}

TEST(ThumbnailHandlerPCSave, TheFileDialogsEntryDecidesTiffOrJpeg) {
    CSaveRig rig;
    rig.Select(rig.list, {"a.ruv"});
    const fs::path out = rig.root / "out";
    CFilePick pick;

    // Preview images with the TIFF entry.
    AnswerSave(CThumbnailHandler::eOutputPreviewTIFF);
    PickInFileDialog(pick, 1, out);
    rig.list.SaveSelected();
    EXPECT_EQ(pick.filters, (QStringList{"TIFF Files (*.tif)", "JPEG Files (*.jpg)"}));
    EXPECT_EQ(pick.title, "Choose Destination for Saved Images");
    EXPECT_EQ(rig.list.GetSaveSuffix(), u"_prv.tif");
    EXPECT_FALSE(rig.list.m_OutputJPEG);
    EXPECT_TRUE(rig.asker.asked.empty());
    EXPECT_EQ(rig.list.loops, 1);
    EXPECT_EQ(rig.list.m_OutputFolder.GetPath(), out.string() + "/");
    EXPECT_EQ(rig.list.m_OutputFolder.GetName(), "");
    EXPECT_EQ(rig.list.GetBatchFolder(), Utf8StringToWide(out.string()));

    // The JPEG entry: the quality is asked from the unset code and the answer kept.
    PickInFileDialog(pick, 2, out);
    rig.list.SaveSelected();
    EXPECT_EQ(rig.list.GetSaveSuffix(), u".jpg");
    EXPECT_TRUE(rig.list.m_OutputJPEG);
    EXPECT_EQ(rig.asker.asked, std::vector<int>{512});
    EXPECT_EQ(rig.list.m_OutputOption, 768);

    // JPEG chosen last time: the JPEG entry comes first. A cancelled quality question saves
    // nothing but keeps the folder.
    fs::create_directories(rig.root / "other");
    rig.asker.answer = kJpegQualityCancelled;
    PickInFileDialog(pick, 1, rig.root / "other");
    rig.list.SaveSelected();
    EXPECT_EQ(pick.filters, (QStringList{"JPEG Files (*.jpg)", "TIFF Files (*.tif)"}));
    EXPECT_EQ(rig.list.loops, 2);
    EXPECT_EQ(rig.list.GetBatchFolder(), Utf8StringToWide((rig.root / "other").string()));

    // DNG: its own filter and suffix, never JPEG.
    AnswerSave(CThumbnailHandler::eOutputDNG);
    PickInFileDialog(pick, 1, out);
    rig.list.SaveSelected();
    EXPECT_EQ(pick.filters, QStringList{"DNG files (*.dng)"});
    EXPECT_EQ(rig.list.GetSaveSuffix(), u".dng");
    EXPECT_FALSE(rig.list.m_OutputJPEG);
    EXPECT_EQ(rig.list.loops, 3);

    // Cancel in the file dialog saves nothing.
    PickInFileDialog(pick, 1, out, false);
    rig.list.SaveSelected();
    EXPECT_EQ(rig.list.loops, 3);
}

TEST(ThumbnailHandlerPCSave, ALayeredFileTakesTheTypedNameCutAtItsByteLimit) {
    CSaveRig rig;
    rig.Select(rig.list, {"a.ruv", "b.ruv"});
    const fs::path out = rig.root / "out";
    AnswerSave(CThumbnailHandler::eOutputLayered);
    // 150 two-byte characters: 304 bytes with the extension.
    QString typed;
    for (int i = 0; i < 150; ++i)
        typed += QChar(0xE9);
    typed += ".psd";
    QStringList filters;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CKSFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        title = dialog->windowTitle();
        dialog->setDirectory(QString::fromStdString(out.string()));
        dialog->selectFile(QString::fromStdString(out.string()) + "/" + typed);
        static_cast<QDialog*>(dialog)->accept();
    });
    rig.list.SaveSelected();
    EXPECT_EQ(filters, (QStringList{"Photoshop Layers Files (*.psd)", "All Files (*.*)"}));
    EXPECT_EQ(title, "Save image as:");
    ASSERT_EQ(rig.list.loops, 1);
    EXPECT_EQ(rig.list.savedCount, 2);
    EXPECT_EQ(rig.list.GetSaveSuffix(), u".psd");
    EXPECT_EQ(rig.list.m_OutputFolder.GetPath(), out.string() + "/");
    const std::string name = rig.list.m_OutputFolder.GetName();
    EXPECT_EQ(name.size(), 254u) << "cut at 255 bytes without splitting a character";
    EXPECT_EQ(QString::fromUtf8(name.c_str()), typed.left(127));
    EXPECT_EQ(rig.list.GetBatchFolder(), Utf8StringToWide(out.string()));
}

TEST(ThumbnailHandlerPCSave, ExistingTargetsAreAskedAboutUnlessShiftIsHeldOrTheListIsACard) {
    CSaveRig rig;
    const fs::path out = rig.root / "out";
    rig.Select(rig.list, {"a.ruv", "b.ruv", "X.ruv 001.ruv"});
    for (const char* name : {"a.tif", "b.tif", "X.ruv 001.tif"})
        std::ofstream(out / name) << "old";
    rig.list.m_OutputFolder.SetPath(out.string() + "/");
    std::vector<std::u16string> shown;
    QWidget* parent = nullptr;
    bool ok = true;
    int asked = 0;
    GetBrowserContext().runDuplicatesDialog = [&](std::vector<std::u16string>& existing, QWidget* p) {
        ++asked;
        shown = existing;
        parent = p;
        existing.assign(1, Utf8StringToWide((out / "a.tif").string()));
        return ok;
    };
    const auto fill = [&] { rig.list.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr); };

    fill();
    EXPECT_EQ(rig.list.ConfirmOverwrites(u".tif"), 2) << "the kept target's image is left out";
    const std::string o = out.string() + "/";
    EXPECT_EQ(shown, (std::vector<std::u16string>{Utf8StringToWide(o + "a.tif"), Utf8StringToWide(o + "b.tif"),
                                                  Utf8StringToWide(o + "X.ruv 001.tif")}));
    EXPECT_EQ(parent, &rig.viewer.window);
    EXPECT_EQ(rig.list.PopWorkItemSpec().GetName(), "b.ruv");
    EXPECT_EQ(WideToUtf8String(rig.list.MakeTargetPath(u".tif", rig.list.FindImage(SpecIn(rig.root / "shots",
                                                                                            "X.ruv 001.ruv"), true))),
              o + "X.ruv 001.tif");

    ok = false;
    fill();
    EXPECT_EQ(rig.list.ConfirmOverwrites(u".tif"), 0) << "cancel";

    const int before = asked;
    rig.keys.shift = true;
    fill();
    EXPECT_EQ(rig.list.ConfirmOverwrites(u".tif"), 3);
    rig.keys.shift = false;
    rig.list.SetCardList(true);
    fill();
    EXPECT_EQ(rig.list.ConfirmOverwrites(u".tif"), 3);
    rig.list.SetCardList(false);
    EXPECT_EQ(asked, before) << "no question with Shift held or on a card";

    // The targets carry the suffix the save was given: preview files are looked for as such.
    ok = true;
    std::ofstream(out / "b_prv.tif") << "old";
    fill();
    EXPECT_EQ(rig.list.ConfirmOverwrites(u"_prv.tif"), 3) << "the kept a.tif is none of these targets";
    EXPECT_EQ(shown, std::vector<std::u16string>{Utf8StringToWide(o + "b_prv.tif")});
    ok = false;

    // Cancel through the whole save: the loop never runs and the files keep their bytes.
    AnswerSave(CThumbnailHandler::eOutputImage);
    CFilePick pick;
    PickInFileDialog(pick, 1, out);
    rig.list.SaveSelected();
    EXPECT_EQ(rig.list.loops, 0);
}

// Two listed files of one name with different extensions share a target: a target the user
// keeps is written by neither of them.
TEST(ThumbnailHandlerPCSave, AKeptTargetIsWrittenByNoImageThatSharesIt) {
    CSaveRig rig;
    const fs::path out = rig.root / "out";
    rig.Select(rig.list, {"d.ruv", "d.dng", "e.ruv"});
    std::ofstream(out / "d.tif") << "old";
    rig.list.m_OutputFolder.SetPath(out.string() + "/");
    const std::u16string kept = Utf8StringToWide((out / "d.tif").string());
    GetBrowserContext().runDuplicatesDialog = [&](std::vector<std::u16string>& existing, QWidget*) {
        existing.assign(1, kept);
        return true;
    };
    rig.list.BuildWorkList(CThumbnailHandler::eWorkSelected, 0, nullptr);
    ASSERT_EQ(rig.list.GetWorkCount(), 3);
    EXPECT_EQ(rig.list.ConfirmOverwrites(u".tif"), 1);
    EXPECT_EQ(rig.list.PopWorkItemSpec().GetName(), "e.ruv");
}

TEST(ThumbnailHandlerPCSave, AnExportJobClaimsTheNextFreeJobFolder) {
    const struct {
        const char* name;
        std::vector<const char*> folders;
        std::vector<const char*> files;
        int id;
        const char* customer;
        const char* expectFolder; // null: none can be made
        int expectId;
    } cases[] = {
        {"two taken", {"Job000004", "Job000005"}, {}, 3, "", "Job000006", 6},
        {"a plain file", {}, {"Job000006"}, 5, "C42", "Job000007", 7},
        {"no root", {}, {}, 1, "C42", nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSaveRig rig;
        CPreferencesPC preferences;
        SetAppPreferences(&preferences);
        const fs::path exports = rig.root / "exports";
        if (c.expectFolder)
            fs::create_directories(exports);
        for (const char* folder : c.folders)
            fs::create_directories(exports / folder);
        for (const char* file : c.files)
            std::ofstream(exports / file) << "x";
        preferences.SetVorlaneFolder(SpecIn(exports, ""));
        preferences.SetVorlaneJobID(c.id);
        preferences.SetVorlaneCustomerID(c.customer);
        preferences.SetByline("Byline Name");
        rig.Select(rig.list, {"a.ruv"});
        rig.list.m_OutputJPEG = true;
        AnswerSave(CThumbnailHandler::eOutputImage, nullptr, 2097);
        std::string customerShown;
        GetBrowserContext().runCodesDialog = [&](CVorlaneCodesDialog& dialog) {
            customerShown = dialog.GetCustomerId();
            dialog.SetCode("J1");
            dialog.SetOption(1);
            return 1;
        };
        rig.list.SaveSelected();
        EXPECT_EQ(customerShown, std::string(*c.customer ? c.customer : "Byline Name"));
        EXPECT_EQ(preferences.GetVorlaneJobID(), c.expectId);
        if (c.expectFolder) {
            EXPECT_EQ(rig.list.loops, 1);
            EXPECT_TRUE(rig.list.m_CreateExportJob);
            EXPECT_EQ(rig.list.m_JobName, "J1");
            EXPECT_TRUE(rig.list.m_RemoveAfterExport);
            EXPECT_FALSE(rig.list.m_OutputJPEG);
            EXPECT_EQ(rig.list.m_OutputFolder.GetPath(), (exports / c.expectFolder).string() + "/");
            EXPECT_EQ(rig.list.m_OutputFolder.GetName(), "");
            EXPECT_TRUE(fs::is_directory(exports / c.expectFolder));
            EXPECT_EQ(preferences.GetVorlaneCustomerID(), *c.customer ? c.customer : "Byline Name");
            EXPECT_TRUE(rig.Boxes().empty());
        } else {
            EXPECT_EQ(rig.list.loops, 0);
            EXPECT_EQ(rig.Boxes(), std::vector<std::string>{"A file read/write operation failed!."});
        }
    }
}

// The export button of the save dialog opens the real codes dialog modally: the code left
// empty keeps it open with its message, the code typed then makes the job with the option.
TEST(ThumbnailHandlerPCSave, TheExportButtonRunsTheCodesDialogModallyUntilBothCodesAreGiven) {
    CSaveRig rig;
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    const fs::path exports = rig.root / "exports";
    fs::create_directories(exports);
    preferences.SetVorlaneFolder(SpecIn(exports, ""));
    preferences.SetVorlaneJobID(0);
    preferences.SetVorlaneCustomerID("C42");
    rig.Select(rig.list, {"a.ruv"});
    AnswerSave(CThumbnailHandler::eOutputImage, nullptr, 2097);
    std::vector<std::string> seen;
    int modalFlag = -1;
    std::function<void()> answer = [&] {
        auto* dialog = dynamic_cast<CVorlaneCodesDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QTimer::singleShot(10, answer);
            return;
        }
        modalFlag = GetBoxShowingFlag();
        auto* code = qobject_cast<QLineEdit*>(GetDlgItem(dialog, CVorlaneCodesDialog::kCodeEdit));
        auto* customer = qobject_cast<QLineEdit*>(GetDlgItem(dialog, CVorlaneCodesDialog::kCustomerIdEdit));
        auto* ok = qobject_cast<QAbstractButton*>(GetDlgItem(dialog, kIdOk));
        seen.push_back(customer->text().toStdString() + "/" + code->text().toStdString());
        code->clear();
        ok->click(); // stays open: the code is missing
        seen.push_back(dialog->isVisible() ? "open" : "closed");
        for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown())
            seen.push_back(WideToUtf8String(box.m_text) + "|" + WideToUtf8String(box.m_caption));
        code->setText(QStringLiteral("Order 7"));
        qobject_cast<QAbstractButton*>(GetDlgItem(dialog, CVorlaneCodesDialog::kOptionBox))->click();
        ok->click();
    };
    QTimer::singleShot(0, answer);
    rig.list.m_JobName = "Last";
    rig.list.SaveSelected();
    EXPECT_EQ(modalFlag, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"C42/Last", "open", "Invalid code|Error"}));
    EXPECT_EQ(rig.list.m_JobName, "Order 7");
    EXPECT_TRUE(rig.list.m_RemoveAfterExport);
    EXPECT_EQ(rig.list.loops, 1);
    EXPECT_TRUE(fs::is_directory(exports / "Job000001"));
    EXPECT_EQ(GetBoxShowingFlag(), 0);
}

TEST(ThumbnailHandlerPCSave, TheDestinationFolderIsKeptInUserLinksIni) {
    CSaveRig rig;
    CApp app;
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    const CFileSpec previousPrefs = GetPrefsFolderSpec();
    SetPrefsFolderSpec(SpecIn(rig.root, ""));
    const fs::path ini = rig.root / "UserLinks.ini";
    rig.viewer.folder = SpecIn(rig.root, "shots");
    const std::string shots = (rig.root / "shots").string();
    {
        CSaveList list(&rig.viewer);
        EXPECT_EQ(WideToUtf8String(list.GetBatchFolder()), shots) << "without the key: the viewer's folder";
        rig.Select(list, {"a.ruv"});
        AnswerSave(CThumbnailHandler::eOutputImage);
        CFilePick pick;
        PickInFileDialog(pick, 1, rig.root / "out");
        list.SaveSelected();
        EXPECT_EQ(list.loops, 1);
    }
    if (fs::exists("/usr/bin/python3")) {
        const std::string command = "/usr/bin/python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                    "c.read(sys.argv[1]); print(c['BatchSaveThumbnails']['Dir'], end='')\" '" +
                                    ini.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[1024] = {};
        const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, pipe);
        ::pclose(pipe);
        EXPECT_EQ(std::string(buffer, read), (rig.root / "out").string());
    }
    {
        CSaveList list(&rig.viewer);
        EXPECT_EQ(WideToUtf8String(list.GetBatchFolder()), (rig.root / "out").string());
    }

    // A stored value that is no UTF-8, too long or no folder is ignored.
    const std::string bad[] = {std::string("/tmp/\xff\xfe"), "/" + std::string(300, 'a'),
                               (rig.root / "missing").string()};
    for (const std::string& value : bad) {
        std::ofstream(ini) << "[BatchSaveThumbnails]\nDir=" << value << "\n";
        CSaveList list(&rig.viewer);
        EXPECT_EQ(WideToUtf8String(list.GetBatchFolder()), shots);
        list.SetBatchFolder(Utf8StringToWide(shots));
    }
    SetPrefsFolderSpec(previousPrefs);
}

} // namespace thumbnail_pc_save_test
