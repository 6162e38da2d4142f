// COffScreenParamWindow: a diagnostic window with the preview's rendering geometry and state
// as plain numbers (the last blit, the off-screen images, the image description, the
// high-resolution state) and buttons that switch preview flags for testing. One instance at
// most, made on demand for the bound preview view. Its server button reaches the process's
// remote-control server window (ui/frame/RemoteServerWindow.h).
#pragma once

#include <map>
#include <string>

#include <QString>

#include "ui/frame/ToolWindow.h"
#include "ui/kit/Rect.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/PreviewNeighbours.h"

class CPreview;
class CScanner;
class QLabel;

class COffScreenParamWindow : public CToolWindow, public IOffscreenParamWindow {
public:
    static constexpr int kTemplateId = 384;
    // Tool window 8 of the view's tool manager.
    static constexpr int kToolIndex = 8;
    explicit COffScreenParamWindow(CPreview* view);

    // The read-outs and buttons are made with the window: the base sets up no controls and
    // lays nothing out.
    void InitControls() override {}
    void DefineLayout() override {}

    // IOffscreenParamWindow: the state group, a reported message, a reported blit.
    bool IsWindowVisible() override { return isVisible(); }
    void Refresh() override { RefreshOffScreenState(); }
    void Log(const std::string& line) override { ReportMessage(line, 0); }
    void ReportBlit(const CRect& destination, const CRect& source, const CRect& clip) override;
    void ReportMessage(const std::string& text, int line);

    void RefreshOffScreenState();
    void RefreshRenderer();
    void RefreshDescription();
    // The detail window's first view: its two rectangles, line count, sizes and centre (left
    // as it was when there is no such view).
    void RefreshDetailViews();
    // The kind of an image source: "TIFF" for a file, "SCSI" for a film scanner, else
    // "Unknown" (no source included).
    static QString ImageSourceText(const CScanner* source);
    // A button of the window (1785, 1801, 1798, 1799, 1800, 1771, 1894, 1961).
    void OnCommand(int id);
    // The text of a read-out control (empty for an unknown one).
    QString GetItemText(int id) const;

    static int GetRefreshCounter();
    static int GetBlitCounter();

private:
    void SetItem(int id, const QString& text);
    void SetRect(int firstId, const CRect& rect);

    CPreview* m_pPreview;
    CThemeHelperST m_theme;
    std::map<int, QLabel*> m_items;
    CRect m_rcDestination, m_rcSource, m_rcClip;
};

// The preview view the window is made for (the preview window binds it; null unbinds).
void SetOffScreenParamView(CPreview* view);
// Makes the window when there is none and a view is bound; shows or hides it.
void ShowOffScreenParamWindow(bool show);
void DestroyOffScreenParamWindow();
// A view that ends takes its window (and its binding) with it.
void ForgetOffScreenParamView(const CPreview* view);
// When the window exists and is visible: ShowOffScreenParamWindow(true); else false.
bool RefreshOffScreenParamWindow();
COffScreenParamWindow* GetOffScreenParamWindow();

