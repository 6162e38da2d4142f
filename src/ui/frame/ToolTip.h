// Tool tips of a tool window's or dialog's controls. CMyToolTipCtrl is the window's own tool
// tip control: it keeps the tools (a control, or a rectangle of a window) with their texts
// and shows a tool's text when the pointer rests on it. A text is given as such or as a
// string number of the language pack.
#pragma once

#include <map>
#include <variant>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;

// A tool text: the text itself or a string number of the language pack.
using CToolTipText = std::variant<QString, int>;

class CMyToolTipCtrl : public QObject {
public:
    CMyToolTipCtrl();
    ~CMyToolTipCtrl() override;

    // Created with its parent window; false without one.
    bool Create(QWidget* parent);
    bool IsCreated() const { return m_bCreated; }

    // TTM_ADDTOOL for a control (its owner the control's parent) or for a rectangle of a
    // window under an id; true when added.
    bool AddTool(QWidget* control, const CToolTipText& text);
    bool AddTool(QWidget* window, int id, const QRect& rect, const CToolTipText& text);
    // TTM_DELTOOL.
    void DelTool(QWidget* control);
    void DelTool(QWidget* window, int id);
    // The text a tool shows now (empty when there is no such tool).
    QString GetToolText(QWidget* control) const;
    QString GetToolText(QWidget* window, int id) const;
    int GetToolCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct CRectTool {
        QPointer<QWidget> window;
        QRect rect;
        CToolTipText text;
    };
    static QString Resolve(const CToolTipText& text);

    bool m_bCreated = false;
    std::map<QWidget*, std::pair<QPointer<QWidget>, CToolTipText>> m_controlTools;
    std::map<std::pair<QWidget*, int>, CRectTool> m_rectTools;
};

bool AddControlToolTip(QWidget* control, CMyToolTipCtrl* toolTip, const CToolTipText& text);
void RemoveControlToolTip(QWidget* control, CMyToolTipCtrl* toolTip);
// Removes the control's tool, then adds it with the new text; the result of the add.
bool UpdateControlToolTip(QWidget* control, CMyToolTipCtrl* toolTip, const CToolTipText& text);
bool AddRectToolTip(QWidget* window, int id, CMyToolTipCtrl* toolTip, const CToolTipText& text, const QRect& rect);
