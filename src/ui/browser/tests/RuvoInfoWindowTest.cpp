// The information window of a scan file, over real scan files and a recording host: cascade,
// title, window list, size limits, closing with Alt, camera-back records, the thumbnail view,
// the history commands, the IPTC write-back (read back by exiftool when it is installed) and
// the rename from the name field.
#include <gtest/gtest.h>

#include <new>

#include <ios>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTextEdit>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "InfoTestSupport.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "imagefiles/K40ImageData.h"
#include "platform/StringConversions.h"
#include "testing/run/TestPaths.h"
#include "ui/browser/BrowserHelpers.h"
#include "ui/browser/IconWindow.h"
#include "ui/browser/InfoThumbnail.h"
#include "ui/browser/RuvoInfoHost.h"
#include "ui/browser/RuvoInfoWindow.h"
#include "ui/browser/ThumbnailHandlerPC.h"
#include "ui/browser/tests/PlainViewerLink.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/BrowserContext.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/tests/FrameTestSupport.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/TextEntryDialog.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/WindowGlobals.h"

using vantrel::testing::TestPath;

namespace ruvo_info_window_test {

class CRecordingHost : public IRuvoInfoHost {
public:
    std::uint32_t GetFileSize(const CFileSpec&) override { return fileSize; }
    void RenameViewWindow(const CFileSpec& oldSpec, const CFileSpec& newSpec) override {
        renames.push_back(oldSpec.GetName() + ">" + newSpec.GetName());
    }
    CFileSpec GetFlowCurrentFile() override { return flowFile; }
    int GetFlowSettingIndex() override { return flowSetting; }
    void SetFlowSettingIndex(int index) override { flowSetting = index; }
    void SetFlowCurrentFile(const CFileSpec& spec) override { flowFile = spec; }
    bool OpenFileWithSetting(const CFileSpec&, int setting) override {
        opened.push_back(setting);
        return true;
    }
    void SendToPreview(unsigned message, QWidget* window) override { sent.emplace_back(message, window); }
    void PostToPreview(unsigned message, QWidget* window) override { posted.emplace_back(message, window); }
    void ImageChanged(const CFileSpec&) override {}
    bool IsCurrentImage(const CFileSpec&) override { return false; }
    std::unique_ptr<CImageSetting> MakeCurrentImageSetting() override {
        return std::make_unique<CImageSetting>(new CImageCorrection, new CImageDescription);
    }
    bool OfferKeyToPreview(CKeyMessage& message) override {
        offeredKeys.push_back(message.m_key);
        return takeKeys;
    }

    IPreviewViewLink* GetPreviewView() override {
        if (onPreviewView)
            onPreviewView();
        return nullptr;
    }

    std::function<void()> onPreviewView;
    std::uint32_t fileSize = 0;
    CFileSpec flowFile;
    int flowSetting = -1;
    std::vector<std::string> renames;
    std::vector<int> opened;
    std::vector<std::pair<unsigned, QWidget*>> sent;
    std::vector<std::pair<unsigned, QWidget*>> posted;
    std::vector<unsigned> offeredKeys;
    bool takeKeys = true;
};

class CScriptedKeys : public IKeyStateSource {
public:
    bool IsKeyHeld(int key) override { return (key == eHeldKeyAlt && alt) || (key == eHeldKeyCtrl && ctrl); }
    bool alt = false;
    bool ctrl = false;
};

// The main window with the Window menu that holds the window list.
class RuvoInfoWindow : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&presenter);
        CRuvoInfoWindow::ResetProcessState();
        main = std::make_unique<QMainWindow>();
        windowMenu = main->menuBar()->addMenu(QStringLiteral("Window"));
        AppendMenuItem(0, windowMenu, kInfoWindowMenuAnchor, QStringLiteral("Gather Windows"));
        SetAppMainWindow(main.get());
    }
    void TearDown() override {
        windows.clear();
        files.clear();
        SetAppMainWindow(nullptr);
        SetMessageBoxPresenter(nullptr);
        SetKeyStateSource(nullptr);
    }
    CRawImageFile* Load(const std::string& name) {
        files.push_back(std::make_unique<CRawImageFile>(folder.Spec(name)));
        files.back()->LoadMetadata();
        return files.back().get();
    }
    CRuvoInfoWindow* Open(CRawImageFile* file) {
        CRuvoInfoWindow* window = OpenRuvoInfoWindow(file, &host);
        if (window)
            windows.emplace_back(window);
        return window;
    }
    std::vector<std::string> MenuTexts() {
        std::vector<std::string> texts;
        for (QAction* action : windowMenu->actions())
            texts.push_back(action->text().toStdString());
        return texts;
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : presenter.TakeShown())
            texts.push_back(WideToUtf8String(box.m_text));
        return texts;
    }
    // The datasets of the number as the file on disk holds them.
    std::vector<std::string> OnDisk(const std::string& name, std::uint8_t dataset) {
        CRawImageFile file(folder.Spec(name));
        file.ReadIPTC();
        std::vector<std::string> texts;
        for (const CTagIPTC& d : file.GetIPTCHandler().GetDatasets())
            if (d.GetDatasetNumber() == dataset)
                texts.push_back(d.GetText());
        return texts;
    }
    QWidget* General(CRuvoInfoWindow* window, int id) { return GetDlgItem(window->GetGeneralPage(), id); }
    // The field loses the focus as when the user tabs away.
    void Leave(CRuvoInfoWindow* window, int id) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(General(window, id), &out);
    }
    // Runs the command and answers the text-entry dialog it opens: the text typed and OK, or
    // Cancel for an empty text. The prompt the dialog showed (empty when none opened).
    QString AnswerTextEntry(QObject* context, const QString& typed, const std::function<void()>& command) {
        QString prompt;
        QTimer::singleShot(0, context, [&] {
            if (auto* ask = dynamic_cast<CGetText*>(QApplication::activeModalWidget())) {
                prompt = ask->GetPromptLabel()->text();
                ask->GetEdit()->setText(typed);
                (typed.isEmpty() ? ask->GetCancelButton() : ask->GetOkButton())->click();
            }
        });
        command();
        return prompt;
    }

    CHeadlessMessageBoxPresenter presenter;
    CInfoScanFolder folder;
    CRecordingHost host;
    std::unique_ptr<QMainWindow> main;
    QMenu* windowMenu = nullptr;
    std::vector<std::unique_ptr<CRawImageFile>> files;
    std::vector<std::unique_ptr<CRuvoInfoWindow>> windows;
};

TEST_F(RuvoInfoWindow, WindowsCascadeCarryTheirTitleAndAreListedUntilClosed) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    ASSERT_TRUE(folder.Write("scan02.ruv", {"A"}, {}, 0));
    CRuvoInfoWindow* first = Open(Load("scan01.ruv"));
    CRuvoInfoWindow* second = Open(Load("scan02.ruv"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->pos(), QPoint(40, 40));
    EXPECT_EQ(second->pos(), QPoint(60, 60));
    first->ShowFile();
    second->ShowFile();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Properties - scan01.ruv"));
    EXPECT_EQ(first->GetMenuCommand(), 11024);
    EXPECT_EQ(second->GetMenuCommand(), 11025);
    EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"Gather Windows", "Properties - scan01.ruv",
                                                     "Properties - scan02.ruv"}));
    first->ShowFile();
    EXPECT_EQ(MenuTexts().size(), 3u) << "an entry is added once";

    // Only the height can change, between 220 and the screen height - 40.
    EXPECT_EQ(first->minimumWidth(), first->GetFixedWidth());
    EXPECT_EQ(first->maximumWidth(), first->GetFixedWidth());
    EXPECT_EQ(first->minimumHeight(), 220);
    EXPECT_EQ(first->maximumHeight(), QGuiApplication::primaryScreen()->geometry().height() - 40);
    EXPECT_EQ(GetItemText(first, kInfoSizeId), QStringLiteral("0 MB"));

    CScriptedKeys keys;
    SetKeyStateSource(&keys);
    second->close();
    EXPECT_TRUE(host.sent.empty()) << "without Alt only this window closes";
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(second->GetMenuCommand(), -1);
    keys.alt = true;
    first->close();
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].first, 30316u);
    EXPECT_EQ(host.sent[0].second, first);
    EXPECT_EQ(MenuTexts(), std::vector<std::string>{"Gather Windows"});
    EXPECT_TRUE(GetWindowMenuIds().empty());
}

// Counts the WM_EXITSIZEMOVE messages posted to a window.
class CExitSizeMoveCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == CWindowMessageEvent::EventType() &&
            static_cast<CWindowMessageEvent*>(event)->m_message == kWmExitSizeMove)
            ++count;
        return false;
    }
    int count = 0;
};

// A fault while the window is being placed is reported by its kind and the window built so
// far is handed back.
TEST_F(RuvoInfoWindow, AFaultWhileOpeningIsReportedByItsKind) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    const std::vector<std::pair<std::function<void()>, std::string>> faults = {
        {[] { throw std::bad_alloc(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {[] { throw std::ios_base::failure("disk"); }, "A file read/write operation failed!."},
    };
    for (const auto& [fault, report] : faults) {
        host.onPreviewView = fault;
        EXPECT_NE(Open(Load("scan01.ruv")), nullptr);
        EXPECT_EQ(Boxes(), std::vector<std::string>{report});
    }
    host.onPreviewView = nullptr;
}

TEST_F(RuvoInfoWindow, MaximisedKeepsItsCornerAndTitleDoubleClickEndsTheSizing) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    CRuvoInfoWindow* window = Open(Load("scan01.ruv"));
    ASSERT_TRUE(window);
    window->ShowFile();
    window->move(100, 120);
    QCoreApplication::processEvents();
    CExitSizeMoveCounter counter;
    window->installEventFilter(&counter);

    // The size rule (the primary button is up here): a maximised size or one after a title
    // double click posts the end of sizing and clears the mark; a restore does not.
    struct Case {
        int sizeType;
        bool doubleClicked;
        bool posts;
    } cases[] = {{2, false, true}, {1, true, true}, {2, true, true}, {0, true, false}, {0, false, false},
                 {1, false, false}};
    for (const Case& c : cases) {
        counter.count = 0;
        if (c.doubleClicked) {
            bool handled = false;
            window->WindowProc(kInfoWmNcLButtonDblClk, 0, 0, handled);
        }
        EXPECT_EQ(window->IsTitleDoubleClicked(), c.doubleClicked);
        EXPECT_EQ(window->OnInfoSize(c.sizeType), c.posts) << c.sizeType << c.doubleClicked;
        QCoreApplication::sendPostedEvents(window);
        EXPECT_EQ(counter.count, c.posts ? 1 : 0) << c.sizeType << c.doubleClicked;
        EXPECT_EQ(window->IsTitleDoubleClicked(), c.doubleClicked && !c.posts);
        if (window->IsTitleDoubleClicked()) {
            window->OnInfoSize(2); // clears the mark for the next case
            QCoreApplication::sendPostedEvents(window);
        }
    }

    // Maximised: the same corner and width, the maximum tracking height.
    const int maxHeight = QGuiApplication::primaryScreen()->geometry().height() - 40;
    EXPECT_EQ(window->GetMaximizedRect(), QRect(100, 120, window->GetFixedWidth(), maxHeight));
    counter.count = 0;
    window->showMaximized();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(QRect(window->pos(), window->size()), QRect(100, 120, window->GetFixedWidth(), maxHeight));
    EXPECT_GE(counter.count, 1) << "a maximised size ends the sizing";
    window->removeEventFilter(&counter);
}

TEST_F(RuvoInfoWindow, WindowListCommandsStayWithinTheirRange) {
    CRuvoInfoWindow::ResetProcessState(13523);
    AddWindowMenuId(13523);
    EXPECT_EQ(CRuvoInfoWindow::NextFreeMenuCommand(), 13524);
    AddWindowMenuId(13524);
    AddWindowMenuId(11024);
    EXPECT_EQ(CRuvoInfoWindow::NextFreeMenuCommand(), 11025) << "wraps to the range's start, never below it";
    for (int id : {13523, 13524, 11024})
        RemoveWindowMenuId(id);
}

TEST_F(RuvoInfoWindow, ACameraBackRecordShowsItsLabelHasNoHistoryAndCannotBeEdited) {
    ASSERT_TRUE(folder.Write("back.ruv", {"A"}, {CTagIPTC(kIPTCByline, "Anna")}, 2));
    CRawImageFile* file = Load("back.ruv");
    ASSERT_EQ(file->GetImageKind(), 2);
    CRuvoInfoWindow* window = Open(file);
    ASSERT_TRUE(window);
    window->ShowFile();
    EXPECT_FALSE(GetDlgItem(window, kInfoCameraLabelId)->isHidden());
    EXPECT_TRUE(GetDlgItem(window, kInfoPageSelectorId)->isHidden());
    EXPECT_EQ(window->GetHistoryPage(), nullptr);
    EXPECT_FALSE(GetDlgItem(window, kInfoNameId)->isEnabled());
    for (int id : {kGeneralBylineId, kGeneralCopyrightId, kGeneralCaptionId, kGeneralKeywordsId, kGeneralAddKeywordId,
                   kGeneralRemoveKeywordId})
        EXPECT_FALSE(General(window, id)->isEnabled()) << id;
    EXPECT_EQ(GetItemText(window, kInfoSizeId), QStringLiteral("32 MB")) << "no image record";
    window->TogglePage();
    EXPECT_EQ(window->GetPageSelection(), 0) << "F10 does not switch pages";

    auto* record = new CK40_ImageData;
    record->m_width = 4000;
    record->m_height = 3000;
    CRawImageFile back(record);
    EXPECT_EQ(InfoSizeText(back, 0, true), "22 MB");
    EXPECT_EQ(InfoSizeText(back, 0x1FFFFFF, false), "31 MB");
}

TEST_F(RuvoInfoWindow, TheThumbnailTakesTheBlockHeightAndTheImageAspect) {
    EXPECT_EQ(CThumbnail::ViewWidth(60, 300, 200, 0), 90);
    EXPECT_EQ(CThumbnail::ViewWidth(60, 300, 200, 50), 50);
    EXPECT_EQ(CThumbnail::ViewWidth(60, 200, 300, 0), 40);

    ASSERT_TRUE(folder.Write("thumb.ruv", {"A"}, {}, 0));
    {
        CRawImageFile file(folder.Spec("thumb.ruv"));
        std::vector<std::uint8_t> pixels(300 * 200 * 3);
        for (std::size_t p = 0; p < pixels.size(); p += 3) {
            pixels[p] = 200;
            pixels[p + 1] = 40;
            pixels[p + 2] = 10;
        }
        ASSERT_EQ(file.WriteTagData(300, 200, pixels.data()), 0);
        ASSERT_EQ(file.Save(), 0);
        file.Close();
    }
    CRuvoInfoWindow* window = Open(Load("thumb.ruv"));
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(window->LoadThumbnail());
    CThumbnail* view = window->GetThumbnail();
    EXPECT_EQ(view->height(), 60);
    EXPECT_EQ(view->width(), 90);
    const QImage picture = view->grab().toImage();
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_EQ(centre, QColor(200, 40, 10)) << "red, green, blue as the file stores them";
    const CImageDIB* before = view->GetImage();
    const std::uint8_t* buffer = view->GetBuffer();
    ASSERT_TRUE(window->LoadThumbnail());
    EXPECT_EQ(view->GetImage(), before) << "the picture is reused";
    EXPECT_EQ(view->GetBuffer(), buffer) << "the pixel buffer is reused";

    // A file without a stored picture, and one that has gone, keep the old picture and size.
    ASSERT_TRUE(folder.Write("bare.ruv", {"A"}, {}, 0));
    CRawImageFile* bare = Load("bare.ruv");
    std::filesystem::remove(folder.root / "bare.ruv");
    EXPECT_FALSE(view->Render(bare));
    EXPECT_EQ(view->size(), QSize(90, 60));
    EXPECT_EQ(view->grab().toImage().pixelColor(45, 30), QColor(200, 40, 10));
    for (const std::string& box : Boxes())
        EXPECT_EQ(box, "A file read/write operation failed!.");
}

TEST_F(RuvoInfoWindow, HistoryAddsUniqueNamesDeletesAllButTheCurrentAndGuardsLoad) {
    ASSERT_TRUE(folder.Write("A.ruv", {"first", "second", "third"}, {}, 0));
    CRawImageFile* file = Load("A.ruv");
    CRuvoInfoWindow* window = Open(file);
    ASSERT_TRUE(window);
    window->ShowFile();
    CSettingsList& list = window->GetSettingsList();
    ASSERT_EQ(list.GetCount(), 3);
    window->TogglePage();
    ASSERT_TRUE(window->GetHistoryPage()->isVisible());

    // The setting open in the preview cannot be loaded again.
    host.flowFile = file->GetFileSpec();
    host.flowSetting = 1;
    QWidget* load = GetDlgItem(window->GetHistoryPage(), kHistoryLoadId);
    list.item(1)->setSelected(true);
    window->UpdateControlStates();
    EXPECT_FALSE(load->isEnabled());
    list.clearSelection();
    list.item(2)->setSelected(true);
    window->UpdateControlStates();
    EXPECT_TRUE(load->isEnabled());
    window->LoadSelectedSetting(-1);
    EXPECT_EQ(host.opened, std::vector<int>{2});

    // Making line 2 current writes the index into the file; its button then goes off.
    QWidget* makeCurrent = GetDlgItem(window->GetHistoryPage(), kHistoryMakeCurrentId);
    EXPECT_TRUE(makeCurrent->isEnabled());
    window->MakeSelectedSettingCurrent();
    EXPECT_FALSE(makeCurrent->isEnabled());
    {
        CRawImageFile reread(folder.Spec("A.ruv"));
        EXPECT_EQ(reread.GetCurrentSettingIndex(), 2);
    }
    file->SetCurrentSetting(0);
    ASSERT_EQ(file->WriteSettings(), 0);

    // Deleting every line with the current one among them deletes only the others.
    ASSERT_EQ(file->GetCurrentSettingIndex(), 0);
    list.selectAll();
    window->DeleteSelectedSettings();
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(host.flowSetting, -1) << "the open setting was deleted";
    {
        CRawImageFile reread(folder.Spec("A.ruv"));
        ASSERT_EQ(reread.GetSettingCount(), 1);
        EXPECT_EQ(reread.GetSetting(0)->GetName(), "first");
    }

    window->AddCurrentSetting();
    window->AddCurrentSetting();
    CRawImageFile reread(folder.Spec("A.ruv"));
    ASSERT_EQ(reread.GetSettingCount(), 3);
    EXPECT_EQ(reread.GetSetting(1)->GetName(), "* A");
    EXPECT_EQ(reread.GetSetting(2)->GetName(), "* A #1");
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetFirstSelected(), 2);
}

TEST_F(RuvoInfoWindow, CaptionIsWrittenOnceWhenChangedAndNotWhileFilling) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {CTagIPTC(kIPTCCaption, "old")}, 0));
    CRuvoInfoWindow* window = Open(Load("scan01.ruv"));
    ASSERT_TRUE(window);
    window->ShowFile();
    auto* caption = static_cast<QTextEdit*>(General(window, kGeneralCaptionId));
    EXPECT_EQ(caption->toPlainText(), QStringLiteral("old"));

    caption->setPlainText(QStringLiteral("Harbour at dawn"));
    Leave(window, kGeneralCaptionId);
    EXPECT_EQ(OnDisk("scan01.ruv", kIPTCCaption), std::vector<std::string>{"Harbour at dawn"});

    // Someone else changes the caption; leaving the unchanged field again writes nothing.
    {
        CRawImageFile other(folder.Spec("scan01.ruv"));
        other.ReadIPTC();
        other.SetIPTCValue(CTagIPTC(kIPTCCaption, "elsewhere"));
        ASSERT_EQ(other.Save(), 0);
        other.Close();
    }
    Leave(window, kGeneralCaptionId);
    EXPECT_EQ(OnDisk("scan01.ruv", kIPTCCaption), std::vector<std::string>{"elsewhere"});

    // While the window fills, leaving a field only changes the stored text.
    window->SetReady(false);
    auto* byline = static_cast<QLineEdit*>(General(window, kGeneralBylineId));
    byline->setText(QStringLiteral("Filling"));
    Leave(window, kGeneralBylineId);
    window->SetReady(true);
    Leave(window, kGeneralBylineId);
    EXPECT_TRUE(OnDisk("scan01.ruv", kIPTCByline).empty());
}

TEST_F(RuvoInfoWindow, AFailedSaveIsReportedAndRetriedOnTheNextLeave) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    CRawImageFile* file = Load("scan01.ruv");
    CRuvoInfoWindow* window = Open(file);
    ASSERT_TRUE(window);
    window->ShowFile();
    // A folder in the file's place makes the save fail.
    const auto path = folder.root / "scan01.ruv";
    const auto aside = folder.root / "aside.bin";
    std::filesystem::rename(path, aside);
    std::filesystem::create_directory(path);
    auto* copyright = static_cast<QLineEdit*>(General(window, kGeneralCopyrightId));
    copyright->setText(QStringLiteral("(c) Anna"));
    Leave(window, kGeneralCopyrightId);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"A file read/write operation failed!."});
    std::filesystem::remove(path);
    std::filesystem::rename(aside, path);
    Leave(window, kGeneralCopyrightId);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(OnDisk("scan01.ruv", kIPTCCopyright), std::vector<std::string>{"(c) Anna"});
}

TEST_F(RuvoInfoWindow, KeywordsAreReadPastEmptyOnesStoredOnceAndRemoved) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"},
                             {CTagIPTC(kIPTCKeywords, "a"), CTagIPTC(kIPTCKeywords, ""), CTagIPTC(kIPTCKeywords, "b")}, 0));
    CRuvoInfoWindow* window = Open(Load("scan01.ruv"));
    ASSERT_TRUE(window);
    window->ShowFile();
    CKeywordList& keywords = window->GetKeywordList();
    EXPECT_EQ(keywords.GetKeywords(), (std::vector<std::string>{"a", "b"}));

    // The page's Add button asks for the keyword; one the file has is stored once.
    auto* add = static_cast<QPushButton*>(General(window, kGeneralAddKeywordId));
    EXPECT_EQ(AnswerTextEntry(window, QStringLiteral("b"), [&] { add->click(); }), QStringLiteral("Add keyword:"));
    EXPECT_EQ(keywords.GetKeywords(), (std::vector<std::string>{"a", "b", "b"})) << "the line stays until the next fill";
    EXPECT_EQ(OnDisk("scan01.ruv", kIPTCKeywords), (std::vector<std::string>{"a", "b"}));
    // The window's own add-keyword command asks the same; the keyword is stored as ANSI bytes.
    const auto command = [&] {
        bool handled = false;
        window->WindowProc(kWmCommand, kGeneralAddKeywordId, 0, handled);
        EXPECT_TRUE(handled);
    };
    EXPECT_EQ(AnswerTextEntry(window, QString::fromUtf8("caf\u00E9"), command), QStringLiteral("Add keyword:"));
    EXPECT_EQ(OnDisk("scan01.ruv", kIPTCKeywords), (std::vector<std::string>{"a", "b", "caf\xE9"}));
    // Cancel adds nothing.
    AnswerTextEntry(window, QString(), [&] { add->click(); });
    EXPECT_EQ(keywords.GetCount(), 4);
    window->FillFromFile();
    EXPECT_EQ(keywords.GetKeywords(), (std::vector<std::string>{"a", "b", "caf\xE9"}));

    // The themed remove button (on the page's theme helper) removes the selected keywords.
    auto* remove = dynamic_cast<CXPStyleButtonST*>(General(window, kGeneralRemoveKeywordId));
    ASSERT_NE(remove, nullptr);
    EXPECT_NE(remove->GetThemeHelper(), nullptr);
    EXPECT_NE(dynamic_cast<CXPStyleButtonST*>(General(window, kGeneralAddKeywordId)), nullptr);
    keywords.selectAll();
    window->UpdateControlStates();
    ASSERT_TRUE(remove->isEnabled()) << "a selection enables the button";
    remove->click();
    EXPECT_EQ(keywords.GetCount(), 0);
    EXPECT_TRUE(OnDisk("scan01.ruv", kIPTCKeywords).empty());
}

TEST_F(RuvoInfoWindow, ExiftoolReadsTheTypedIptcBack) {
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    CRuvoInfoWindow* window = Open(Load("scan01.ruv"));
    ASSERT_TRUE(window);
    window->ShowFile();
    static_cast<QLineEdit*>(General(window, kGeneralBylineId))->setText(QStringLiteral("Anna Berg"));
    Leave(window, kGeneralBylineId);
    static_cast<QLineEdit*>(General(window, kGeneralCopyrightId))->setText(QStringLiteral("(c) 2026 Anna"));
    Leave(window, kGeneralCopyrightId);
    static_cast<QTextEdit*>(General(window, kGeneralCaptionId))->setPlainText(QStringLiteral("Café at noon"));
    Leave(window, kGeneralCaptionId);
    auto* add = static_cast<QPushButton*>(General(window, kGeneralAddKeywordId));
    AnswerTextEntry(window, QStringLiteral("sea"), [&] { add->click(); });
    AnswerTextEntry(window, QStringLiteral("sky"), [&] { add->click(); });

    const std::string output = (folder.root / "exif.txt").string();
    const std::string command = "exiftool -s -IPTC:All -charset iptc=cp1252 '" + folder.Spec("scan01.ruv").GetFullPath() +
                                "' > '" + output + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    EXPECT_NE(report.find("By-line                         : Anna Berg"), std::string::npos) << report;
    EXPECT_NE(report.find("CopyrightNotice                 : (c) 2026 Anna"), std::string::npos) << report;
    EXPECT_NE(report.find("Caption-Abstract                : Café at noon"), std::string::npos) << report;
    EXPECT_NE(report.find("Keywords                        : sea, sky"), std::string::npos) << report;
}

TEST_F(RuvoInfoWindow, TypedNamesRenameTheFileButNeverReplaceOrLeaveTheFolder) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    ASSERT_TRUE(folder.Write("taken.ruv", {"A"}, {}, 0));
    CRawImageFile* file = Load("scan01.ruv");
    CRuvoInfoWindow* window = Open(file);
    ASSERT_TRUE(window);
    window->ShowFile();
    auto* name = static_cast<QLineEdit*>(GetDlgItem(window, kInfoNameId));
    for (const char* refused : {"a/b", "a\\b", ".", "..", ".hidden", "Sunset ==="}) {
        name->setText(QString::fromUtf8(refused));
        window->OnNameKillFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(name->text(), QStringLiteral("scan01")) << refused;
        EXPECT_EQ(file->GetFileSpec().GetName(), "scan01.ruv") << refused;
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Illegal setting name."});

    name->setText(QStringLiteral("taken"));
    window->OnNameKillFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(name->text(), QStringLiteral("scan01")) << "an existing file is never replaced";
    EXPECT_TRUE(std::filesystem::exists(folder.root / "scan01.ruv"));

    host.flowFile = file->GetFileSpec();
    main->setWindowTitle(QStringLiteral("Vantrel - ") + QString::fromStdString(file->GetFileSpec().GetFullPath()));
    name->setText(QStringLiteral("Harbour 1"));
    window->OnNameKillFocus();
    EXPECT_EQ(file->GetFileSpec().GetName(), "Harbour 1.ruv");
    EXPECT_TRUE(std::filesystem::exists(folder.root / "Harbour 1.ruv"));
    EXPECT_FALSE(std::filesystem::exists(folder.root / "scan01.ruv"));
    EXPECT_EQ(host.renames, std::vector<std::string>{"scan01.ruv>Harbour 1.ruv"});
    EXPECT_EQ(host.flowFile.GetName(), "Harbour 1.ruv");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Properties - Harbour 1.ruv"));
    EXPECT_EQ(MenuTexts(), (std::vector<std::string>{"Gather Windows", "Properties - Harbour 1.ruv"}));
    EXPECT_EQ(main->windowTitle(),
              QStringLiteral("Vantrel - ") + QString::fromStdString((folder.root / "Harbour 1.ruv").string()));
}

TEST_F(RuvoInfoWindow, AKeywordOrFieldThatDoesNotFitShowsInFullAsATip) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"},
                             {CTagIPTC(kIPTCKeywords, "sea"),
                              CTagIPTC(kIPTCKeywords, "a keyword far longer than the list is wide, really")},
                             0));
    CRuvoInfoWindow* window = Open(Load("scan01.ruv"));
    ASSERT_TRUE(window);
    window->ShowFile();
    CRuvoGeneralInfo* page = window->GetGeneralPage();
    CKeywordList& list = window->GetKeywordList();
    auto lineCentre = [&](int row) {
        return list.viewport()->mapToGlobal(list.visualItemRect(list.item(row)).center());
    };
    EXPECT_TRUE(page->GetToolTip().ShowTipAt(&list, lineCentre(0)).isEmpty()) << "a short keyword shows no tip";
    const QString tip = page->GetToolTip().ShowTipAt(&list, lineCentre(1));
    EXPECT_TRUE(tip.contains(QStringLiteral("a keyword far longer than the list is wide, really"))) << tip.toStdString();
    EXPECT_EQ(page->GetToolTip().GetLastShownPoint(),
              list.viewport()->mapToGlobal(list.visualItemRect(list.item(1)).topLeft()));

    auto* byline = static_cast<QLineEdit*>(General(window, kGeneralBylineId));
    byline->setText(QStringLiteral("Anna"));
    const QPoint inside = byline->mapToGlobal(QPoint(4, 4));
    EXPECT_TRUE(page->GetToolTip().ShowTipAt(byline, inside).isEmpty());
    byline->setText(QString(80, QLatin1Char('W')));
    EXPECT_FALSE(page->GetToolTip().ShowTipAt(byline, inside).isEmpty());
    page->GetToolTip().HideTooltip();
}

// Answers No to every question.
class CRefusingPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        CHeadlessMessageBoxPresenter::ShowBox(request);
        return (request.m_type & MB_YESNO) == MB_YESNO ? IDNO : IDOK;
    }
};

TEST_F(RuvoInfoWindow, ATextWindows1252CannotHoldIsAskedAboutNotChangedSilently) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {CTagIPTC(kIPTCCaption, "old")}, 0));
    CRuvoInfoWindow* window = Open(Load("scan01.ruv"));
    ASSERT_TRUE(window);
    window->ShowFile();
    CRefusingPresenter refusing;
    SetMessageBoxPresenter(&refusing);
    auto* caption = static_cast<QTextEdit*>(General(window, kGeneralCaptionId));
    caption->setPlainText(QString::fromUtf8("Smile \u263A"));
    window->OnFieldKillFocus(kGeneralCaptionId);
    const auto asked = refusing.TakeShown();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(WideToUtf8String(asked[0].m_text).find("Data will be lost"), std::string::npos);
    EXPECT_EQ(caption->toPlainText(), QStringLiteral("old")) << "declined: the field shows the stored text";
    EXPECT_EQ(OnDisk("scan01.ruv", kIPTCCaption), std::vector<std::string>{"old"});

    SetMessageBoxPresenter(&presenter);
    caption->setPlainText(QString::fromUtf8("Smile \u263A"));
    window->OnFieldKillFocus(kGeneralCaptionId);
    EXPECT_EQ(OnDisk("scan01.ruv", kIPTCCaption), std::vector<std::string>{"Smile ?"}) << "accepted: converted";
    presenter.TakeShown();
}

TEST_F(RuvoInfoWindow, TheFieldsKeepTheAcceleratorsAndCtrlKeysReachThePreview) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    CRuvoInfoWindow* window = Open(Load("scan01.ruv"));
    ASSERT_TRUE(window);
    window->ShowFile();
    // The name, by-line and copyright are accelerator-aware edits, the caption the rich one,
    // all hosted by the window (Ctrl+W closes it).
    for (int id : {kGeneralBylineId, kGeneralCopyrightId}) {
        auto* edit = dynamic_cast<CAccelAwareEdit*>(General(window, id));
        ASSERT_NE(edit, nullptr) << id;
        EXPECT_EQ(edit->GetHostWindow(), window);
    }
    auto* name = dynamic_cast<CAccelAwareEdit*>(GetDlgItem(window, kInfoNameId));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetHostWindow(), window);
    auto* caption = dynamic_cast<CRichAccelAwareEdit*>(General(window, kGeneralCaptionId));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->GetHostWindow(), window);
    EXPECT_FALSE(caption->acceptRichText()) << "the caption stays plain text";

    // A key the window does not take goes to the preview only while Ctrl is held.
    CScriptedKeys keys;
    SetKeyStateSource(&keys);
    auto press = [&](unsigned key) {
        CKeyMessage message;
        message.m_message = kWmKeyDown;
        message.m_key = key;
        return window->PreTranslateMessage(message);
    };
    EXPECT_FALSE(press(0x27)); // Right without Ctrl
    EXPECT_TRUE(host.offeredKeys.empty());
    keys.ctrl = true;
    EXPECT_TRUE(press(0x27));
    host.takeKeys = false;
    EXPECT_FALSE(press('S' + 1)); // a key the preview does not take stays unhandled
    EXPECT_EQ(host.offeredKeys, (std::vector<unsigned>{0x27, 'S' + 1}));
    EXPECT_TRUE(press(0x79)) << "F10 stays the window's";
    EXPECT_EQ(host.offeredKeys.size(), 2u);
    SetKeyStateSource(nullptr);
}

class CPlainViewer : public CPlainViewerLink {
public:
    QWidget* GetViewerWidget() override { return &widget; }
    QWidget widget;
};

TEST_F(RuvoInfoWindow, TheImageListOpensRenamesAndClosesRealWindows) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    // The list's viewer sits in a tool window of the preview's view (the image browser).
    CFakePreviewView view;
    QObject viewObject;
    view.m_linkObject = &viewObject;
    CToolWindow browser(131, nullptr);
    browser.SetLinks(nullptr, &view, 8);
    CPlainViewer viewer;
    viewer.widget.setParent(&browser);
    CThumbnailHandlerPC list(&viewer);
    auto* record = new CRawImageFile(folder.Spec("scan01.ruv"));
    record->LoadMetadata();
    list.AddImage(record);
    InstallRuvoInfoWindows();
    ASSERT_TRUE(list.OpenInfoWindow(folder.Spec("scan01.ruv")));
    auto* window = dynamic_cast<CRuvoInfoWindow*>(list.FindInfoWindow(folder.Spec("scan01.ruv")));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Properties - scan01.ruv"));
    EXPECT_EQ(MenuTexts().back(), "Properties - scan01.ruv");

    // The window has the browser's view: the tool window's own view keys reach the preview.
    EXPECT_EQ(window->GetView(), &view);
    for (unsigned key : {0x10u /* Shift */, 0x76u /* F7 */, 0x7Au /* F11 */}) {
        CKeyMessage message;
        message.m_message = kWmKeyDown;
        message.m_key = key;
        EXPECT_TRUE(window->PreTranslateMessage(message)) << key;
    }
    EXPECT_EQ(view.m_window.m_posted, (std::vector<CRecordedMessage>{
                                          {kWmKeyDown, 0x10, 0}, {kWmKeyDown, 0x76, 0}, {kWmKeyDown, 0x7A, 0}}));

    auto* name = static_cast<QLineEdit*>(GetDlgItem(window, kInfoNameId));
    name->setText(QStringLiteral("scan02"));
    window->OnNameKillFocus();
    EXPECT_EQ(list.FindInfoWindow(folder.Spec("scan02.ruv")), window) << "the list follows the rename";
    EXPECT_TRUE(list.CloseInfoWindow(folder.Spec("scan02.ruv")));
    EXPECT_EQ(MenuTexts(), std::vector<std::string>{"Gather Windows"});
    SetRuvoInfoWindowFactory(nullptr);
}

TEST_F(RuvoInfoWindow, TheBrowserWindowFindsItsVisibleAndListedInformationWindowsAndHearsOfAPurge) {
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    CFakePreviewView view;
    QObject viewObject;
    view.m_linkObject = &viewObject;
    CIconWindow browser(nullptr, &view, CIconWindow::kBrowserToolIndex, false);
    ASSERT_TRUE(browser.CreateWindow());
    CThumbnailHandlerPC list(browser.GetViewer());
    browser.SetThumbnailHandler(&list, false);
    auto* record = new CRawImageFile(folder.Spec("scan01.ruv"));
    record->LoadMetadata();
    list.AddImage(record);
    InstallRuvoInfoWindows();
    EXPECT_EQ(browser.FindVisibleImageWindow(), nullptr);
    ASSERT_TRUE(list.OpenInfoWindow(folder.Spec("scan01.ruv")));
    auto* window = dynamic_cast<CRuvoInfoWindow*>(list.FindInfoWindow(folder.Spec("scan01.ruv")));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(browser.FindVisibleImageWindow(), window);
    // The window menu lists it under its command, through which the main window finds it.
    ASSERT_GE(window->GetMenuCommand(), kFirstInfoWindowCommand);
    EXPECT_EQ(browser.FindImageWindowOfCommand(window->GetMenuCommand()), window);
    EXPECT_EQ(browser.FindImageWindowOfCommand(window->GetMenuCommand() + 1), nullptr);
    // A modal browser action disables the program's other windows, this list's information
    // windows among them, and enables them again when it ends.
    {
        QWidget main;
        CPreverveZOrder::SetMainWindowSource([&] { return &main; });
        GetBrowserContext().findBrowserWindow = [&](bool isBank) -> QWidget* { return isBank ? nullptr : &browser; };
        {
            CPreverveZOrder guard(&browser);
            EXPECT_FALSE(main.isEnabled());
            EXPECT_FALSE(window->IsEnabled()) << "the information window is held off while the action runs";
        }
        EXPECT_TRUE(main.isEnabled());
        EXPECT_TRUE(window->IsEnabled());
        GetBrowserContext().findBrowserWindow = nullptr;
        CPreverveZOrder::SetMainWindowSource(nullptr);
    }
    window->Hide();
    EXPECT_EQ(browser.FindVisibleImageWindow(), nullptr);
    EXPECT_TRUE(list.CloseInfoWindow(folder.Spec("scan01.ruv")));
    SetRuvoInfoWindowFactory(nullptr);

    // A purge (the record was not seen by a read) reaches the preview window as 30306.
    view.m_window.m_posted.clear();
    list.PurgeRemovedImages();
    EXPECT_EQ(list.FindImage(folder.Spec("scan01.ruv"), true), nullptr);
    bool told = false;
    for (const CRecordedMessage& message : view.m_window.m_posted)
        told = told || message.message == 30306;
    EXPECT_TRUE(told);
    browser.SetThumbnailHandler(nullptr, false);
}

} // namespace ruvo_info_window_test

// On a real (virtual) display: the screen shows the window's title, its name field and the
// file's thumbnail in the stored colour.
TEST(RealWindowInfo, TheInformationWindowShowsTheFilesThumbnailOnScreen) {
    using namespace ruvo_info_window_test;
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (runs under xvfb-run)";
    CInfoScanFolder folder;
    ASSERT_TRUE(folder.Write("scan01.ruv", {"A"}, {}, 0));
    {
        CRawImageFile file(folder.Spec("scan01.ruv"));
        std::vector<std::uint8_t> pixels(300 * 200 * 3);
        for (std::size_t p = 0; p < pixels.size(); p += 3) {
            pixels[p] = 30;
            pixels[p + 1] = 160;
            pixels[p + 2] = 220;
        }
        ASSERT_EQ(file.WriteTagData(300, 200, pixels.data()), 0);
        ASSERT_EQ(file.Save(), 0);
        file.Close();
    }
    CRuvoInfoWindow::ResetProcessState();
    CRecordingHost host;
    CRawImageFile file(folder.Spec("scan01.ruv"));
    file.LoadMetadata();
    std::unique_ptr<CRuvoInfoWindow> window(OpenRuvoInfoWindow(&file, &host));
    ASSERT_TRUE(window);
    window->ShowFile();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    screen.save(
        QString::fromStdString(std::string(TestPath("VANTREL_TEST_OUTPUT_FOLDER")) + "/info-window.png"));
    CThumbnail* view = window->GetThumbnail();
    EXPECT_EQ(view->size(), QSize(90, 60));
    const QPoint centre = view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2));
    EXPECT_EQ(QColor(screen.pixel(centre)), QColor(30, 160, 220)) << "the stored thumbnail's colour on screen";
    auto* name = static_cast<QLineEdit*>(GetDlgItem(window.get(), kInfoNameId));
    EXPECT_EQ(name->text(), QStringLiteral("scan01"));
    EXPECT_TRUE(name->isVisible());
}
