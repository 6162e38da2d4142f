// The debug settings sheet: three pages (Identification, Color, Calibration) that edit the
// camera-processing debug values of the caller's CCameraPreferences in place.
#pragma once

#include <QDialog>

class CCameraPreferences;
class QTabWidget;
class CDebugColorPropPage;
class CDebugCalibPropPage;

// A page of the sheet: loads the settings when built, stores them when it is left or the
// sheet is accepted; Store answers false (after telling the user) when a field is refused.
class CDebugPropPage : public QWidget {
public:
    explicit CDebugPropPage(CCameraPreferences* settings) : fSettings(settings) {}
    virtual bool Store() { return true; }
    bool fVisited = false;

protected:
    CCameraPreferences* fSettings;
};

class CDebugPropSheet : public QDialog {
public:
    CDebugPropSheet(CCameraPreferences* settings, QWidget* parent);

    void accept() override;

private:
    CDebugPropPage* Page(int index) const;

    QTabWidget* fTabs;
    int fCurrent = 0;
};

class CDebugAboutDlg : public QDialog {
public:
    explicit CDebugAboutDlg(QWidget* parent = nullptr);
};
