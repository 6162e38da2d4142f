// The three small dialogs of the batch list: the information of one entry (with another
// destination to choose), the question before an existing destination is replaced, and the
// question whether the batch goes on after the user cancelled one scan.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "ui/kit/Dialog.h"
#include "ui/kit/ThemedButton.h"

class CBatchItem;
class CPPToolTip;
class QLabel;

class CBatchInfoDialog : public CDialog {
public:
    static constexpr int kTemplateId = 151;
    static constexpr int kChooseId = 3;
    static constexpr int kDestinationId = 1023;

    explicit CBatchInfoDialog(CBatchItem* item);
    ~CBatchInfoDialog() override;

    // The destination shown, after IDOK the one to give the entry.
    std::u16string GetDestination() const { return m_destination.toStdU16String(); }
    QString GetControlText(int id) const;
    CPPToolTip* GetToolTip() const { return m_toolTip; }

    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnCommand(int id, int notifyCode) override;
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;

private:
    void OnChooseDestination();

    CBatchItem* m_item;
    QString m_destination;
    QString m_resolution;
    QString m_frame;
    QString m_height;
    QString m_colorMode;
    QString m_size;
    QString m_state;
    QString m_time;
    QString m_width;
    QString m_zoom;
    CPPToolTip* m_toolTip = nullptr;
    CThemeHelperST m_theme;
};

class CBatchReplaceDlg : public CDialog {
public:
    static constexpr int kTemplateId = 154;
    static constexpr int kNewNameId = 3;
    static constexpr int kReplaceAllId = 4;
    static constexpr int kQuestionId = 1025;

    explicit CBatchReplaceDlg(CBatchItem* item);
    ~CBatchReplaceDlg() override;

    QString GetQuestion() const;
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnCommand(int id, int notifyCode) override;

private:
    CBatchItem* m_item;
    CThemeHelperST m_theme;
};

class CBatchCancel : public CDialog {
public:
    static constexpr int kTemplateId = 155;
    static constexpr int kStopId = 1100;
    static constexpr int kTextId = 1101;

    explicit CBatchCancel(const std::u16string& text);
    ~CBatchCancel() override;

    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    bool OnCommand(int id, int notifyCode) override;

private:
    QString m_text;
    CThemeHelperST m_theme;
};

// The runs as the batch scan tool makes them; a run that fails counts as Cancel, and for the
// cancel question as stop.
// IDOK replace, 3 new destination chosen, 4 replace all, IDCANCEL cancel.
int RunBatchReplace(CBatchReplaceDlg& dialog);
// True after IDOK; the new destination is then the dialog's.
bool RunBatchInfo(CBatchInfoDialog& dialog);
// True to go on with the following entries.
bool RunBatchCancel(CBatchCancel& dialog);

// The failed-state text: the format with its first %d (or %i) replaced by the cause, then
// " (File not found)" for cause 2 or " (Path not found)" for cause 3. The format comes from
// the language files and is never handed to a printf.
QString FormatBatchFailure(const QString& format, int cause);
