// CNewModifySelectedDialog: the modal "Modify Selected Images" dialog. It edits an image
// list's CModifySelectedParams record (add a setting, rename with a running number, write
// IPTC fields, which images), in four collapsible groups whose open states the record keeps.
// The list's side (work lists, the current image, stored setups) is reached through
// IModifyDialogSource; CThumbnailHandlerModifySource answers it for a CThumbnailHandler.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/frame/DisclosureWindow.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/kit/PPToolTip.h"

class CCaptureFlow;
class CImageSetting;
class CKeywordList;
class CModifySelectedParams;
class CThemeComboBox;
class CThumbnailHandler;
class QComboBox;

// The source of the added setting as the current image gives it.
struct CModifyCurrentImage {
    double sourceWidth = 0;
    double sourceHeight = 0;
    // Crop of the current description in source pixels: left, right, top, bottom.
    std::array<double, 4> crop{};
};

class IModifyDialogSource {
public:
    virtual ~IModifyDialogSource() = default;
    // The number of images of the selection kind (0 all, 1 approval mask, 2 selected); `kinds`
    // gets bit k for every listed image of kind k.
    virtual int BuildWorkList(int selectionKind, int approvalMask, std::uint16_t* kinds) = 0;
    // The image kind of the capture flow's current file, -1 when there is none.
    virtual int GetCurrentFileKind() = 0;
    // False when there is no current image.
    virtual bool GetCurrentImage(CModifyCurrentImage& image) = 0;
    // The setup name of the current image's correction (UTF-8), and whether it was changed.
    virtual std::string GetCurrentSetupName(bool* modified) = 0;
    // Appends the stored setups (a separator first) with their ids as item data.
    virtual void FillStoredSetups(CThemeComboBox* combo) = 0;
    // The stored setup of the id as a new named setting; null when it cannot be loaded.
    virtual std::unique_ptr<CImageSetting> LoadStoredSetup(int id) = 0;
};

// The dialog's view of a thumbnail handler and its capture flow.
class CThumbnailHandlerModifySource : public IModifyDialogSource {
public:
    explicit CThumbnailHandlerModifySource(CThumbnailHandler* handler) : m_pHandler(handler) {}
    int BuildWorkList(int selectionKind, int approvalMask, std::uint16_t* kinds) override;
    int GetCurrentFileKind() override;
    bool GetCurrentImage(CModifyCurrentImage& image) override;
    std::string GetCurrentSetupName(bool* modified) override;
    void FillStoredSetups(CThemeComboBox* combo) override;
    std::unique_ptr<CImageSetting> LoadStoredSetup(int id) override;

private:
    CThumbnailHandler* m_pHandler;
};

class CNewModifySelectedDialog : public CDisclosureWindow<CDialog>, public CIDTypeMap {
public:
    static constexpr int kTemplateId = 385;
    static constexpr int kWindowStateIndex = 15;
    // Disclosure groups in the record's order.
    enum EGroup { eGroupAddSettings = 0, eGroupRename = 1, eGroupChangeIptc = 2, eGroupButtons = 3 };

    // The part check boxes: the control of each part code. Which bit of the part mask a box
    // stands for and which image kinds it applies to come from the part-code table.
    struct CPartBox {
        std::uint32_t code;
        int id;
        const char* label;
    };
    static const std::vector<CPartBox>& GetPartBoxes();

    explicit CNewModifySelectedDialog(QWidget* parent = nullptr);
    ~CNewModifySelectedDialog() override;

    void SetParams(CModifySelectedParams* params) { m_pParams = params; }
    void SetSource(IModifyDialogSource* source) { m_pSource = source; }
    CModifySelectedParams* GetParams() const { return m_pParams; }
    CKeywordList* GetKeywordList() const { return m_pKeywords; }

    void FillMap() override;
    bool OnInitDialog() override;
    void SubclassControls() override;
    std::unique_ptr<CDisclosureManager> CreateDisclosureManager() override;
    void OnDestroy() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(int id, int notifyCode) override;
    // The tip kit's display request (the whole text of what does not fit).
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;
    CPPToolTip& GetToolTip() { return m_ToolTip; }

    void TransferToControls();
    bool TransferFromControls();
    void UpdateControls();
    void UpdateImageCount();
    void UpdateSettingName();
    void FillSettingSources();
    void SetPartChecks(std::int32_t mask);
    std::int32_t ReadPartChecks();
    // The control that last had the focus, with its text selected; else the first usable
    // of the setting name, base name and start number; else OK, else Cancel.
    void SetInitialFocus();
    // The id of the dialog's control that last had the focus (OK and Cancel not counted);
    // -1 none.
    int GetFocusId() const { return m_nFocusId; }
    void SyncGroupStates(bool toDialog);
    void RestorePosition();
    void SavePosition();

    void OnAddSettings();
    void OnRename();
    void OnChangeIptc();
    void OnApproval();
    void OnAllParts();
    void OnNoParts();
    void OnSelectionKind();
    void OnSettingSource();
    void OnAddKeyword();
    void OnRemoveKeyword();

    // The control of a code (null when missing).
    QWidget* Item(std::uint32_t code);

private:
    void BuildControls();
    // Places the part check boxes in as many columns as their widest text leaves room for,
    // and moves the groups below down when they take more rows.
    void LayOutPartBoxes();
    // Widens the setting mode box to its longest entry and gives the source box the rest.
    void LayOutSettingCombos();
    int CountImages(std::uint16_t* kinds);
    void ShowCount(int count);
    // Shows or hides a control the dialog switches by the selection kind. A hidden one is
    // suppressed in the disclosure groups, so that opening its group does not show it again.
    void ShowSwitchedItem(std::uint32_t code, bool show);

    CModifySelectedParams* m_pParams = nullptr;
    IModifyDialogSource* m_pSource = nullptr;
    std::array<std::unique_ptr<CDisclosureGroup>, 4> m_groups;
    CThemeComboBox* m_pSelection = nullptr;
    CThemeComboBox* m_pSettingMode = nullptr;
    CThemeComboBox* m_pSettingSource = nullptr;
    CKeywordList* m_pKeywords = nullptr;
    CPPToolTip m_ToolTip;
    int m_nFocusId = -1;
};

// Runs the dialog over the record with the handler's list: true for OK. False at once
// without a handler.
bool ShowModifySelectedDialog(CModifySelectedParams* params, CThumbnailHandler* handler, QWidget* parent);
