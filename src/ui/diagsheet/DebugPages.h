// The pages of the debug settings sheet.
#pragma once

#include "ui/diagsheet/DebugPropSheet.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class CDebugIDPropPage : public CDebugPropPage {
public:
    explicit CDebugIDPropPage(CCameraPreferences* settings);
};

class CDebugColorPropPage : public CDebugPropPage {
public:
    explicit CDebugColorPropPage(CCameraPreferences* settings);
    bool Store() override;

private:
    void OnMethodChange(int index);
    void OnUseDefault();
    void OnUseLinear();
    void ApplyEnableRules();
    void ShowCurve(double low, double high, double gamma);

    int fMethodIndex = 0;
    int fOutputIndex = 1;
    QComboBox* fMethod;
    QComboBox* fOutput;
    QLineEdit* fGammaLow;
    QLineEdit* fGammaHigh;
    QLineEdit* fGammaGamma;
    QLineEdit* fSaturation;
    QCheckBox* fReuseUGain;
    QPushButton* fUseDefault;
    QPushButton* fUseLinear;
    QGroupBox* fOutputColorGroup;
};

class CDebugCalibPropPage : public CDebugPropPage {
public:
    explicit CDebugCalibPropPage(CCameraPreferences* settings);
    bool Store() override;

private:
    QCheckBox* fUseBlackShot;
    QCheckBox* fSaveBlackShot;
    QCheckBox* fSubtractBlack;
    QCheckBox* fSaveRawImage;
    QCheckBox* fIntegratedExposure;
    QLineEdit* fDetectLevel;
    QComboBox* fBadColumnMethod;
    QCheckBox* fMarkBadColumns;
    QCheckBox* fMultiShotColumns;
    QCheckBox* fMultiShotPixels;
};

// Field exchange shared by the pages: a float or an integer in a range from a text field;
// a refusal tells the user, focuses the field and answers false.
bool ExchangeFloat(QLineEdit* field, float& value);
bool ExchangeInt(QLineEdit* field, int low, int high, int& value);
