// The readouts follow the preview window: the readout row at control 1277 and the colour
// info window's rows take the correction's colour mode when it changes, and the colour info
// window's points are read again in the new mode.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>

#include "ui/frame/SeparatorComboBox.h"
#include "ui/kit/ColorInfoView.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/tests/PreviewWindowTestSupport.h"
#include "ui/previewwindow/tests/ScannerRoadRig.h"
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

// A scanner's window with the colour info window the application makes over its preview.
struct CInfoRig {
    CInfoRig() {
        parts.AddScanner(0, 2);
        window = rig.MakeWindow();
        window->m_askYesNo = [](const QString&) { return false; };
        window->m_showMessage = [](const QString&) {};
        {
            CDeviceSearchScope startUp;
            window->InitializeHardware();
        }
        rig.m_app.SetToolWindowFactory(std::make_unique<CInfoFactory>());
        rig.m_app.CreateColorInfoWindow(nullptr, window->GetPreview(), &rig.m_correction);
        info = dynamic_cast<CColorInfoWindow*>(rig.m_app.GetToolWindow(EToolWindow::eColorInfo));
    }
    CWindowRig rig;
    CModeParts parts;
    std::unique_ptr<CPreviewWindow> window;
    CColorInfoWindow* info = nullptr;
};

TEST(ReadoutRows, ColourModeChangesReachTheRowsAndThePoints) {
    CInfoRig infoRig;
    CWindowRig& rig = infoRig.rig;
    CPreviewWindow* window = infoRig.window.get();
    CColorInfoWindow* info = infoRig.info;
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

// Activating a device hides a shown colour info window with its tool button and removes its
// measuring points, which belong to the picture of the device left.
TEST(ReadoutRows, ActivatingADeviceHidesTheColourInfoWindowAndRemovesItsPoints) {
    CInfoRig infoRig;
    CPreviewWindow* window = infoRig.window.get();
    CColorInfoWindow* info = infoRig.info;
    ASSERT_NE(info, nullptr);
    auto* toggle = qobject_cast<QAbstractButton*>(window->GetControl(32940));
    ASSERT_NE(toggle, nullptr);
    // Hidden, it keeps its points.
    info->hide();
    info->AddPoint(16, 255, 200, 300);
    window->ActivateCurrentDevice();
    EXPECT_EQ(info->GetPointCount(), 1);

    info->show();
    info->AddPoint(40, 60, 200, 300);
    toggle->setCheckable(true);
    toggle->setChecked(true);
    ASSERT_EQ(info->GetPointCount(), 2);
    window->ActivateCurrentDevice();
    EXPECT_FALSE(info->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(info->GetPointCount(), 0);
    EXPECT_EQ(info->GetSelectedPoint(), -1);
}

// The colour info window as the application makes it.
class CRealInfoFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        return spec.m_kind == EToolWindow::eColorInfo ? new CColorInfoWindow(manager, view) : nullptr;
    }
};

// A pointer moving over the previewed film shows the colour under it in the colour info
// window's cursor row and in the preview window's own readout row (control 1277) alike; the
// scanner's configuration left that row without the value box and with margins of 3.
TEST(ReadoutRows, ThePointerOverThePreviewShowsItsColourInBothCursorRows) {
    CScannerRoadRig road;
    CPreviewWindow& window = *road.m_window;
    window.RunCommand(kScanPreviewButton);
    CPreview* view = window.GetPreview();
    ASSERT_TRUE(view->ShowsImage());
    road.m_rig.m_app.SetToolWindowFactory(std::make_unique<CRealInfoFactory>());
    road.m_rig.m_app.CreateColorInfoWindow(nullptr, view, road.m_data->GetCorrection());
    auto* info = dynamic_cast<CColorInfoWindow*>(road.m_rig.m_app.GetToolWindow(EToolWindow::eColorInfo));
    ASSERT_NE(info, nullptr);
    auto* row = dynamic_cast<CColorInfoView*>(window.GetControl(kColorInfoControl));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->m_bShowValueBox);
    EXPECT_EQ(row->m_Gaps, (std::array<std::int16_t, 4>{3, 3, 3, 3}));
    const std::array<std::int16_t, 4> before = row->GetChannels();
    const CRect image = view->GetImageRectCopy();
    const QPoint at(image.left + image.Width() / 2, image.top + image.Height() / 2);
    QWidget* target = view->viewport();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    const std::array<std::int16_t, 4> shown = info->GetRow(0)->GetChannels();
    EXPECT_GT(shown[0] + shown[1] + shown[2], 0);
    EXPECT_EQ(row->GetChannels(), shown);
    EXPECT_NE(row->GetChannels(), before);

    // Another colour mode reads the same pixel again in that mode: grey has no colour channels.
    auto* combo = dynamic_cast<QComboBox*>(window.GetControl(kColorModeCombo));
    ASSERT_NE(combo, nullptr);
    ASSERT_GT(combo->count(), 2);
    combo->setCurrentIndex(2);
    window.OnColorModeSelChange();
    ASSERT_EQ(road.m_data->GetCorrection()->m_mode, 2);
    EXPECT_EQ(row->m_nColorMode, 2);
    EXPECT_NE(row->GetChannels(), shown);
    EXPECT_EQ(row->GetChannels()[0], 0);
}

} // namespace readout_rows_test
