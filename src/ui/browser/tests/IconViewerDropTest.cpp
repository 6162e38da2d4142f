// Drops on the viewers: bank icons dropped on the image browser load the bank's selection;
// drops inside one viewer, on the bank's viewer and from the file manager are refused. The
// dropped-image question dialog's preselection and answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QTimer>

#include "platform/StringConversions.h"
#include "ui/app/App.h"
#include "ui/browser/DragFileBlock.h"
#include "ui/browser/IconViewerDrop.h"
#include "ui/browser/IconWindow.h"
#include "ui/frame/DragNDropImage.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/frame/ToolWindowFactory.h"

#include "BrowserTestSupport.h"

namespace {
struct CDropRig {
    CBrowserContextGuard guard;
    CFakeIconList browserList;
    CFakeIconList bankList;
    CIconWindow browser{nullptr, nullptr, CIconWindow::kBrowserToolIndex, false};
    CIconWindow bank{nullptr, nullptr, CIconWindow::kBankToolIndex, true};
    int released = 0;
    int drops = 0;
    CDropRig() {
        browserList.AddNamed(4);
        bankList.bank = true;
        bankList.folder = "/bank/";
        bankList.AddNamed(5);
        browser.SetThumbnailHandler(&browserList, false);
        bank.SetThumbnailHandler(&bankList, false);
        EXPECT_TRUE(browser.CreateWindow());
        EXPECT_TRUE(bank.CreateWindow());
        GetBrowserContext().findBrowserWindow = [this](bool isBank) -> QWidget* {
            return isBank ? static_cast<QWidget*>(&bank) : &browser;
        };
        GetBrowserContext().mouseReleased = [this] { ++released; };
        // As the application does: a visible bank window hears of the drop.
        GetBrowserContext().browserDrop = [this] {
            ++drops;
            if (bank.isVisible())
                bank.NotifyDrop();
        };
    }
    CIconViewer* Browser() { return browser.GetViewer(); }
    CIconViewer* Bank() { return bank.GetViewer(); }
};

QMimeData* BlockData(const std::vector<std::u16string>& paths) {
    auto* data = new QMimeData;
    const std::vector<std::uint8_t> block = MakeDragFileBlock(paths, static_cast<std::uint32_t>(paths.size()));
    data->setData(
        QString::fromLatin1(kBrowserDragMimeType),
        QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
    return data;
}
} // namespace

TEST(IconViewerDrop, OnlyDragsOfAnotherViewerAreTakenAndNeverByTheBank) {
    CDropRig rig;
    std::unique_ptr<QMimeData> data(BlockData({u"/bank/Scan 2.ruv"}));
    CIconViewerOleDropTarget* browserTarget = rig.Browser()->GetDropTarget();
    CIconViewerOleDropTarget* bankTarget = rig.Bank()->GetDropTarget();
    const QPoint at(10, 10);
    // No drag source: refused.
    EXPECT_FALSE(browserTarget->OnDragEnter(rig.Browser(), data.get(), 0, at));
    GetBrowserContext().pDragSourceViewer = rig.Bank();
    EXPECT_TRUE(browserTarget->OnDragEnter(rig.Browser(), data.get(), 0, at));
    EXPECT_TRUE(browserTarget->OnDragOver(rig.Browser(), data.get(), 0, at));
    // The end of the mouse action empties the target.
    EXPECT_EQ(browserTarget->m_fileNames, std::vector<std::u16string>{u"/bank/Scan 2.ruv"});
    rig.Browser()->FinishMouseAction();
    EXPECT_TRUE(browserTarget->m_fileNames.empty());
    EXPECT_EQ(browserTarget->m_nHotSpotY, -10);
    browserTarget->OnDragLeave(rig.Browser());
    // Onto the bank's viewer: refused, whoever started the drag; a drop there is taken and
    // does nothing.
    GetBrowserContext().pDragSourceViewer = rig.Browser();
    EXPECT_FALSE(bankTarget->OnDragEnter(rig.Bank(), data.get(), 0, at));
    EXPECT_TRUE(bankTarget->OnDrop(rig.Bank(), data.get(), at));
    // Inside the source viewer: refused.
    EXPECT_FALSE(browserTarget->OnDragOver(rig.Browser(), data.get(), 0, at));
    EXPECT_FALSE(browserTarget->OnDrop(rig.Browser(), data.get(), at));
    // The file manager's list of files: refused.
    GetBrowserContext().pDragSourceViewer = rig.Bank();
    QMimeData files;
    files.setData(QStringLiteral("text/uri-list"), "file:///bank/Scan%202.ruv\r\n");
    EXPECT_FALSE(browserTarget->OnDragEnter(rig.Browser(), &files, 0, at));
    EXPECT_FALSE(browserTarget->OnDrop(rig.Browser(), &files, at));
    EXPECT_TRUE(rig.bankList.bankLoadOwners.empty());
}

TEST(IconViewerDrop, BankIconsDroppedOnTheBrowserLoadTheBanksSelection) {
    CDropRig rig;
    GetBrowserContext().pDragSourceViewer = rig.Bank();
    std::unique_ptr<QMimeData> data(BlockData({u"/bank/Scan 2.ruv", u"/bank/Scan 4.ruv"}));
    CIconViewerOleDropTarget* target = rig.Browser()->GetDropTarget();
    // The bank window is hidden: taken, nothing loaded.
    EXPECT_TRUE(target->OnDrop(rig.Browser(), data.get(), QPoint(5, 5)));
    EXPECT_TRUE(rig.bankList.bankLoadOwners.empty());
    EXPECT_EQ(rig.released, 1);
    EXPECT_EQ(rig.drops, 0);
    rig.bank.show();
    EXPECT_TRUE(target->OnDrop(rig.Browser(), data.get(), QPoint(5, 5)));
    EXPECT_EQ(rig.drops, 1); // the application is told, and the bank loads its selection
    EXPECT_EQ(rig.bankList.bankLoadOwners, std::vector<QWidget*>{&rig.bank});
    // The bank loads its own selection whatever the first path names; an empty first path or a
    // damaged block loads nothing.
    std::unique_ptr<QMimeData> other(BlockData({u"/elsewhere/x.ruv"}));
    EXPECT_TRUE(target->OnDrop(rig.Browser(), other.get(), QPoint(5, 5)));
    EXPECT_EQ(rig.drops, 2);
    std::unique_ptr<QMimeData> empty(BlockData({u""}));
    EXPECT_TRUE(target->OnDrop(rig.Browser(), empty.get(), QPoint(5, 5)));
    QMimeData damaged;
    damaged.setData(QString::fromLatin1(kBrowserDragMimeType), QByteArray("\x07\x00\x00\x00/\x00", 6));
    EXPECT_FALSE(target->OnDrop(rig.Browser(), &damaged, QPoint(5, 5)));
    EXPECT_EQ(rig.bankList.bankLoadOwners.size(), 2u);
    EXPECT_EQ(rig.drops, 2);
    // The drop target is empty again after the drop.
    EXPECT_TRUE(target->m_fileNames.empty());
    EXPECT_EQ(target->m_nHotSpotX, -10);
}

TEST(IconViewerDrop, DroppedImageDialogPreselectsAndAnswers) {
    for (const int choice : {0, 1}) {
        CDragNDropImage dialog;
        dialog.m_nInitialChoice = choice;
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.GetChoiceList()->currentIndex(), choice);
        EXPECT_EQ(dialog.m_bAnswer, choice == 0);
        EXPECT_EQ(dialog.GetTemplateId(), 407);
        EXPECT_EQ(dialog.GetChoiceList()->count(), 2);
        // Choosing the other entry turns the answer.
        dialog.GetChoiceList()->setCurrentIndex(1 - choice);
        EXPECT_EQ(dialog.m_bAnswer, choice != 0);
        dialog.close();
    }

    // The question as the drop handler asks it: OK keeps the preselection and remembers it;
    // Cancel leaves the caller's flag.
    auto answerWith = [](int button) {
        QTimer::singleShot(0, [button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<CDragNDropImage*>(w); dialog && dialog->isVisible())
                    dialog->SendMessage(kWmCommand, static_cast<std::uintptr_t>(button), 0);
        });
    };
    bool secondLast = true;
    bool throughList = true;
    answerWith(kIdOk);
    EXPECT_TRUE(AskDroppedImageChoice(nullptr, secondLast, throughList));
    EXPECT_FALSE(throughList);
    EXPECT_TRUE(secondLast);
    answerWith(kIdCancel);
    secondLast = false;
    EXPECT_FALSE(AskDroppedImageChoice(nullptr, secondLast, throughList));
    EXPECT_FALSE(secondLast);
    answerWith(kIdOk);
    EXPECT_TRUE(AskDroppedImageChoice(nullptr, secondLast, throughList));
    EXPECT_TRUE(throughList);
    EXPECT_FALSE(secondLast);
}

namespace {
// The application's two browser windows over the test's lists.
class CFakeListBrowserFactory : public CDefaultToolWindowFactory {
public:
    CFakeListBrowserFactory(CFakeIconList& browserList, CFakeIconList& bankList)
        : m_browserList(browserList), m_bankList(bankList) {}
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override {
        if (spec.m_kind != EToolWindow::eIconViewer && spec.m_kind != EToolWindow::eCardBrowser)
            return CDefaultToolWindowFactory::CreateToolWindow(spec, manager, view, correction);
        const bool bank = spec.m_kind == EToolWindow::eCardBrowser;
        auto* window = new CIconWindow(manager, view, spec.m_toolIndex, bank);
        window->SetThumbnailHandler(bank ? &m_bankList : &m_browserList, false);
        return window;
    }

private:
    CFakeIconList& m_browserList;
    CFakeIconList& m_bankList;
};
} // namespace

// The drop reaches the bank through the application: with its bank window hidden nothing is
// loaded; shown, the bank loads its selection with its window as the owner.
TEST(IconViewerDrop, TheApplicationHasItsVisibleBankLoadWhatWasDroppedOnTheBrowser) {
    CBrowserContextGuard guard;
    CFakeIconList browserList;
    CFakeIconList bankList;
    browserList.AddNamed(2);
    bankList.bank = true;
    bankList.folder = "/bank/";
    bankList.AddNamed(3);
    CApp app;
    app.SetToolWindowFactory(std::make_unique<CFakeListBrowserFactory>(browserList, bankList));
    CToolManager* manager = app.EnsureToolManager();
    app.CreateIconViewerWindow(manager, nullptr);
    app.CreateBrowserWindow(manager, nullptr);
    auto* browser = dynamic_cast<CIconWindow*>(app.GetBrowserWindow(false));
    auto* bank = dynamic_cast<CIconWindow*>(app.GetBrowserWindow(true));
    ASSERT_TRUE(browser && bank && browser->GetViewer() && bank->GetViewer());
    GetBrowserContext().pDragSourceViewer = bank->GetViewer();
    std::unique_ptr<QMimeData> data(BlockData({u"/bank/Scan 2.ruv"}));
    CIconViewerOleDropTarget* target = browser->GetViewer()->GetDropTarget();
    ASSERT_NE(target, nullptr);
    bank->hide();
    EXPECT_TRUE(target->OnDrop(browser->GetViewer(), data.get(), QPoint(5, 5)));
    EXPECT_TRUE(bankList.bankLoadOwners.empty());
    bank->show();
    EXPECT_TRUE(target->OnDrop(browser->GetViewer(), data.get(), QPoint(5, 5)));
    EXPECT_EQ(bankList.bankLoadOwners, std::vector<QWidget*>{bank});
    // A re-read of the browser's folder has the bank apply its filter again; a re-read of the
    // bank's own does not.
    EXPECT_EQ(bankList.filterRuns, 0);
    browser->GetViewer()->RefreshFolder();
    EXPECT_EQ(bankList.filterRuns, 1);
    bank->GetViewer()->RefreshFolder();
    EXPECT_EQ(bankList.filterRuns, 1);
    EXPECT_EQ(browserList.filterRuns, 0);
    app.DestroyToolWindows();
}
