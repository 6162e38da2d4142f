// The button kit: the shared theme helper and the themed buttons of the dialogs and tool
// windows. Whether visual styles are active is one process-wide setting (on by default);
// with it a button is drawn as a themed push-button panel that lights up while the mouse is
// over it (hot), without it as a plain panel. A themed button is a push button, a check box
// (style 1) or a push-like check button with a bitmap (style 4).
#pragma once

#include <QPixmap>
#include <QPushButton>

class QWidget;

// Visual styles, decided once per process: on from XP unless the user's current theme
// (the default value of "Software\Microsoft\Plus!\Themes\Current") is the classic one.
bool VisualStylesActive();
// Sets the decision; forgetting it has the next question decide again.
void SetVisualStylesActive(bool active);
void ForgetVisualStylesDecision();

// The theme helper the themed windows share: the first user opens the theme library, the
// last one releases it (counted over the process).
class CThemeHelperST {
public:
    CThemeHelperST();
    ~CThemeHelperST();
    CThemeHelperST(const CThemeHelperST&) = delete;
    CThemeHelperST& operator=(const CThemeHelperST&) = delete;

    bool IsAppThemed() const { return VisualStylesActive(); }
    // Users now, and whether the library is open.
    static int GetUserCount();
    static bool IsLibraryLoaded();
};

class CXPStyleButtonST : public QPushButton {
public:
    enum EStyle { ePushButton = 0, eCheckBox = 1, eBitmapCheck = 4 };

    explicit CXPStyleButtonST(QWidget* parent = nullptr);
    ~CXPStyleButtonST() override;

    void SetThemeHelper(CThemeHelperST* helper) { m_pTheme = helper; }
    CThemeHelperST* GetThemeHelper() const { return m_pTheme; }
    // Style 1 and 4 make the button checkable.
    void SetButtonStyle(int style);
    int GetButtonStyle() const { return m_nStyle; }
    // The picture of the language pack's bitmap by number (magenta transparent); false when
    // the pack has none.
    bool SetBitmaps(int bitmapId);
    // A check button's pictures: `bitmapId` while it is clear, `checkedBitmapId` while it is
    // checked; false when the pack lacks either.
    bool SetBitmaps(int bitmapId, int checkedBitmapId);
    const QPixmap& GetCheckedBitmap() const { return m_checkedBitmap; }
    void SetBitmap(const QPixmap& pixmap);
    const QPixmap& GetBitmap() const { return m_bitmap; }
    int GetCheck() const { return isChecked() ? 1 : 0; }
    void SetCheck(int check) { setChecked(check != 0); }
    // The themed panel lights up while the mouse is over the button.
    bool IsHot() const;
    void SetHot(bool hot);
    // A check box is as wide as its box and its whole text, as the style lays them out.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CThemeHelperST* m_pTheme = nullptr;
    int m_nStyle = ePushButton;
    QPixmap m_bitmap;
    QPixmap m_checkedBitmap;
    bool m_bHot = false;
};

// Themes the button with the style and binds it to the dialog's item `id`. With `subclass`
// the button takes the place of the dialog's existing item of that id (its place in the
// layout or its geometry, text, tool tip, enabled, visible and check state; the old item is
// deleted); otherwise, or when the dialog has no such item, the button becomes the item.
// False without a dialog.
bool SetupThemedButton(CXPStyleButtonST& button, int id, QWidget* dialog, int style, bool subclass);
// The same, bound to the theme helper.
bool SetupThemedButton(CXPStyleButtonST& button, int id, QWidget* dialog, int style, bool subclass,
                       CThemeHelperST* helper);
