// The crop mask option dialog: the check box locks the colour, the chooser's answer is
// kept only on OK, and the fields come back after OK.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QPushButton>

#include "ui/preview/CropMaskOptionDialog.h"

namespace {

class CAnsweredDialog : public CCropMaskOptionDialog {
public:
    bool ChooseColor(std::uint32_t& colour) override {
        m_presets.push_back(colour);
        if (!m_ok)
            return false;
        colour = m_answer;
        return true;
    }
    bool m_ok = true;
    std::uint32_t m_answer = 0x0000FF;
    std::vector<std::uint32_t> m_presets;
};

TEST(CropMaskOptionDialogTest, TheColourIsChosenOnlyWithoutTransparencyAndReadBackAfterOk) {
    CAnsweredDialog dialog;
    dialog.m_crMaskColor = 0x112233;
    dialog.m_bTransparent = 1;
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.GetTransparentBox()->isChecked());
    EXPECT_FALSE(dialog.GetColorButton()->isEnabled());
    EXPECT_FALSE(dialog.GetSwatch()->isEnabled());
    dialog.GetTransparentBox()->setChecked(false);
    EXPECT_TRUE(dialog.GetColorButton()->isEnabled());

    dialog.m_ok = false;
    dialog.GetColorButton()->click();
    EXPECT_EQ(dialog.m_crMaskColor, 0x112233u);
    dialog.m_ok = true;
    dialog.GetColorButton()->click();
    EXPECT_EQ(dialog.m_crMaskColor, 0x0000FFu);
    EXPECT_EQ(dialog.m_presets, (std::vector<std::uint32_t>{0x112233u, 0x112233u}));
    // The swatch shows the colour (0x00BBGGRR: red).
    dialog.resize(300, 100);
    const QImage swatch = dialog.GetSwatch()->grab().toImage();
    EXPECT_EQ(swatch.pixelColor(swatch.width() / 2, swatch.height() / 2), QColor(255, 0, 0));
    dialog.accept();
    EXPECT_EQ(dialog.m_bTransparent, 0);
}

} // namespace
