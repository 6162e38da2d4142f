// CFrameWindow ("CustomFrameWindow"): the tool window in which the user manages the film
// frame formats of the current scanner. It lists every usable frame (standard frames
// read-only), shows the selected frame's geometry as fields and as a picture, stores edits
// of a custom frame when its fields are left (within the limits of its template, holder and
// scanner), and runs the commands that create, measure, split, delete and regroup frames
// and choose which appear in the preview's frame menu. The frames themselves belong to the
// frame manager; after each change the window publishes it so that the preview refills its
// combos. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QRect>

#include "core/MessageBox.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/kit/IDTypeMap.h"

class CCustomFrameList;
class CDisclosureButton;
class CFrameComboBox;
class CFrameManager;
class CFramePic;
class CPPToolTip;
class CThemeHelperST;
class ICustomFrameHost;
class ICustomFrameScanner;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the new-frame dialog hands back.
struct SNewFrameChoice {
    std::u16string name;
    bool measure = false;
    bool measureOffered = false;
};

class CFrameWindow : public CToolWindow, public CIDTypeMap, public ICustomFrameWindowLink {
public:
    static constexpr int kTemplateId = 376;
    static constexpr int kToolNumber = 7;
    static constexpr int kListId = 1745, kMenuButtonId = 1744, kDefaultsButtonId = 1289, kNewButtonId = 1001,
                         kDeleteButtonId = 1004, kGroupBoxId = 1849, kDisclosureButtonId = 1686,
                         kDisclosureLabelId = 1748, kDisclosureMarkerId = 1688, kModelTextId = 1850,
                         kPictureId = 1746, kNameEditId = 1012, kTypeComboId = 1386, kWidthEditId = 1007,
                         kResolutionEditId = 1009, kHeightEditId = 1006, kOffsetEditId = 1008,
                         kSplitButtonId = 1743;
    // The window's item in the main menu: the sub-menu holding this command, and its command.
    static constexpr int kMenuAnchorCommand = 33417;
    static constexpr int kMenuItemCommand = 1752;
    static constexpr int kMinHeightHidden = 155;
    static constexpr int kMinHeightShown = 326;
    // Message catalogue sections.
    static constexpr std::int16_t kConfirmSection = 4;
    static constexpr std::int16_t kFrameStuffSection = 9;
    static constexpr std::int16_t kScannerErrorsSection = 20;

    CFrameWindow(CToolManager* owner, IPreviewViewLink* view, ICustomFrameHost* host);
    ~CFrameWindow() override;

    // CToolWindow
    bool OnInitDialog() override;
    void ApplyLayout(bool force) override;
    // CIDTypeMap
    void FillMap() override;
    // ICustomFrameWindowLink: binds the image data's scanner and opens the window.
    void ApplyFramesToScanner() override;
    void SetHolder() override;
    void ShowChosenFrame(int frameId) override;
    void HideWithMenuItem() override;

    void SetScanner(ICustomFrameScanner* scanner);
    void Open();
    void SelectFrame(int frameId);
    void RefreshForFrame(int frameId) override;
    void PublishFrameChanges();
    void SetCurrentFrame(int frameId);
    bool CommitEdits();
    void UpdateWindowMenuItem(bool show);
    void UpdateMenuButtonText();
    void RefreshFields(bool keepPicture);
    void FillTypeCombo();
    // Checks the field of the code ('dpi ', 'widt', 'heig', 'yoff'); false when refused.
    bool ValidateField(std::uint32_t code);
    bool StoreFrame();
    void ToggleDetails();
    bool AreDetailsShown() const;
    // The handlers of the fields losing the focus.
    void OnFieldLeft(int controlId);
    void OnListSelectionChanged();
    void OnTypeSelected();

    // Commands. A button, key or check box runs its command through RunCommand, which reports
    // an exception that escapes it with the program's one report and leaves the window usable.
    template <class Command>
    void RunCommand(Command command) {
        try {
            command();
        } catch (...) {
            ReportCurrentException(__FILE__, __LINE__);
        }
    }
    int OnNewFrame();
    bool ConfirmFrameName(const std::string& name);
    void CreateFramesFromDetection(const std::string& name);
    void OnSplitFrame();
    void OnDeleteFrames();
    bool DeleteSelected();
    void OnRestoreDefaultMenu();
    void OnToggleMenu();
    void OnGroupingChanged();

    // State.
    CFrameManager* GetFrameManager() const { return m_pFrameManager; }
    ICustomFrameScanner* GetScanner() const { return m_pScanner; }
    ICustomFrameHost* GetHost() const { return m_pHost; }
    int GetCurrentFrame() const { return m_CurrentFrame; }
    int GetTemplateFrame() const { return m_TemplateFrame; }
    int GetWidthUm() const { return m_WidthUm; }
    int GetHeightUm() const { return m_HeightUm; }
    int GetOffsetUm() const { return m_OffsetUm; }
    int GetResolution() const { return m_Resolution; }
    const std::string& GetName() const { return m_Name; }
    bool IsDirty() const { return m_bDirty; }
    bool GetGroupParts() const { return m_bGroupParts; }
    CCustomFrameList* GetList() const { return m_List; }
    // The list's tool tip, made by OnInitDialog.
    CPPToolTip* GetToolTip() const { return m_ToolTip.get(); }
    CFramePic* GetPicture() const { return m_pPicture; }
    // Forgets the picture when it is this window's (the picture's destructor calls it).
    void ForgetPicture(CFramePic* picture);
    // The frame's template type (its frame class), its split count and whether it is a part.
    int GetFrameTypeOf(int frameId) const;
    bool IsPartOfSplitFrame(int frameId) const;
    int GetMaxFrameLengthUm() const;
    int GetLargestWidthUm() const;

    // The remembered measuring choice of the program run (-1 at start).
    static int GetMeasureChoice();
    static void SetMeasureChoice(int choice);
    // The disclosure state is applied once per program run; tests start over.
    static void ResetDisclosureApplied();
    // Window messages of the caption.
    void OnCaptionDoubleClicked() { m_bCaptionDoubleClicked = true; }

protected:
    // The prompts, replaceable in tests: an error box of a catalogue message, an OK/Cancel
    // question, the new-frame and split dialogs.
    virtual void ShowErrorMessage(std::int16_t section, int number, const std::u16string& text);
    virtual bool AskOkCancelQuestion(const std::u16string& text);
    virtual bool RunNewFrameDialog(SNewFrameChoice& choice);
    virtual bool RunSplitDialog(int maximum, const std::u16string& prompt, int& count);

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildControls();
    void BindFrameManager(CFrameManager* manager);
    void ApplyRememberedDisclosure();
    void SaveDisclosureState();
    void UpdateTrackSizes();
    void ShowFieldValues();
    // Reports a refused value: the error text with its first '#' replaced by the field name.
    void ReportFieldError(int errorNumber, int fieldNameNumber);
    bool ValidateWidth(int width, bool fromResolution);
    std::u16string FieldName(int number) const;
    void SetDetailControlsShown(bool shown);
    int TemplateFromCombo() const;

    ICustomFrameHost* m_pHost;
    CFrameManager* m_pFrameManager = nullptr;
    ICustomFrameScanner* m_pScanner = nullptr;
    int m_ScannerModel = 0;
    int m_CurrentFrame = -1;
    int m_TemplateFrame = -1;
    std::string m_Name;
    int m_WidthUm = 0;
    int m_HeightUm = 0;
    int m_OffsetUm = 0;
    int m_Resolution = 72;
    bool m_bDirty = false;
    bool m_bRenamed = false;
    bool m_bGroupParts = false;
    int m_FixedWidth = 0;
    int m_MinTrackHeight = 300;
    int m_TailHeight = 300;
    QRect m_LayoutClientRect;
    bool m_bCaptionDoubleClicked = false;
    // Set while PublishFrameChanges has the preview window refill its combos.
    bool m_bPublishing = false;
    bool m_bLaidOut = false;
    bool m_bManagerBound = false;
    int m_nValidating = 0; // the re-entry counter of ValidateField

    CCustomFrameList* m_List = nullptr;
    CFramePic* m_pPicture = nullptr;
    CFrameComboBox* m_TypeCombo = nullptr;
    CDisclosureButton* m_DisclosureButton = nullptr;
    std::vector<std::int32_t> m_TypeTemplates; // the templates the combo shows, in order
    std::unique_ptr<CPPToolTip> m_ToolTip;
    std::unique_ptr<CThemeHelperST> m_Theme; // shared by the themed buttons
};
