// The service folder's tool-window factory builds the scan-to-file window and passes every
// other kind to the factory installed before it.
#include <gtest/gtest.h>

#include "ui/frame/ToolWindow.h"
#include "ui/service/ScanRuvoWindow.h"
#include "ui/service/ScanRuvoWindowFactory.h"

namespace scan_ruvo_window_factory_test {

class CRecordingFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager*, IPreviewViewLink*,
                                  CImageCorrection*) override {
        m_kinds.push_back(spec.m_kind);
        return nullptr;
    }
    std::vector<EToolWindow> m_kinds;
};

TEST(ScanRuvoWindowFactory, BuildsTheScanToFileWindowAndPassesOtherKindsOn) {
    auto next = std::make_unique<CRecordingFactory>();
    CRecordingFactory* recording = next.get();
    CServiceToolWindowFactory factory(std::move(next), nullptr);
    const CToolWindowSpec& ruvo = GetToolWindowSpec(EToolWindow::eScanRuvo);
    std::unique_ptr<CToolWindow> window(factory.CreateToolWindow(ruvo, nullptr, nullptr, nullptr));
    ASSERT_NE(dynamic_cast<CScanRuvoWindow*>(window.get()), nullptr);
    EXPECT_NE(dynamic_cast<IScanToFileWindowLink*>(window.get()), nullptr);
    EXPECT_EQ(window->GetToolIndex(), ruvo.m_toolIndex);
    EXPECT_TRUE(recording->m_kinds.empty());

    EXPECT_EQ(factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eHistogram), nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(recording->m_kinds, std::vector<EToolWindow>{EToolWindow::eHistogram});
}

} // namespace scan_ruvo_window_factory_test
