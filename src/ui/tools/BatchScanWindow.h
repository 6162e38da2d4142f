// The batch scan tool window: a list of scan jobs, each a frame with its own setup and
// target file, added from the current preview, given the current setup again, removed,
// saved and loaded as named batch presets, and scanned one after another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QString>

#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"

class CBatchList;
class CSetupHandlerBatchPC;
class IBatchRunHost;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgToolBatchScan : public CToolWindow, public IBatchScanWindowLink {
public:
    static constexpr int kTemplateId = 137;
    static constexpr int kToolNumber = 4;
    static constexpr int kListId = 1043;
    static constexpr int kAddId = 57602;
    static constexpr int kStartId = 407;
    static constexpr int kPreviewToggleId = 1044;
    static constexpr int kRemoveId = 57606;
    static constexpr int kApplySetupId = 57607;
    static constexpr int kSaveAsId = 1042;
    static constexpr int kLoadId = 1040;
    static constexpr int kRenameId = 57604;
    static constexpr int kDeleteId = 57605;
    static constexpr int kOverwriteId = 1041;
    static constexpr int kPresetComboId = 1038;
    static constexpr int kFeederFieldId = 1468;
    static constexpr int kTotalSizeId = 1091;
    static constexpr int kTotalTimeId = 1092;
    static constexpr int kRemainingTimeId = 1094;
    static constexpr int kRemainingSizeId = 1093;

    // The scans run through the application.
    CDlgToolBatchScan(CToolManager* manager, IPreviewViewLink* view);
    // The scans run through `host`.
    CDlgToolBatchScan(CToolManager* manager, IPreviewViewLink* view, std::unique_ptr<IBatchRunHost> host);
    ~CDlgToolBatchScan() override;

    bool OnInitDialog() override;
    void RefreshSetupMenu() override { ReloadPresets(); }

    CBatchList* GetList() const { return m_list; }
    CSetupHandlerBatchPC* GetPresets() const { return m_presets.get(); }
    QComboBox* GetPresetCombo() const { return m_presetCombo; }
    int GetCurrentEntry() const { return m_currentEntry; }
    std::int32_t GetCurrentPreset() const { return m_currentPreset; }
    QString GetFieldText(int id) const;

    // The commands.
    void AddEntry();
    void RemoveSelected();
    void ApplyCurrentSetup();
    int StartBatch();
    void LoadPreset();
    void SaveAsPreset();
    void OverwritePreset();
    void RenamePreset();
    void DeletePreset();
    void ReloadPresets();
    int FillPresetCombo();
    void EnableCommands();
    void ShowTotals();
    void ShowRemaining(int from);
    // What every progress window reports while a run goes on.
    void OnProgress(std::int32_t position, std::int32_t minimum, std::int32_t maximum);

protected:
    // The questions of the commands (dialogs in the program, answers in tests).
    // The target of a new entry, starting with the proposed name; empty when cancelled.
    virtual std::u16string ChooseTarget(const QString& proposal);
    virtual QString AskText(const QString& prompt, const QString& initial);
    virtual bool AskOkCancel(const QString& text);
    virtual void ShowError(const QString& text);

private:
    void BuildControls();
    void SetField(int id, const QString& text);
    std::u16string CurrentPresetName();
    void SelectPresetText(const QString& text);

    CBatchList* m_list = nullptr;
    QComboBox* m_presetCombo = nullptr;
    QPushButton* m_previewToggle = nullptr;
    std::unique_ptr<CSetupHandlerBatchPC> m_presets;
    std::unique_ptr<IBatchRunHost> m_host;
    int m_currentEntry = -1;
    std::int32_t m_currentPreset = -1;
    bool m_presetCurrent = false;
    int m_lastSelection = -1;
};

// The prompt of rename and delete: "^0" becomes the quoted name; without "?" one is added
// (and ": ?" becomes " ?"), with one every ":" goes.
QString BatchPresetQuestion(QString prompt, const QString& name);

// The positions of a feeder type: 10 for a frame feeder (1), 50 for a slide feeder (2), else 0.
int BatchFeederCapacity(int feederType);
