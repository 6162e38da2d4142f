// CDPICombo: the resolution combo box (pixels per inch) of the preview window's output
// fields. A themed separator combo whose items are resolution texts; it answers which items
// the current scanner delivers natively (without resampling) and marks them when it draws
// an item itself.
#pragma once

#include "ui/frame/ThemeComboBox.h"

// True when the application, the preview window and its image data with a description and
// a scanner exist, the current device is no camera, no camera is active, and the scanner
// reports the resolution as native (or, in line-art mode, as a native line-art resolution).
bool IsNativeResolution(int dpi);

class CDPICombo : public CThemeComboBox {
public:
    explicit CDPICombo(QWidget* parent = nullptr);

    // False outside the items; else IsNativeResolution of the item's text read as a number.
    bool IsNativeItem(int index) const;
    // Item 1 is 2 pixels high; the others keep the style's height.
    QSize MeasureItem(int position) const override;
    // Items with an entry of the themed list are drawn by the themed base; the others here,
    // right-aligned, with a green dot for a native resolution.
    void DrawItem(CComboDrawItem& item) override;
};
