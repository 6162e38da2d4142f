// CPrefsScanWindow: the scanner page of the preferences sheet: the lamp's light-off time and
// the power-off time on two eight-stop sliders, the page flag and, for scanners that keep
// their own timers, automatic framing.
#pragma once

#include <cstdint>

#include <QWidget>

#include "ui/kit/PPToolTip.h"
#include "ui/kit/ThemedButton.h"

class CPreferences;
class IPrefsDevices;
class QLabel;
class QSlider;

class CPrefsScanWindow : public QWidget {
public:
    static constexpr int kPageFlagBox = 1016, kLightOffSlider = 1003, kPowerOffSlider = 1002, kAutoFrameBox = 1390,
                         kFirstStopLabel = 1393, kConnectionText = 1434;
    // The stop values: row 0 (minutes, 0 off), row 1 (timing class 2).
    static constexpr std::uint16_t kStopValues[2][8] = {{30, 40, 50, 60, 70, 80, 90, 0}, {5, 10, 15, 20, 25, 30, 35, 40}};

    explicit CPrefsScanWindow(QWidget* parent = nullptr);
    // The page's rich tool tip: its display request is answered with an empty text, so it
    // shows nothing.
    CPPToolTip& GetRichToolTip() { return m_richToolTip; }
    void SetPreferences(CPreferences* preferences) { m_pPreferences = preferences; }
    void SetDevices(IPrefsDevices* devices) { m_pDevices = devices; }

    void LoadFromPreferences();
    // True when a value differs from the preferences; then writes all four.
    bool ApplyToPreferences();
    // Loading (false) or saving (true) through the controls; loading runs InitControls.
    void DoDataExchange(bool save);
    void InitControls();
    void ReadSliders();
    void SetSliderValue(QSlider* slider, int row, int value);
    void RelabelLightOffStops();
    // A stop's label: its value of the row, "Off" for 0, the unit after the first one.
    static QString StopLabelText(int row, int stop, bool withUnit);

    bool m_bPageFlag = false;
    int m_nLightOff = 0;
    int m_nPowerOff = 0;
    bool m_bAutoFrame = false;
    std::uint8_t m_lightOffRow = 0;
    std::uint8_t m_powerOffRow = 0;

protected:
    bool event(QEvent* event) override;

private:
    CPreferences* m_pPreferences = nullptr;
    IPrefsDevices* m_pDevices = nullptr;
    // The themed check boxes 1016 and 1390 and their theme helper.
    CThemeHelperST m_theme;
    CPPToolTip m_richToolTip;
    CXPStyleButtonST* m_pageFlag;
    CXPStyleButtonST* m_autoFrame;
    QSlider* m_lightOff;
    QSlider* m_powerOff;
    QLabel* m_stopLabels[8];
    QLabel* m_connection;
    // A slider the user moved; an unmoved slider keeps a stored value that is not one of
    // its stops.
    bool m_lightOffMoved = false;
    bool m_powerOffMoved = false;
    bool m_bInitialised = false;
};
