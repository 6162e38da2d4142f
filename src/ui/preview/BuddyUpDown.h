// CBuddyUpDown: the up-down arrows beside a number edit (its buddy). Each step reads the
// edit's number (the lower end when it holds none), moves it by one, keeps it inside the
// control's range and writes it back as "%i". The small option dialogs of the preview use it.
#pragma once

#include <QWidget>

#include "ui/kit/DialogHelpers.h"

class QLineEdit;

class CBuddyUpDown : public QWidget, public CSpinRangeTarget {
public:
    explicit CBuddyUpDown(QLineEdit* buddy, QWidget* parent = nullptr);

    void SetRange32(int lower, int upper) override;
    int GetLower() const { return m_nLower; }
    int GetUpper() const { return m_nUpper; }
    // One step up (+1) or down (-1); the number written into the buddy.
    int Step(int direction);

private:
    QLineEdit* m_pBuddy;
    int m_nLower = 0;
    int m_nUpper = 100;
};
