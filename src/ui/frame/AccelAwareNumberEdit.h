// The number fields: an accelerator-aware edit that filters what is typed, keeps a number
// with a range and a count of decimals (in scaled units: with 2 decimals 1.23 is kept as
// 123), formats and parses it, and, with delayed notification on, tells its parent window
// (message 30339, wParam its item number) three seconds after typing pauses or at once when
// the focus leaves. CEditUpDownArrow also steps the number with the arrow keys and the
// wheel.
#pragma once

#include <atomic>

#include <QTimer>

#include "ui/frame/AccelAwareEdit.h"

class QFocusEvent;

// The window message that tells the parent that typing paused (a tool window runs the handler
// bound to the control whose id it carries), and the change timer.
inline constexpr unsigned kNumberEditChangedMessage = 30339;
inline constexpr int kNumberEditChangeTimer = 2235;
inline constexpr int kNumberEditChangeDelay = 3000;
// "Unacceptable Character\nYou can only type a number here."
inline constexpr unsigned kUnacceptableCharacterText = 41917;

class CAccelAwareNumberEdit : public CAccelAwareEdit {
public:
    explicit CAccelAwareNumberEdit(QWidget* parent = nullptr);
    ~CAccelAwareNumberEdit() override;

    virtual void SetDecimals(int decimals);
    int GetDecimals() const { return m_nDecimals; }
    // The text of a scaled value.
    virtual QString FormatValue(double scaled) const;
    // Reads the field: the number in scaled units (the stored one when the text is not a
    // number, which shows the bad-character message and puts the stored value back).
    virtual double ParseValue();
    // ParseValue in real units.
    virtual double GetValue();
    virtual void GetRange(int& minimum, int& maximum) const;
    // Shows the bad-character message; true.
    virtual bool OnBadCharacter(const QString& text);

    // Clamps the scaled value to the range, keeps it and shows it.
    void SetValue(double scaled);
    void SetRange(int minimum, int maximum);
    void SetDigitsOnly(bool digitsOnly);
    void DisallowNegative() { m_bNegativeAllowed = false; }
    void SetDelayedNotification(bool on) { m_bDelayedNotification = on; }
    void SetCharacterFilter(bool on) { m_bCharacterFilter = on; }
    // The parse used when a field is left: the resulting text.
    QString ValidateText();
    // Whether the typed character may go into the text at the current selection.
    bool IsAcceptableChar(char16_t character) const;

    double GetStoredValue() const { return m_dValue; }
    int GetBusyCount() const { return m_nBusy.load(); }
    bool IsTyping() const { return m_bTyping; }
    // The running change timer's id, -1 for none.
    int GetChangeTimer() const { return m_nChangeTimer; }
    // Fires the running change timer now (what its time-out does).
    void FireChangeTimer();

    int m_nMinimum = -10000000;
    int m_nMaximum = 10000000;

protected:
    void OnKeyDown(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The beep of a refused character.
    virtual void MessageBeep();
    void RestartChangeTimer();
    void KillChangeTimer();

    double m_dScale = 100.0;

private:
    // What ParseValue and ValidateText share: steps 2 to 5 of the reading. False when the
    // stored value stands; else the localised text to convert.
    bool ReadNumberText(QString& localised);
    void PostChanged();

    int m_nChangeTimer = -1;
    bool m_bDelayedNotification = false;
    bool m_bTyping = false;
    bool m_bDigitsOnly = false;
    bool m_bNegativeAllowed = true;
    bool m_bCharacterFilter = true;
    std::atomic<int> m_nBusy{0};
    double m_dValue = 0.0;
    int m_nDecimals = 2;
    QTimer m_changeTimer;
};

class CEditUpDownArrow : public CAccelAwareNumberEdit {
public:
    explicit CEditUpDownArrow(QWidget* parent = nullptr);

    // Take the new value in real units, set it and answer true (the key is consumed).
    virtual bool StepUp(double value);
    virtual bool StepDown(double value);
    // The former step.
    double SetStep(double step);
    double GetStep() const { return m_dStep; }

    void SetDecimals(int decimals) override;
    int OnCtrlUp() override;
    int OnCtrlDown() override;
    // Up and Down count as Ctrl+Up and Ctrl+Down.
    bool IsCtrlDown(const QKeyEvent* message) const override;

private:
    double m_dStep = 0.01;
};
