// The preview window's own controls: the output size fields (cropped height and width, zoom
// percentage, size of the saved file), whose arrow steps go to the window's setter of their
// kind, and the focus deviation indicator; and the order of the output colour-mode combo.
#pragma once

#include <QAbstractButton>

#include "ui/frame/AccelAwareNumberEdit.h"

class QPainter;

// Output kinds of the fields.
enum EOutputKind : int {
    eOutputNone = 0,
    eOutputCroppedHeight = 1,
    eOutputCroppedWidth = 2,
    eOutputZoom = 3,
    eOutputFileSize = 4,
};

class COutputEditUpDownArrow : public CEditUpDownArrow {
public:
    explicit COutputEditUpDownArrow(QWidget* parent = nullptr);

    // The value in real units goes to the current preview window's setter of the kind
    // (hundredths of the unit for a length unless the unit is pixels); the field itself
    // keeps nothing. TRUE.
    bool StepUp(double value) override;
    bool StepDown(double value) override;

    void SetOutputKind(int kind) { m_nOutputKind = kind; }
    int GetOutputKind() const { return m_nOutputKind; }

private:
    bool Apply(double value);

    int m_nOutputKind = eOutputNone;
};

// The focus deviation indicator: -101 shows nothing, -102 the gap mark of a missing
// measurement, otherwise the deviation in percent (-100 to 100) as a mark above or below
// the middle line, green below 70 and red from there.
class CAutoFocusIndicator : public QAbstractButton {
public:
    static constexpr int kNothing = -101;
    static constexpr int kNoMeasurement = -102;

    explicit CAutoFocusIndicator(QWidget* parent = nullptr);

    // Stores the value and repaints with the background erased.
    void SetValue(int value);
    int GetValue() const { return m_nValue; }
    // The drawing of an item rectangle.
    static void DrawItem(QPainter& painter, const QRect& rect, int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nValue = kNothing;
};

// The colour-mode combo box (1006): entries 0 to 5 are the modes RGB, RGB 16 bit, grey,
// grey 16 bit, line art and CMYK. Any other entry gives mode 0; a mode not in the list
// gives entry 0.
int ColorModeFromComboIndex(int index);
int ComboIndexFromColorMode(int mode);
