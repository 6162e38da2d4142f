// CPrefsCamWindow: the camera page of the preferences sheet: the camera body the back is
// mounted on, the flash delay, the camera delay of the chosen body (-1 stored: the camera's
// default applies) and lens correction.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/kit/PPToolTip.h"
#include "ui/kit/ThemedButton.h"

class CPreferences;
class IPrefsDevices;
class CCameraModelComboBox;
class QLineEdit;

class CPrefsCamWindow : public QWidget {
public:
    static constexpr int kBodyList = 1238, kFlashDelayEdit = 1240, kCameraDelayEdit = 1006, kLensBox = 2208,
                         kResetButton = 1289, kAdapterBox = 1885, kUnusedBox = 2029;
    // The body codes of the list entries (0 a separator), ending with -1.
    static const int kBodyCodes[];
    static int BodyCount();

    explicit CPrefsCamWindow(QWidget* parent = nullptr);
    // The page's rich tool tip: its display request is answered with an empty text, so it
    // shows nothing.
    CPPToolTip& GetRichToolTip() { return m_richToolTip; }
    void SetPreferences(CPreferences* preferences) { m_pPreferences = preferences; }
    void SetDevices(IPrefsDevices* devices) { m_pDevices = devices; }

    void LoadFromPreferences();
    bool ApplyToPreferences();
    bool IsLensCorrectionChanged() const { return m_bLensCorrectionChanged; }
    // Builds the controls from the members (the page is shown).
    void InitDialog();
    void RefreshBodyList();
    void OnBodySelected(int entry);
    void OnReset();
    bool IsDelayDifferentFromDefault();
    // The attached body; the body kind the camera-system test reports (0 when it fails).
    int GetAttachedBody(int* bodyKind = nullptr);

    QString m_strFlashDelay = QStringLiteral("100");
    QString m_strCameraDelay = QStringLiteral("200");
    int m_nBodyIndex = 0;
    bool m_bLensCorrection = false;
    bool m_bLensCorrectionChanged = false;

protected:
    bool event(QEvent* event) override;

private:
    bool HasCamera() const;
    int SelectedCode() const;
    void SaveControls();

    CPreferences* m_pPreferences = nullptr;
    IPrefsDevices* m_pDevices = nullptr;
    CCameraModelComboBox* m_bodyList;
    QLineEdit* m_flashDelay;
    QLineEdit* m_cameraDelay;
    // The themed reset button and check boxes, with their theme helper.
    CThemeHelperST m_theme;
    CPPToolTip m_richToolTip;
    CXPStyleButtonST* m_lens;
    CXPStyleButtonST* m_adapterOnly;
    CXPStyleButtonST* m_unused;
    CXPStyleButtonST* m_reset;
    bool m_bInitialised = false;
};
