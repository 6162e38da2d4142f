// CCameraModelComboBox: the camera body list of the camera preferences page. A themed combo
// box whose separator entries are a single hyphen; it takes no arrow keys for itself, so Up and
// Down move the selection the ordinary way and the page handles the selection changes.
#pragma once

#include "ui/frame/ThemeComboBox.h"

class CCameraModelComboBox : public CThemeComboBox {
public:
    explicit CCameraModelComboBox(QWidget* parent = nullptr);

    bool HooksUpArrow() const override { return false; }
    bool HooksDownArrow() const override { return false; }
    void OnHookedArrowKey() override {}
};
