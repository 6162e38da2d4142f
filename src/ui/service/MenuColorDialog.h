// CMenuColorAppearance: the small modal dialog in which the user picks how the owner-drawn menus
// are coloured: one of two built-in schemes or custom colours for the background, the enabled
// and disabled text and the selection. Changes go to the menu colour table at once; Cancel
// puts back the colours and the scheme of the dialog's opening.
#pragma once

#include <array>
#include <functional>

#include <QColor>
#include <QDialog>

#include "ui/frame/ExComboBox.h"
#include "ui/frame/ToolTip.h"
#include "ui/kit/ThemedButton.h"

class CColorView;
class CThemeComboBox;
class QPushButton;

class CMenuColorAppearance : public QDialog {
public:
    static constexpr int kTemplateId = 589;
    static constexpr int kBackgroundButton = 2185, kTextButton = 1001, kGrayTextButton = 1003,
                         kSelectionButton = 1002;
    static constexpr int kBackgroundSwatch = 2186, kTextSwatch = 1086, kGrayTextSwatch = 1087,
                         kSelectionSwatch = 1085;
    static constexpr int kSchemeCombo = 2184;
    static constexpr int kCustomItem = 3;

    // The colour picker: true with a colour; false when cancelled or failed. Replaceable for
    // tests; an empty one puts the colour dialog back.
    using ColorChooser = std::function<bool(const QColor& initial, QWidget* parent, QColor& chosen)>;
    static void SetColorChooser(ColorChooser chooser);

    explicit CMenuColorAppearance(QWidget* parent = nullptr);
    ~CMenuColorAppearance() override;

    int DoModal();
    // Subclasses the dialog's buttons as the kit's themed buttons (the four colour buttons
    // with their tool tips), binds the swatches and the scheme box and shows the scheme.
    void OnInitDialog();
    // OK keeps the colours in use; Cancel puts back those of the dialog's opening.
    void OnOK();
    void OnCancel();
    // Picks the colour of a table entry (0 background, 1 text, 2 selection, 3 grey text).
    void PickColor(int entry);
    void OnSchemeSelected();
    void UpdateSwatches();
    // The colours a built-in scheme gives the four entries.
    static std::array<COLORREF, 4> SchemeColors(int scheme);

    CColorView* GetSwatch(int entry) const { return m_swatches[static_cast<std::size_t>(entry)]; }
    CXPStyleButtonST* GetColorButton(int entry) const { return m_buttons[static_cast<std::size_t>(entry)]; }
    CThemeComboBox* GetSchemeCombo() const { return m_scheme; }
    CMyToolTipCtrl& GetToolTip() { return m_toolTip; }

    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }

private:
    CMyToolTipCtrl m_toolTip;
    std::array<COLORREF, 4> m_savedColors{};
    CThemeHelperST m_theme;
    // OK, Cancel and the four colour buttons (background, text, selection, disabled text).
    CXPStyleButtonST m_okButton;
    CXPStyleButtonST m_cancelButton;
    std::array<CXPStyleButtonST, 4> m_colorButtons;
    std::array<CXPStyleButtonST*, 4> m_buttons{};
    std::array<CColorView*, 4> m_swatches{};
    CThemeComboBox* m_scheme = nullptr;
    int m_savedScheme = 0;
    int m_previousItem = 0;
};

// Makes the preferences sheet's menu colour command open this dialog.
void InstallMenuColorDialog();
