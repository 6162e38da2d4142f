// The readouts follow the preview window: the readout row at control 1277 and the colour
// info window's rows take the correction's colour mode when it changes, and the colour info
// window's points are read again in the new mode.
#include <gtest/gtest.h>

#include <memory>

#include <QComboBox>

#include "ui/frame/SeparatorComboBox.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/tools/ColorInfoWindow.h"
#include "ui/tools/CustomFrameWindowFactory.h"

namespace readout_rows_test {

class CModeParts : public CTestParts {
public:
    QComboBox* CreateComboBox(int id, QWidget* parent) override {
        if (id == kColorModeCombo) {
            auto* combo = new CSeparatorComboBox(kComboSeparatorMarker, parent);
            for (const char* text : {"RGB", "RGB 16 bit", "Grey", "Grey 16 bit", "Line art", "CMYK"})
                combo->addItem(QString::fromUtf8(text));
            return combo;
        }
        return CTestParts::CreateComboBox(id, parent);
    }
};

// Samples whose channels are the position (8-bit units).
class CPositionInfoWindow : public CColorInfoWindow {
public:
    using CColorInfoWindow::CColorInfoWindow;
    bool TakeSamples(int x, int y, int, int, std::uint16_t stage1[3], std::uint16_t stage0[3]) override {
        stage1[0] = stage0[0] = static_cast<std::uint16_t>(x * 64);
        stage1[1] = stage0[1] = static_cast<std::uint16_t>(y * 64);
        stage1[2] = stage0[2] = static_cast<std::uint16_t>(y * 64);
        return true;
    }
};

class CInfoFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind == EToolWindow::eColorInfo)
            return new CPositionInfoWindow(manager, view);
        return nullptr;
    }
};

TEST(ReadoutRows, ColourModeChangesReachTheRowsAndThePoints) {
    CWindowRig rig;
    CModeParts parts;
    parts.AddScanner(0, 2);
    auto window = rig.MakeWindow();
    window->m_askYesNo = [](const QString&) { return false; };
    window->m_showMessage = [](const QString&) {};
    {
        CDeviceSearchScope startUp;
        window->InitializeHardware();
    }
    rig.m_app.SetToolWindowFactory(std::make_unique<CInfoFactory>());
    rig.m_app.CreateColorInfoWindow(nullptr, window->GetPreview(), &rig.m_correction);
    auto* info = dynamic_cast<CColorInfoWindow*>(rig.m_app.GetToolWindow(EToolWindow::eColorInfo));
    ASSERT_NE(info, nullptr);
    info->AddPoint(16, 255, 200, 300);
    EXPECT_EQ(info->GetRow(1)->GetChannels()[0], 16);

    // Grey: the point's row reads the inverted grey, the window's own row takes the mode.
    auto* combo = dynamic_cast<QComboBox*>(window->GetControl(kColorModeCombo));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(2);
    window->OnColorModeSelChange();
    ASSERT_EQ(rig.m_correction.m_mode, 2);
    EXPECT_EQ(info->GetColorMode(), 2);
    EXPECT_EQ(info->GetRow(1)->m_nColorMode, 2);
    EXPECT_EQ(info->GetRow(1)->GetChannels()[0], 0);
    EXPECT_LT(info->GetRow(1)->GetChannels()[3], 255);
    auto* row = dynamic_cast<CColorInfoView*>(window->GetControl(kColorInfoControl));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_nColorMode, 2);
    EXPECT_EQ(info->GetRow(0)->m_nColorMode, 2);
}

} // namespace readout_rows_test
