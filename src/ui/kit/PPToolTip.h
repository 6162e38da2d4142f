// CPPToolTip: the rich tool tip kit of the dialogs, tool windows and the thumbnail grid.
// Tools are controls (or rectangles of a window) with a text in the kit's markup; before a
// tip shows, the owner window is sent the display notification (WM_NOTIFY, code 1124) with
// a writable display point and the tool's record, so it may give the text of the moment or
// an empty text, which shows nothing. The markup becomes Qt rich text:
//   <b> </b> <i> </i>             bold, italic
//   <br>                          line break
//   <hr=N>                        a horizontal line N pixels wide
//   <t>                           a tab stop
//   <ct=0xBBGGRR> </ct>           text colour (COLORREF); <cb=0xBBGGRR> </cb> background
// Other text is shown as it is (no HTML of its own).
#pragma once

#include <cstdint>
#include <map>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include "ui/kit/Dialog.h"

class QEvent;
class QWidget;

// The notification code of the display request.
inline constexpr unsigned kPPToolTipDisplayCode = 1124;

// The record of the tool about to be shown.
struct CPPToolTipInfo {
    QWidget* m_hWnd = nullptr;
    QRect m_rectBounds;
    QString m_sTooltip;
    QIcon m_hIcon;
};

// WM_NOTIFY's lParam of the display request: the header (code 1124), the point in screen
// coordinates (the owner may move it) and the tool's record (the owner may change its text).
struct CPPToolTipDisplay {
    CNotifyHeader hdr;
    QPoint* pt = nullptr;
    CPPToolTipInfo* ti = nullptr;
};

QString PPMarkupToRichText(const QString& markup);

// The property that holds a whole control's tip (as rich text) while the tip kit shows one
// for it, so that the control's accessible name can be read from it.
inline constexpr char kToolTipTextProperty[] = "toolTipText";
// The text a tip is registered with when its owner fills it in on each display request: it
// names nothing, so it is no control's tip text.
inline constexpr char kDynamicTipPlaceholder[] = "This text will be changing dynamically";

class CPPToolTip : public QObject {
public:
    // Show behaviour: show at every hover (the only one the program uses).
    static constexpr unsigned kShowEveryTime = 0x01;

    CPPToolTip();
    ~CPPToolTip() override;

    // Over the owner window, which receives the display notifications; false without one.
    bool Create(QWidget* owner);
    QWidget* GetOwner() const { return m_pOwner; }

    void AddTool(QWidget* control, const QString& text);
    void AddTool(QWidget* window, int id, const QRect& rect, const QString& text);
    void RemoveTool(QWidget* control);
    void UpdateTipText(const QString& text, QWidget* control);
    QString GetToolText(QWidget* control) const;

    void SetBehaviour(unsigned behaviour) { m_nBehaviour = behaviour; }
    unsigned GetBehaviour() const { return m_nBehaviour; }
    // The three background colours (begin, middle, end), 0x00BBGGRR.
    void SetColorBk(std::uint32_t begin, std::uint32_t middle, std::uint32_t end);
    std::uint32_t GetColorBk(int index) const { return m_crBk[index < 0 ? 0 : index > 2 ? 2 : index]; }
    // The tip's text speaks in this font (the application's tip font until one is set).
    void SetFont(const QFont& font);
    // The colour of the frame drawn around the tip: the kit's own (the palette's tip text
    // colour) unless a subclass answers another.
    virtual QColor GetBorderColor() const;
    // Whether a relayed event leaves a shown tip alone (true) or lets it close.
    virtual bool IsKeepShown(QObject* watched, QEvent* event);

    // Runs the display request for the tool under the point (screen coordinates) and shows
    // the answer; the shown rich text, empty when nothing shows.
    QString ShowTipAt(QWidget* tool, const QPoint& globalPoint);
    void HideTooltip();
    // The rich text of the last tip shown, and where it was shown.
    const QString& GetLastShownText() const { return m_sLastShown; }
    QPoint GetLastShownPoint() const { return m_ptLastShown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CTool {
        QPointer<QWidget> window;
        QRect rect; // empty: the whole control
        QString text;
    };
    CTool* FindTool(QWidget* window, const QPoint& localPoint, int* id);
    void Watch(QWidget* window);

    QPointer<QWidget> m_pOwner;
    std::map<std::pair<QWidget*, int>, CTool> m_tools;
    unsigned m_nBehaviour = kShowEveryTime;
    std::uint32_t m_crBk[3] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    QFont m_font;
    bool m_bHasFont = false;
    QString m_sLastShown;
    QPoint m_ptLastShown;
};
