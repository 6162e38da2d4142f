// The level fields of the histogram tool window: a stepping number field that knows its
// level (shadow, midtone, highlight) and channel (master, red, green, blue). The master
// shadow and highlight can show and take f-stops through the camera's tone curve, with a
// level of 0 shown as "-oo".
#pragma once

#include "ui/frame/AccelAwareNumberEdit.h"

// The camera conversions of the f-stop form.
class IHistogramStops {
public:
    virtual ~IHistogramStops() = default;
    // Stops of a linear fraction 0..1 through the inverse tone curve (-100 without one).
    virtual double LevelToStops(double fraction) = 0;
    // The fraction 0..1 of a value in stops through the tone curve (0 without one).
    virtual double StopsToLevel(double stops) = 0;
};

class CEditHistogramVal;

// The window of the fields: a field that loses the focus is applied at once.
class IHistogramFieldOwner {
public:
    virtual ~IHistogramFieldOwner() = default;
    virtual void OnFieldKillFocus(CEditHistogramVal* field) = 0;
};

class CEditHistogramVal : public CEditUpDownArrow {
public:
    static constexpr double kLowestStops = -16.1;
    explicit CEditHistogramVal(QWidget* parent = nullptr);

    void SetKind(int kind, int channel) {
        m_Kind = kind;
        m_Channel = channel;
    }
    int GetKind() const { return m_Kind; }
    int GetChannel() const { return m_Channel; }
    void SetShown(bool shown);
    bool IsShown() const { return m_bShown; }
    // The camera conversions while the f-stop form is in force (a camera, camera mode and
    // the EV scale on), else null: every conversion is then the identity.
    void SetStopsSource(IHistogramStops* stops) { m_pStops = stops; }
    double GetScale() const { return m_dScale; }
    void SetFieldOwner(IHistogramFieldOwner* owner) { m_pOwner = owner; }

    // Level (0..255) to the field's scaled value and back; the identity outside the f-stop form.
    double LevelToEV(double level) const;
    double EVToLevel(double scaled) const;

    int OnCtrlUp() override;
    int OnCtrlDown() override;
    QString FormatValue(double scaled) const override;
    double ParseValue() override;
    double GetValue() override;
    bool OnBadCharacter(const QString& text) override;

    bool m_bBusy = false;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    // The master shadow in stops takes the letters of "-oo", which the number filter refuses.
    void OnKeyDown(QKeyEvent* event) override;

private:
    bool IsMasterLevel() const { return m_Channel == 0 && (m_Kind == 0 || m_Kind == 2); }
    int Step(bool up);

    int m_Kind = -1;
    int m_Channel = -1;
    bool m_bShown = true;
    IHistogramStops* m_pStops = nullptr;
    IHistogramFieldOwner* m_pOwner = nullptr;
};
