// The five setup pages that edit plain correction values: contrast, texture (sharpening,
// dust and colour noise), colour correction (a 6 x 6 matrix and saturation), auto levels
// and dot (end-point colours). Each is filled from the sheet's working correction, writes
// back into it and reports whether its values changed since it was filled.
#pragma once

#include <array>

#include "ui/tools/SetupPage.h"

class CSetupPageContrast : public CSetupPage {
public:
    CSetupPageContrast(CSetupPageScratch* scratch, const CSetupSheetContext& context);
    void SetFromRecord(CImageCorrection* correction, CImageDescription* description);
    void StoreToRecord(CImageCorrection* correction);
    bool DoDataExchange(bool save) override;
    void RememberValues() override;
    void CheckModified() override;
    // Spin 1031: the shown gamma plus a hundredth of the step, inside 0..3.
    void OnGammaSpin(int delta);

private:
    int m_brightness = 0, m_contrast = 0, m_lightness = 0;
    float m_gamma = 0.0f;
    int m_oldBrightness = 0, m_oldContrast = 0, m_oldLightness = 0;
    float m_oldGamma = 0.0f;
};

class CSetupPageTexture : public CSetupPage {
public:
    CSetupPageTexture(CSetupPageScratch* scratch, const CSetupSheetContext& context);
    void SetFromRecord(CImageCorrection* correction, CImageDescription* description);
    void StoreToRecord(CImageCorrection* correction);
    bool DoDataExchange(bool save) override;
    void OnInitDialog() override;
    void RememberValues() override;
    void CheckModified() override;
    // Spin 1034: the shown radius plus a tenth of the step, inside 0.1..5.
    void OnRadiusSpin(int delta);
    // Dust controls for a scanner, colour-noise controls for a camera.
    void EnableSourceControls();

private:
    struct Values {
        int amount = 0, darkLimit = 0, noiseLimit = 0;
        std::array<int, 3> colFactor{};
        float radius = 0.0f;
        bool applyUSM = false;
        int dustLevel = 50, colorNoiseRadius = 0;
        bool applyDust = false, applyCNFilter = false;
        bool operator==(const Values&) const = default;
    };
    Values m_values, m_old;
    bool m_bCamera = false;
};

class CSetupPageCC : public CSetupPage {
public:
    CSetupPageCC(CSetupPageScratch* scratch, const CSetupSheetContext& context);
    void SetFromRecord(CImageCorrection* correction, CImageDescription* description);
    void StoreToRecord(CImageCorrection* correction);
    bool DoDataExchange(bool save) override;
    void RememberValues() override;
    void CheckModified() override;
    // Spin 1120 + row: steps the edit of that row in the chosen column, inside -500..500.
    void OnMatrixSpin(int row, int delta);
    // The edit of the matrix cell: 1081 + 6 row + column, but (5, 4) is 1117 and (5, 5) 1116.
    static int MatrixEditId(int row, int column);

private:
    bool m_apply = false, m_oldApply = false;
    int m_saturation = 0, m_oldSaturation = 0;
    int m_column = 0, m_oldColumn = 0;
    std::array<int, 36> m_matrix{}, m_oldMatrix{};
};

class CSetupPageAuto : public CSetupPage {
public:
    CSetupPageAuto(CSetupPageScratch* scratch, const CSetupSheetContext& context);
    void SetFromRecord(CImageCorrection* correction, CImageDescription* description);
    void StoreToRecord(CImageCorrection* correction);
    bool DoDataExchange(bool save) override;
    void RememberValues() override;
    void CheckModified() override;

private:
    int m_highlight = 0, m_shadow = 0, m_oldHighlight = 0, m_oldShadow = 0;
    bool m_castHighlight = false, m_castShadow = false, m_oldCastHighlight = false, m_oldCastShadow = false;
};

class CSetupPageDot : public CSetupPage {
public:
    CSetupPageDot(CSetupPageScratch* scratch, const CSetupSheetContext& context);
    void SetFromRecord(CImageCorrection* correction, CImageDescription* description);
    void StoreToRecord(CImageCorrection* correction);
    bool DoDataExchange(bool save) override;
    void RememberValues() override;
    void CheckModified() override;

private:
    // End-point choices 1 and 2 (combo 1144 and 1145), shadow and highlight red, green, blue.
    std::array<int, 8> m_values{-1, -1, 0, 0, 0, 0, 0, 0};
    std::array<int, 8> m_old{-1, -1, 0, 0, 0, 0, 0, 0};
};
