// The batch dialogs: what the information dialog shows for each state, its destination
// choice and tool tip, the replace question and its answers, the cancel question, and the
// runs as the batch scan tool sees them (a failed run is Cancel, for the cancel question stop).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <QLabel>
#include <QTimer>

#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/BatchDialogs.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/PPToolTip.h"

namespace {

class CSaveDialogLinks : public IBatchLinks {
public:
    int RunSaveDialog(QWidget*, int location, const std::u16string& initial, std::u16string& chosen) override {
        ++runs;
        lastLocation = location;
        lastInitial = initial;
        if (answer == 1)
            chosen = path;
        return answer;
    }
    int answer = 2;
    int runs = 0;
    int lastLocation = -1;
    std::u16string lastInitial;
    std::u16string path = u"/chosen/new.tif";
};

class BatchDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { SetBatchLinks(&links); }
    void TearDown() override { SetBatchLinks(nullptr); }
    std::unique_ptr<CBatchItem> MakeItem(const std::u16string& path) {
        CImageCorrection correction;
        correction.m_mode = 2;
        CImageDescription description;
        description.SetDefaults();
        description.m_cropLeft = 1.0f;
        description.m_cropRight = 3.5f;
        description.m_cropTop = 0.25f;
        description.m_cropBottom = 3.0f;
        description.m_resolution = 300;
        description.m_zoom = 150.7f;
        return std::make_unique<CBatchItem>(path, &correction, &description, nullptr);
    }
    CSaveDialogLinks links;
};

void SendCommand(CDialog& dialog, int id) { dialog.SendMessage(kWmCommand, static_cast<std::uintptr_t>(id), 0); }

TEST_F(BatchDialogsTest, InformationShowsTheEntryAndItsState) {
    struct Case {
        std::int32_t state;
        std::int16_t cause;
        const char* shown;
    };
    const Case cases[] = {{CBatchItem::eWaiting, 0, "Waiting..."},
                          {CBatchItem::eScanning, 0, "Scanning"},
                          {CBatchItem::eDone, 0, "Done"},
                          {CBatchItem::eFailed, 2, "Failed (2) (File not found)"},
                          {CBatchItem::eFailed, 3, "Failed (3) (Path not found)"},
                          {CBatchItem::eFailed, 5, "Failed (5)"}};
    for (const Case& c : cases) {
        auto item = MakeItem(u"/scans/a.tif");
        item->SetState(c.state);
        item->SetErrorCause(c.cause);
        CBatchInfoDialog dialog(item.get());
        ASSERT_TRUE(dialog.Create());
        EXPECT_EQ(dialog.GetControlText(1024).toStdString(), c.shown);
        EXPECT_EQ(dialog.GetControlText(1023), QStringLiteral("/scans/a.tif"));
        EXPECT_EQ(dialog.GetControlText(1011), QStringLiteral("300"));
        EXPECT_EQ(dialog.GetControlText(1007), QStringLiteral("2.75"));
        EXPECT_EQ(dialog.GetControlText(1015), QStringLiteral("2.50"));
        EXPECT_EQ(dialog.GetControlText(1008), QStringLiteral("150"));
        EXPECT_EQ(dialog.GetControlText(1073), QStringLiteral("00:00:00"));
    }
    // A format from the language files is only searched for its number place.
    EXPECT_EQ(FormatBatchFailure(QStringLiteral("%s %n %d"), 3), QStringLiteral("%s %n 3 (Path not found)"));
}

TEST_F(BatchDialogsTest, InformationChoosesAnotherDestinationOnlyWhenConfirmed) {
    auto item = MakeItem(u"/scans/a.tif");
    CBatchInfoDialog dialog(item.get());
    ASSERT_TRUE(dialog.Create());
    SendCommand(dialog, CBatchInfoDialog::kChooseId);
    EXPECT_EQ(links.runs, 1);
    EXPECT_EQ(links.lastLocation, 0);
    EXPECT_EQ(links.lastInitial, u"/scans/a.tif");
    EXPECT_EQ(dialog.GetDestination(), u"/scans/a.tif");
    links.answer = 1;
    SendCommand(dialog, CBatchInfoDialog::kChooseId);
    EXPECT_EQ(dialog.GetDestination(), u"/chosen/new.tif");
    EXPECT_EQ(dialog.GetControlText(1023), QStringLiteral("/chosen/new.tif"));
    EXPECT_EQ(item->GetDestination(), u"/scans/a.tif"); // the caller gives it after IDOK
}

TEST_F(BatchDialogsTest, InformationToolTipShowsOnlyADestinationThatDoesNotFit) {
    for (const bool longPath : {true, false}) {
        auto item = MakeItem(longPath ? u"/" + std::u16string(400, u'x') + u".tif" : u"/a.tif");
        CBatchInfoDialog dialog(item.get());
        ASSERT_TRUE(dialog.Create());
        dialog.resize(400, 300);
        QWidget* control = GetDlgItem(&dialog, 1023);
        ASSERT_NE(control, nullptr);
        const QString shown = dialog.GetToolTip()->ShowTipAt(control, control->mapToGlobal(QPoint(2, 2)));
        EXPECT_EQ(shown.contains(QStringLiteral("xxxxxxxx")), longPath);
        if (!longPath) {
            EXPECT_TRUE(shown.isEmpty());
        }
        dialog.GetToolTip()->HideTooltip();
    }
}

TEST_F(BatchDialogsTest, ReplaceQuestionAndItsAnswers) {
    auto item = MakeItem(u"/scans/a.tif");
    {
        CBatchReplaceDlg dialog(item.get());
        ASSERT_TRUE(dialog.Create());
        EXPECT_TRUE(dialog.GetQuestion().contains(QStringLiteral("/scans/a.tif")));
        EXPECT_FALSE(dialog.GetQuestion().contains(QStringLiteral("^0")));
        dialog.show();
        SendCommand(dialog, CBatchReplaceDlg::kNewNameId); // cancelled: the dialog stays
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(links.lastLocation, 1);
        links.answer = 1;
        SendCommand(dialog, CBatchReplaceDlg::kNewNameId);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 3);
        EXPECT_EQ(item->GetDestination(), u"/chosen/new.tif");
    }
    struct Case {
        int command;
        int result;
    };
    for (const Case c : {Case{kIdOk, 1}, Case{CBatchReplaceDlg::kReplaceAllId, 4}, Case{kIdCancel, 2}}) {
        CBatchReplaceDlg dialog(item.get());
        QTimer::singleShot(0, &dialog, [&dialog, c] { SendCommand(dialog, c.command); });
        EXPECT_EQ(RunBatchReplace(dialog), c.result) << c.command;
    }
}

TEST_F(BatchDialogsTest, CancelQuestionShowsItsTextAndGoesOnOnlyWithOk) {
    for (const auto& [command, goOn] : {std::pair{kIdOk, true}, std::pair{CBatchCancel::kStopId, false}}) {
        CBatchCancel dialog(u"/scans/b.tif");
        QTimer::singleShot(0, &dialog, [&dialog, command = command] {
            auto* label = dynamic_cast<QLabel*>(GetDlgItem(&dialog, CBatchCancel::kTextId));
            if (!label || label->text() != QStringLiteral("/scans/b.tif"))
                dialog.EndDialog(99);
            else
                SendCommand(dialog, command);
        });
        EXPECT_EQ(RunBatchCancel(dialog), goOn) << command;
    }
}

// Dialogs whose modal run fails.
template <class Base>
class CFailingRun : public Base {
public:
    using Base::Base;
    int DoModal() override { throw std::runtime_error("no window"); }
};

TEST_F(BatchDialogsTest, AFailedRunIsCancelOrStop) {
    auto item = MakeItem(u"/scans/a.tif");
    CFailingRun<CBatchReplaceDlg> replace(item.get());
    EXPECT_EQ(RunBatchReplace(replace), kIdCancel);
    CFailingRun<CBatchInfoDialog> info(item.get());
    EXPECT_FALSE(RunBatchInfo(info));
    CFailingRun<CBatchCancel> cancel(u"/scans/a.tif");
    EXPECT_FALSE(RunBatchCancel(cancel));
}

} // namespace
