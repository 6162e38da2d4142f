// Lines of the preview window's choice lists, whatever box class holds them: a line is
// selectable unless it is empty, the separator "<!-!>" or marked disabled with "<D!>".
// The separator combo boxes keep their own marks; a plain box gets the marker in its text.
#pragma once

#include <QComboBox>
#include <QSignalBlocker>
#include <QString>

#include "ui/frame/SeparatorComboBox.h"
#include "ui/kit/WindowGlobals.h"

inline bool IsComboLineSelectable(const QComboBox* combo, int line) {
    if (!combo || line < 0 || line >= combo->count())
        return false;
    const QString text = combo->itemText(line);
    return !text.isEmpty() && text.compare(kComboSeparatorMarker, Qt::CaseInsensitive) != 0 &&
           !text.startsWith(kDisabledItemMarker);
}

inline void SetComboLineEnabled(QComboBox* combo, int line, bool enable) {
    if (!combo || line < 0 || line >= combo->count())
        return;
    if (auto* box = dynamic_cast<CSeparatorComboBox*>(combo)) {
        if (enable)
            box->EnableItem(line);
        else
            box->DisableItem(line);
        return;
    }
    QString text = combo->itemText(line);
    const bool disabled = text.startsWith(kDisabledItemMarker);
    if (enable && disabled)
        combo->setItemText(line, text.mid(kDisabledItemMarker.size()));
    else if (!enable && !disabled)
        combo->setItemText(line, kDisabledItemMarker + text);
}

// Selects the line without running the window's change handlers.
inline void SelectComboLine(QComboBox* combo, int line) {
    if (!combo)
        return;
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(line);
}
