// CRuvoInfoWindow: the "Properties" tool window of one scan file or camera-back record of the
// image browser. It shows the file's name (typing a new one renames the file), dates, size,
// dimensions and thumbnail, and one of two pages: the general page (capture or scan texts,
// IPTC by-line, copyright, caption and keywords, written into the file as they are edited)
// and the history page (the file's settings: load, delete, make current, add). New windows
// cascade; each open window has an entry in the main menu's window list. What the window
// needs of the preview, its capture flow and the image list goes through IRuvoInfoHost.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QPoint>
#include <QRect>

#include "core/FileSpec.h"
#include "imagefiles/IPTCHandler.h"
#include "ui/browser/InfoLists.h"
#include "ui/browser/RuvoInfoWindowLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/ThemedButton.h"

class CImageData;
class CImageSetting;
class CRawImageFile;
class CRuvoGeneralInfo;
class CRuvoHistoryInfo;
class CThemeComboBox;
class CThumbnail;
class QLabel;
class QLineEdit;
class QPushButton;

// What the window asks of the preview window, its capture flow and the image list.
class IRuvoInfoHost {
public:
    virtual ~IRuvoInfoHost() = default;
    // The file's size in bytes as the image list reports it.
    virtual std::uint32_t GetFileSize(const CFileSpec& spec) = 0;
    // The image list re-registers the window under the file's new name and folder.
    virtual void RenameViewWindow(const CFileSpec& oldSpec, const CFileSpec& newSpec) = 0;
    // The capture flow's current file and its current setting index (-1 none).
    virtual CFileSpec GetFlowCurrentFile() = 0;
    virtual int GetFlowSettingIndex() = 0;
    virtual void SetFlowSettingIndex(int index) = 0;
    virtual void SetFlowCurrentFile(const CFileSpec& spec) = 0;
    // The preview opens the file with that setting; false on failure.
    virtual bool OpenFileWithSetting(const CFileSpec& spec, int setting) = 0;
    // Messages to the preview window with the information window as wParam: 30316 is sent,
    // 30311 posted.
    virtual void SendToPreview(unsigned message, QWidget* window) = 0;
    virtual void PostToPreview(unsigned message, QWidget* window) = 0;
    // The image list is told that the file's image changed.
    virtual void ImageChanged(const CFileSpec& spec) = 0;
    // The image list's current image is this file.
    virtual bool IsCurrentImage(const CFileSpec& spec) = 0;
    // A new setting from the preview's current correction and description; null on failure.
    virtual std::unique_ptr<CImageSetting> MakeCurrentImageSetting() = 0;
    // The image data whose colour manager a file's preview is rendered with; null when none.
    virtual CImageData* GetRenderContext() { return nullptr; }
    // Offers a key the window did not take to the preview window's key handling; true when
    // the preview took it.
    virtual bool OfferKeyToPreview(CKeyMessage& message) { return (void)message, false; }
    // The preview's view that the window's own view keys go to; null when there is none.
    virtual IPreviewViewLink* GetPreviewView() { return nullptr; }
};

// Control ids of the window and its pages.
enum ERuvoInfoIds : int {
    kInfoNameId = 1012,
    kInfoPageSelectorId = 1666,
    kInfoCreatedId = 1664,
    kInfoSizeId = 1665,
    kInfoDimensionsId = 1958,
    kInfoPageFrameId = 1679,
    kInfoCameraLabelId = 1859,
    kInfoThumbnailId = 1663,
    kInfoLensLabelId = 1682,
    kGeneralModifiedId = 1671,
    kGeneralDeviceId = 1673,
    kGeneralFrameId = 1639,
    kGeneralFrameLabelId = 1680,
    kGeneralPpiId = 1672,
    kGeneralPpiLabelId = 1681,
    kGeneralIsoId = 1439,
    kGeneralIsoLabelId = 1959,
    kGeneralLightId = 1440,
    kGeneralFlashModeId = 1675,
    kGeneralFlashModeLabelId = 1682,
    kGeneralMeteringId = 1676,
    kGeneralMeteringLabelId = 1683,
    kGeneralExposureModeId = 1677,
    kGeneralExposureModeLabelId = 2200,
    kGeneralFlashId = 1684,
    kGeneralBylineId = 1662,
    kGeneralCopyrightId = 1663,
    kGeneralCaptionId = 1664,
    kGeneralKeywordsId = 1043,
    kGeneralAddKeywordId = 1674,
    kGeneralRemoveKeywordId = 1001,
    kHistorySettingsId = 1675,
    kHistoryLoadId = 1676,
    kHistoryDeleteId = 1001,
    kHistoryMakeCurrentId = 1002,
    kHistoryAddId = 1003,
};

inline constexpr unsigned kInfoResetNameMessage = 30312;
// A double click on the window's title bar.
inline constexpr unsigned kInfoWmNcLButtonDblClk = 0x00A3;
inline constexpr unsigned kInfoCloseAllMessage = 30316;
inline constexpr unsigned kInfoSetupsChangedMessage = 30311;
inline constexpr int kFirstInfoWindowCommand = 11024;
inline constexpr int kLastInfoWindowCommand = 13524;
inline constexpr int kInfoWindowMenuAnchor = 33417;

class CRuvoInfoWindow : public CToolWindow, public CIDTypeMap, public IRuvoInfoWindow, public IInfoListOwner {
public:
    static constexpr int kTemplateId = 347;
    static constexpr int kMinimumHeight = 220;

    CRuvoInfoWindow(CRawImageFile* file, IRuvoInfoHost* host, QWidget* parent = nullptr);
    ~CRuvoInfoWindow() override;
    // The window keeps the host it was made with.
    void AdoptHost(std::unique_ptr<IRuvoInfoHost> host) { m_pOwnedHost = std::move(host); }

    // The process-wide cascade position back to its start and the window-list counter to
    // the given command.
    static void ResetProcessState(int menuCounter = kFirstInfoWindowCommand);
    // The next free window-list command from the counter, within 11024..13524.
    static int NextFreeMenuCommand();

    void FillMap() override;
    bool OnInitDialog() override;
    void ApplyLayout(bool repaint) override;
    bool PreTranslateMessage(CKeyMessage& message) override;
    // The tool window's keys, then a Ctrl key nobody took goes to the preview's view.
    bool HandleViewKey(CKeyMessage& message) override;
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;

    // The window shown, activated, filled and listed.
    void ShowFile();
    void FillFromFile();
    void UpdateControlStates() override;
    void ShowNewSettings() override;
    CFileSpec GetFileSpec() const;
    QString MakeTitle() const;
    bool IsCameraBackRecord() const;
    bool IsReady() const { return m_bReady; }
    void SetReady(bool ready) { m_bReady = ready; }
    int GetFixedWidth() const { return m_nFixedWidth; }
    // The maximised window keeps its top-left corner and fixed width and takes the maximum
    // tracking height.
    QRect GetMaximizedRect() const;
    // A double click on the title bar (WM_NCLBUTTONDBLCLK): the next size change ends as a
    // frame drag does.
    void OnTitleDoubleClick() { m_bTitleDoubleClicked = true; }
    bool IsTitleDoubleClicked() const { return m_bTitleDoubleClicked; }
    // After the tool window's size handling: a maximised window or one whose title was
    // double-clicked posts WM_EXITSIZEMOVE to itself, unless the change is a restore made
    // with the primary button up. True when it posted.
    bool OnInfoSize(int sizeType);
    // A maximised window moves to its maximised rectangle.
    void PlaceMaximized();
    int GetMenuCommand() const { return m_nMenuCommand; }
    int GetPageSelection();

    // History page commands.
    void LoadSelectedSetting(int line) override;
    void DeleteSelectedSettings() override;
    void MakeSelectedSettingCurrent() override;
    void AddCurrentSetting();
    // IPTC: writes one item (25, 80, 116 or 120) into the file and saves it; false when the
    // save failed (reported).
    bool StoreIPTC(int dataset);
    void AddKeyword();
    void RemoveSelectedKeywords();
    // Field left (1662, 1663, 1664): stores a changed text while ready.
    void OnFieldKillFocus(int id);
    // The name field left: renames the file.
    void OnNameKillFocus();
    void TogglePage() override;

    // IInfoListOwner
    CRawImageFile* GetInfoFile() const override { return m_pFile; }
    int GetOpenSettingIndex() const override;
    void HandleQuitKey() override;
    void PostCloseWindow() override;

    // IRuvoInfoWindow
    CRawImageFile* GetImage() const override { return m_pFile; }
    void SetImage(CRawImageFile* image) override { m_pFile = image; }
    void ShowAndActivate() override { ShowFile(); }
    void RefreshContents() override { FillFromFile(); }
    void RedrawNow() override;
    void Hide() override { Show(kSwHide); }
    bool IsVisible() const override { return isVisible(); }
    bool IsEnabled() const override { return isEnabled(); }
    void Enable(bool enable) override { setEnabled(enable); }
    void AddToWindowMenu() override;
    void RemoveFromWindowMenu() override;
    int& GetMenuCommandRef() override { return m_nMenuCommand; }
    bool HasThumbnailPart() const override { return m_pThumbnail != nullptr; }
    bool LoadThumbnail() override;
    void RedrawThumbnail() override;
    int GetSettingCount() const override;
    void SelectSetting(std::int16_t index) override;
    void DestroyWindow() override;

    CRuvoGeneralInfo* GetGeneralPage() const { return m_pGeneral; }
    CRuvoHistoryInfo* GetHistoryPage() const { return m_pHistory; }
    CThumbnail* GetThumbnail() const { return m_pThumbnail; }
    CKeywordList& GetKeywordList() { return *m_pKeywords; }
    CSettingsList& GetSettingsList() { return *m_pSettings; }
    const CTagIPTC& GetCaptionTag() const { return m_CaptionTag; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void CreatePages();
    void ShowSelectedPage();
    void LayoutPages();
    void ReadIPTCItems();
    void ResetNameField();
    void OnPageSelected();
    bool CheckWindows1252(QString& text);
    static std::uint32_t InfoCode4(const char* text);

    CRawImageFile* m_pFile;
    IRuvoInfoHost* m_pHost;
    std::unique_ptr<IRuvoInfoHost> m_pOwnedHost;
    int m_nFixedWidth = 0;
    CTagIPTC m_CaptionTag;
    CThemeComboBox* m_pPageSelector = nullptr;
    QLineEdit* m_pName = nullptr;
    CRuvoGeneralInfo* m_pGeneral = nullptr;
    CRuvoHistoryInfo* m_pHistory = nullptr;
    CThumbnail* m_pThumbnail = nullptr;
    CKeywordList* m_pKeywords = nullptr;
    CSettingsList* m_pSettings = nullptr;
    bool m_bReady = false;
    bool m_bTitleDoubleClicked = false;
    // The top-left corner of the window while it is neither maximised nor minimised.
    QPoint m_NormalTopLeft;
    int m_nMenuCommand = -1;
    QString m_MenuTitle;
};

// The general page: capture texts, IPTC fields and the keyword list (the window's).
class CRuvoGeneralInfo : public CDialog {
public:
    CRuvoGeneralInfo(CRuvoInfoWindow* window, QWidget* parent);
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    // The tip kit's display request: the whole text of a field or keyword that does not fit.
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;
    CPPToolTip& GetToolTip() { return m_ToolTip; }

    // The text last shown or stored of a field; false when none is stored.
    bool GetStoredText(int id, QString& text) const;
    void SetStoredText(int id, const QString& text) { m_StoredTexts[id] = text; }
    void ClearStoredTexts() { m_StoredTexts.clear(); }
    CKeywordList* GetKeywordList() const { return m_pKeywords; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CRuvoInfoWindow* m_pWindow;
    std::map<int, QString> m_StoredTexts;
    CPPToolTip m_ToolTip;
    CKeywordList* m_pKeywords = nullptr;
    // The add and remove keyword buttons, themed on the page's helper.
    CThemeHelperST m_Theme;
    CXPStyleButtonST m_AddKeywordButton;
    CXPStyleButtonST m_RemoveKeywordButton;
};

// The history page: the settings list and its four buttons.
class CRuvoHistoryInfo : public CDialog {
public:
    CRuvoHistoryInfo(CRuvoInfoWindow* window, QWidget* parent);
    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;
    CSettingsList* GetSettingsList() const { return m_pSettings; }

private:
    CRuvoInfoWindow* m_pWindow;
    CSettingsList* m_pSettings = nullptr;
};

// Makes an information window for the file and shows nothing yet (null when the window
// cannot be made).
CRuvoInfoWindow* OpenRuvoInfoWindow(CRawImageFile* file, IRuvoInfoHost* host);
// The text a window's size field shows for a file of that size, or a camera-back record.
std::string InfoSizeText(const CRawImageFile& file, std::uint32_t fileBytes, bool cameraBack);
// A new file name the rename takes: not empty, no '/', '\\' or NUL, not "." or "..", no
// leading full stop.
bool IsAcceptableInfoFileName(const std::u16string& name);
