// CLoadCalvexImages: the dialog in which the user decides how the camera back's images are
// loaded into the image bank: which images (a work-list kind and, for kind 1, the approval
// levels), under which name, renumbered from a start number or not, deleted from the card
// after their transfer or not, and with which setup. It shows how many images the choice
// covers and allows OK only for at least one. The kind and the approval levels, the delete
// and renumber flags and the name are kept for the next opening.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QDateTime>
#include <QString>

#include "ui/kit/Dialog.h"

class CImageSetting;
class CThemeComboBox;
class CThumbnailHandler;
class CXPStyleButtonST;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The choices kept between openings of the dialog.
// The approval bits start with every level (0, 1 and 2): the load opens on the approved
// images when no shot is selected, and with no level chosen it would offer nothing to load.
struct CLoadImagesChoices {
    int nKind = 2;
    int nApprovalFlags = 7;
    bool bDaft = false;
    bool bRenumber = false;
    std::string strName;
};
CLoadImagesChoices& GetLoadImagesChoices();

class CLoadCalvexImages : public CDialog {
public:
    static constexpr int kTemplate = 386;
    enum : int {
        kKindCombo = 1851,
        kDaftCheck = 1852,
        kCustomNameCheck = 1853,
        kRenumberCheck = 1854,
        kNameEdit = 1012,
        kStartEdit = 1006,
        kApproval0 = 2182,
        kApproval1 = 2183,
        kApproval2 = 2184,
        kCountText = 1678,
        kImagesText = 2068,
        kSetupCombo = 2070,
    };
    // The browser's approval pictures of levels 0, 1 and 2.
    static constexpr int kApprovalBitmap0 = 568;
    // The application's icon, the dialog's small window icon.
    static constexpr int kSmallIcon = 110;
    static constexpr int kMaxNameLength = 32;
    static constexpr unsigned kMaxStartNumber = 99999;

    CLoadCalvexImages(QWidget* parent, CThumbnailHandler* handler);
    ~CLoadCalvexImages() override;

    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    void OnOK() override;

    void FillSetupList();
    void Refresh();
    void UpdateApprovalButtons();
    void UpdateCount();
    void OnCustomName();
    void OnRenumber();
    void OnApprovalToggle();
    void OnKindChanged();
    void OnSetupChanged();
    // The setup to apply (owned by the caller), or null.
    std::unique_ptr<CImageSetting> BuildImageSetting();

    // The clock of the dated default name (tests give their own; null: the current time).
    static void SetClock(std::function<QDateTime()> clock);

    int m_bDaft = 0;
    int m_bRenumber = 0;
    int m_bCustomName = 0;
    QString m_strName;
    unsigned m_nStartNumber = 0;
    int m_nSetupIndex = 0;
    int m_nSetupId = -1;
    int m_nKind = 2;
    int m_nApprovalFlags = 0;
    QString m_strSetup;
    CThumbnailHandler* m_pHandler = nullptr;

private:
    void BuildControls();
    int SelectedKind() const;
    int ReadApprovalToggles() const;
    void SaveControls();

    CThemeComboBox* m_pKindCombo = nullptr;
    CThemeComboBox* m_pSetupCombo = nullptr;
    QCheckBox* m_pDaft = nullptr;
    QCheckBox* m_pCustomName = nullptr;
    QCheckBox* m_pRenumber = nullptr;
    CXPStyleButtonST* m_pApproval[3] = {};
    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pStart = nullptr;
    QLabel* m_pCount = nullptr;
    QLabel* m_pImages = nullptr;
    QPushButton* m_pOk = nullptr;
};

// Runs the dialog modally; tests put their own runner here (null: the modal run).
void SetLoadImagesDialogRunner(std::function<int(CLoadCalvexImages&)> runner);
int RunLoadImagesDialog(CLoadCalvexImages& dialog);
