// CSetupSheet: the modal sheet in which the user edits a whole setup (the correction record
// and the image description of the current image) on a private copy, in seven pages, with a
// list of the available setups and buttons that create, save, rename, delete and reset
// setups. OK copies the copy back; Cancel leaves the caller's records as they were, while
// the setups created, renamed or deleted meanwhile stay.
#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>
#include <QString>

#include "ui/frame/FrameColorLink.h"
#include "ui/frame/ToolTip.h"
#include "ui/tools/SetupPage.h"

class CImageCorrection;
class CImageDescription;
class CSetupComboBox;
class CSetupPageAuto;
class CSetupPageCC;
class CSetupPageContrast;
class CSetupPageDot;
class CSetupPageGeneral;
class CSetupPageICM;
class CSetupPageTexture;
class QLabel;
class QPushButton;
class QTabWidget;

// The tool tips of the colour management page's buttons, shared by every setup sheet: its
// window is made with the first sheet of the process.
extern CMyToolTipCtrl gSetupSheetToolTip;

class CSetupSheet : public QDialog, public ISetupSheetLink {
public:
    static constexpr int kNewButton = 1000;
    static constexpr int kSaveButton = 1001;
    static constexpr int kResetButton = 1002;
    static constexpr int kRenameButton = 1003;
    static constexpr int kDeleteButton = 1004;
    static constexpr int kSetupsCombo = 1005;
    static constexpr int kPageCount = 7;
    // The sheet's entry in the preferences' window-state table.
    static constexpr std::int16_t kWindowStateIndex = 12;

    CSetupSheet(CImageCorrection* correction, CImageDescription* description, std::int32_t setupId,
                const CSetupSheetContext& context, QWidget* parent = nullptr);
    ~CSetupSheet() override;

    // Runs the sheet: true when the caller must reload the setup (after OK, or after setups
    // were created, loaded, renamed, deleted or reset before Cancel); false after an
    // exception.
    bool Run();
    // The modal run itself (RunModalDialog calls it).
    virtual int DoModal();

    std::int32_t GetSetupId() const { return m_setupId; }
    bool IsModified() const { return m_bModified; }
    void ClearModified() { m_bModified = false; }

    void RecordToPages();
    void PagesToRecord();

    // The buttons and the setups list.
    void OnNew();
    void OnSave();
    void OnReset();
    void OnRename();
    void OnDelete();
    void OnSetupSelected();
    void OnOK();

    // The prompt of Rename and Delete: "^0" becomes the name in double quotes; without a
    // "?" the text gets " ?" (": ?" becoming " ?"), with one every ":" goes.
    static QString MakeQuestion(const QString& format, const QString& name);

    // Closing stores the sheet's window position.
    void done(int result) override;

    // ISetupSheetLink.
    int GetActivePage() override;
    bool HasICMPageWindow() override { return true; }
    void RefreshICMPage() override;
    void MarkICMPageRefreshPending() override;
    // Sends the colour page its refresh message: the pending refresh runs from the event loop.
    void PostICMPageRefresh() override;
    bool RefreshDescriptionPage() override { return false; }
    void Raise() override;

    // What the sheet holds.
    CImageCorrection* GetWorkingCorrection() const { return m_workCorrection.get(); }
    CImageDescription* GetWorkingDescription() const { return m_workDescription.get(); }
    CSetupPage* GetPage(int index) const;
    CSetupPageGeneral* GetGeneralPage() const { return m_general; }
    CSetupPageContrast* GetContrastPage() const { return m_contrast; }
    CSetupPageTexture* GetTexturePage() const { return m_texture; }
    CSetupPageCC* GetCCPage() const { return m_cc; }
    CSetupPageICM* GetICMPage() const { return m_icm; }
    CSetupComboBox* GetSetupsCombo() const { return m_combo; }
    QTabWidget* GetTabs() const { return m_tabs; }
    CMyToolTipCtrl* GetToolTip() { return &m_toolTip; }
    const CSetupPageScratch& GetScratch() const { return m_scratch; }
    // The page the next sheet opens on.
    static int GetRememberedPage();

private:
    void InitDialog();
    void FillCombo();
    void SelectCurrentSetup();
    void EnableUserSetupButtons();
    bool LoadSetupIntoSheet(std::int32_t id);
    // The active page's fields from its members, and back (false when a field is refused).
    void ShowActivePage();
    bool ExchangeActivePage();
    QString AskName(const QString& prompt, const QString& initial);
    // The checked, unique file name of a typed name; empty (after the error box) when none.
    std::string CheckedUniqueName(const QString& name);
    void RefillCombos();

    CSetupSheetContext m_context;
    // The scratch pair and the sheet's own tool tips belong to this sheet: the pages only
    // point at them.
    CSetupPageScratch m_scratch;
    CMyToolTipCtrl m_toolTip;
    CSetupPageGeneral* m_general = nullptr;
    CSetupPageContrast* m_contrast = nullptr;
    CSetupPageTexture* m_texture = nullptr;
    CSetupPageCC* m_cc = nullptr;
    CSetupPageAuto* m_auto = nullptr;
    CSetupPageDot* m_dot = nullptr;
    CSetupPageICM* m_icm = nullptr;
    std::int32_t m_setupId;
    bool m_bModified = false;
    bool m_bInitialised = false;
    CSetupComboBox* m_combo = nullptr;
    QLabel* m_comboLabel = nullptr;
    CImageCorrection* m_correction;
    CImageDescription* m_description;
    std::unique_ptr<CImageCorrection> m_workCorrection;
    std::unique_ptr<CImageDescription> m_workDescription;
    int m_pageIndex = 0;
    int m_previousTab = 0;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_buttons[7] = {};
    int m_lastValidSel = 0;
};

// Makes the main frame's Setup command run this sheet, over the running application's
// preview window, image data and colour manager.
void InstallSetupSheet();
