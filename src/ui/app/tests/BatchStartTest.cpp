// The batch scan window's Start in the running application: with the virtual scanner current
// the run refuses with "No scanner found" in a box owned by the batch window, and touches
// neither the list nor the setup.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "core/MessageBox.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchList.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/tools/BatchScanWindow.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace batch_start_test {

class CIdleFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
};

// A preview window whose current device is the virtual scanner; it counts what a run would
// ask of it.
class CVirtualScannerPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 0; }
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    bool HasDeviceManager() override { return true; }
    bool IsCurrentDeviceVirtual() override { return true; }
    void ReportNoDevice() override { ++m_asked; }
    int GetOpenFileKind() override {
        ++m_asked;
        return 1;
    }
    void SetOpenFileKind(int) override { ++m_asked; }
    CIdleFlow m_flow;
    int m_asked = 0;
};

// Keeps each box; any window the test hands over counts as an existing window.
class CRecordingBoxes : public CHeadlessMessageBoxPresenter {
public:
    CRecordingBoxes() { SetMessageBoxPresenter(this); }
    ~CRecordingBoxes() override { SetMessageBoxPresenter(nullptr); }
    CRecordingBoxes(const CRecordingBoxes&) = delete;
    CRecordingBoxes& operator=(const CRecordingBoxes&) = delete;
    int ShowBox(const CMessageBoxRequest& request) override {
        m_shown.push_back(request);
        return IDOK;
    }
    bool IsValidWindow(WindowHandle window) override { return window != nullptr; }
    std::vector<CMessageBoxRequest> m_shown;
};

using BatchStartTest = CStartedAppTest<>;

TEST_F(BatchStartTest, StartWithTheVirtualScannerSaysNoScannerFoundOverTheBatchWindow) {
    ASSERT_NE(m_app.GetImageData(), nullptr);
    CFakePreviewViewOf<CVirtualScannerPreview> view;
    CDlgToolBatchScan batch(nullptr, &view);
    batch.OnInitDialog();
    // A scanned entry: a run that went past its preconditions would set it back to pending.
    auto* entry = new CBatchItem();
    entry->SetState(CBatchItem::eDone);
    ASSERT_GE(batch.GetList()->AddItem(entry), 0);
    batch.EnableCommands();
    auto* start = qobject_cast<QAbstractButton*>(GetDlgItem(&batch, CDlgToolBatchScan::kStartId));
    ASSERT_NE(start, nullptr);
    ASSERT_TRUE(start->isEnabled());

    CRecordingBoxes boxes;
    start->click();

    ASSERT_EQ(boxes.m_shown.size(), 1u);
    const CMessageBoxRequest& box = boxes.m_shown[0];
    EXPECT_EQ(box.m_text, u"No scanner found");
    EXPECT_EQ(box.m_parent, ToWindowHandle(&batch));
    EXPECT_FALSE(box.m_ownerless);
    // Nothing else: no device report, no setup kept, the entry as it was.
    EXPECT_EQ(view.m_window.m_asked, 0);
    EXPECT_EQ(entry->GetState(), CBatchItem::eDone);
}

} // namespace batch_start_test
