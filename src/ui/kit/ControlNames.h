// What a screen reader reads of the program's controls. The windows build their controls in
// code, each with its item number, and mostly leave the label to a static text placed beside
// the control, as a dialog template does; Qt names a control only from its own text or from a
// label whose buddy it is. The naming here gives every control that Qt leaves nameless the
// name a person reads off the window: the static text before it on its row (or just above
// it), its tool tip, its placeholder. It runs for each control when the control is shown, so
// the sections a window opens later and the pages of a sheet are named too.
#pragma once

#include <vector>

#include <QString>

class QAccessibleInterface;
class QWidget;

// The name a control's surroundings give it (see above); empty when they give none.
QString NameFromSurroundings(const QWidget* control);

// Names every control of the window (itself and its descendants) that Qt leaves nameless.
// A name given earlier by this naming is worked out again; a name the window set is kept.
void NameWindowControls(QWidget* window);

// Names each control when it is shown. Installed once on the application object with the
// platform interfaces; later calls do nothing.
void InstallControlNaming();

// A visible control or item of a window that a screen reader reads no name of.
struct CNamelessControl {
    QString m_window;    // the window's title
    QString m_className; // the control's C++ class
    QString m_id;        // its item number (object name)
    QString m_role;      // what Qt's accessibility calls it
    QString m_item;      // empty for the control itself; else which item ("row 2")
};

// The name a screen reader reads of the object: Qt's name; for a combo box, whose name Qt
// gives as its value on this platform, the texts of the labels it is labelled by.
QString AccessibleNameOf(QAccessibleInterface* accessible);

// True for an accessible object a person works with (a button, a field, a list, ...) or
// one that takes the keyboard focus, as opposed to static texts, panes and fillers.
bool IsAccessibleControl(QAccessibleInterface* accessible, const QWidget* widget);

// The window's visible controls and items (rows of its lists and tables, tabs of its tab bars,
// items of a custom-drawn view) without a name, walked through Qt's accessibility: what a
// screen reader would meet unnamed.
std::vector<CNamelessControl> FindNamelessControls(QWidget* window);
QString DescribeNameless(const CNamelessControl& control);
