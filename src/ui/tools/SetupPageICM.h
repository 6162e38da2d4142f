// CSetupPageICM: the colour-management page of the setup sheet. It chooses the four colour
// profiles of a setup (input, RGB, CMYK and grey output) and the three switches (convert,
// embed profile, soft proof), shows the warning that applies to the chosen profiles and the
// current colour mode, and opens the per-user profile folder. Profile names are file names
// in a colour folder or the markers ".dp:" (the device's profile) and ".dfR:", ".dfC:",
// ".dfG:" (the colour manager's default output profiles).
#pragma once

#include <map>
#include <string>

#include "ui/tools/SetupPage.h"

class CColorProfileComboBox;
class CMyToolTipCtrl;
class QLabel;

// A profile name taken from a setup made safe to look for in a colour folder: the part after
// the last '\' (a stored Windows path), every '/' made '-', cut to 255 bytes between UTF-8
// characters; empty for a name with a control character or "..".
std::string SafeProfileFileName(const std::string& stored);

class CSetupPageICM : public CSetupPage {
public:
    static constexpr unsigned kRefreshMessage = 30318;
    static constexpr unsigned kFirstWarningText = 44999;

    CSetupPageICM(CSetupPageScratch* scratch, const CSetupSheetContext& context);

    void SetFromRecord(CImageCorrection* correction, CImageDescription* description);
    void StoreToRecord(CImageCorrection* correction);
    bool DoDataExchange(bool save) override;
    void OnInitDialog() override;
    void OnSetActive() override;
    void RememberValues() override;
    void CheckModified() override;

    // The monitor or device profile changed: the device name is asked again and the input
    // combo refilled.
    void Refresh();
    void Reload(CImageCorrection* correction);
    void SetRefreshPending() { m_bRefreshPending = true; }
    bool IsRefreshPending() const { return m_bRefreshPending; }
    // The page's message 30318 and its activation: a pending refresh is done and cleared.
    void PerformPendingRefresh();
    // Asks the colour manager for the device profile's name ("None" text when it has none).
    void RefreshDeviceProfileName();
    // The tool tips of the page go to the sheet's own control.
    void SetToolTip(CMyToolTipCtrl* toolTip) { m_toolTip = toolTip; }
    CMyToolTipCtrl* GetToolTip() const { return m_toolTip; }

    // The state update: the soft-proof box, the panel button and the warning line.
    void UpdateState();
    // The warning shown: 0 for none, else n of string 44999 + n.
    int GetWarning() const { return m_warning; }
    bool IsDeviceEntry(const std::string& name) const;
    // The stored name resolved to a profile file of a colour folder (empty when none).
    std::string ResolveProfileName(const std::string& name, int kind) const;
    // Opens the per-user profile folder (created when missing); 0 when started.
    int OpenProfileFolder();
    std::map<int, std::string> GetNames() const;

private:
    void FillCombos(bool inputOnly);
    void FillInputCombo();
    // Records the display text and file of the list's profile entries from `first` on.
    void NoteShownNames(const CColorProfileComboBox* combo, int first);
    std::string NameOfSelection(int id, int kind) const;
    void SelectName(int id, int kind, std::string& name);

    std::string m_input, m_deviceProfile, m_rgb, m_cmyk, m_gray;
    std::string m_oldInput, m_oldRgb, m_oldCmyk, m_oldGray;
    int m_rgbSel = 0, m_cmykSel = 0, m_graySel = 0, m_inputSel = 0;
    bool m_softProof = false, m_embed = false, m_convert = false;
    int m_oldRgbSel = 0, m_oldCmykSel = 0, m_oldGraySel = 0, m_oldInputSel = 0;
    bool m_oldSoftProof = false, m_oldEmbed = false, m_oldConvert = false;
    bool m_bFirstEvaluation = true;
    bool m_bRefreshPending = false;
    bool m_bDeviceProfileAvailable = true;
    int m_warning = 0;
    CMyToolTipCtrl* m_toolTip = nullptr;
    std::map<std::string, std::string> m_shownNames;
};
