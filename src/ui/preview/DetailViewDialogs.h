// The two small dialogs behind the detail window's options menu: the offset of the selected
// view's region in the preview image ("Set offset...") and the size of the detail views
// ("Set proportions..."); and CWindowToNormal, the guard that turns a maximised window into a
// normal one that keeps the maximised rectangle.
#pragma once

#include <QDialog>

class CEditUpDownArrow;
class QLabel;
class QShowEvent;

class CDetailViewRepositionDialog : public QDialog {
public:
    static constexpr int kTemplateId = 2173;
    static constexpr int kOffsetXId = 2230;
    static constexpr int kOffsetYId = 2231;
    static constexpr int kRangeXId = 2232;
    static constexpr int kRangeYId = 2233;

    // Maxima below 0 become 0; each offset is clamped into 0 .. its maximum.
    CDetailViewRepositionDialog(int offsetX, int offsetY, int maxX, int maxY, QWidget* parent = nullptr);
    ~CDetailViewRepositionDialog() override;

    // Takes the fields: false, with the range message, while one lies outside its range (the
    // dialog then stays open).
    bool SaveData();
    void accept() override;

    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
    int m_nMaxX = 0;
    int m_nMaxY = 0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CEditUpDownArrow* m_pEditX = nullptr;
    CEditUpDownArrow* m_pEditY = nullptr;
    QLabel* m_pRangeX = nullptr;
    QLabel* m_pRangeY = nullptr;
};

class CDetailViewSizeDialog : public QDialog {
public:
    static constexpr int kTemplateId = 603;
    static constexpr int kWidthId = 1007;
    static constexpr int kHeightId = 1006;

    CDetailViewSizeDialog(int width, int height, QWidget* parent = nullptr);
    ~CDetailViewSizeDialog() override;

    // Takes the fields: false, with the range message, while one lies outside the detail
    // views' minimum and maximum size (the dialog then stays open).
    bool SaveData();
    void accept() override;

    int m_nWidth = 0;
    int m_nHeight = 0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CEditUpDownArrow* m_pEditWidth = nullptr;
    CEditUpDownArrow* m_pEditHeight = nullptr;
};

class CWindowToNormal {
public:
    CWindowToNormal(QWidget* window, bool restoreOnExit, bool restoreNow);
    virtual ~CWindowToNormal();
    CWindowToNormal(const CWindowToNormal&) = delete;
    CWindowToNormal& operator=(const CWindowToNormal&) = delete;

    // A maximised window: made normal now (restore now) or when the guard ends.
    void Arm();
    // The window normal, keeping its current rectangle.
    void MakeNormal();

    bool m_bRestoreOnExit = false;
    bool m_bRestoreNow = false;
    QWidget* m_pWnd = nullptr;
};
