// The firmware package upload: UpdateFirmwareFromPackage lets the technician pick a package
// file and runs it on the current device's camera object with a plain progress window, or,
// with Alt held, opens CQmfFirmwareDialog: a resizable dialog with a collapsible log of the
// package interpreter's messages and a progress bar, whose size, place and log state are kept
// in the section "QmfFirmware" of UserLinks.ini. The package itself is only handed to the
// package runner. User-interface thread only.
#pragma once

#include <functional>

#include <QRect>
#include <QString>

#include "settings/Progress.h"
#include "ui/kit/ProgressPC.h"

class CCamera;
class CFileSpec;
class QLabel;
class QPlainTextEdit;
class QResizeEvent;
class QPushButton;

// Log callback type of the package runner.
using FirmwareLogCallback = void (*)(int level, const char* format, ...);
// Runs a package on the device; 0 when it ran to its end. The package runner by default.
using FirmwarePackageRunner = std::function<int(CCamera* device, const CFileSpec& package, CProgress* progress,
                                                FirmwareLogCallback log)>;
// Picks a package file over the parent; empty when cancelled. The open-file dialog by default.
using FirmwareFileChooser = std::function<QString(QWidget* parent)>;
// Empty functions put the defaults back.
void SetFirmwarePackageRunner(FirmwarePackageRunner runner);
void SetFirmwareFileChooser(FirmwareFileChooser chooser);

// With Alt held: runs the dialog and answers whether it ran an upload. Otherwise, with a
// device: picks a package and runs it with a plain progress window; true when it ran to its
// end. Without a device and without Alt: false.
bool UpdateFirmwareFromPackage(CCamera* device, QWidget* parent);

// The log callback: a level-0 message, formatted into at most 999 bytes, goes to the open
// dialog's log; other levels are not shown.
void FirmwareLogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends a line to the open dialog's log (nothing while the program ends or when the dialog
// is not a visible window); a log at its limit is emptied first.
void AppendFirmwareLogLine(const QString& text);

// A progress window of its own template: the information window's text field 1069 is the
// multi-line log, 1068 the log's caption, and the bar, the percentage and Cancel are its own.
class CQmfFirmwareDialog : public CProgressPC {
public:
    static constexpr int kTemplateId = 549;
    static constexpr int kUploadButton = 2127;
    static constexpr int kLogButton = 1187;
    static constexpr int kHiddenDisclosure = 1005;
    static constexpr int kLogLabel = 1068;
    static constexpr int kLogEdit = 1069;
    static constexpr int kProgressBar = 1127;
    static constexpr int kPercentText = 1070;
    static constexpr int kMinimumHeight = 90;

    CQmfFirmwareDialog(CCamera* device, QWidget* parent = nullptr);
    ~CQmfFirmwareDialog() override;

    // The dialog that the log callback writes to (null when none).
    static CQmfFirmwareDialog* GetOpenDialog();

    // Command 2127: picks a package and runs it.
    void OnUpload();
    void SetLogOpen(bool open);
    bool IsLogOpen() const { return m_bLogOpen; }
    bool IsUploadRun() const { return m_bUploadRun; }
    void AppendLogLine(const QString& text);
    // The information window's text hook: a non-empty text goes to the log.
    void AppendLogText(const QString& text);
    // The log's text limit in characters (the largest by default).
    void SetLogLimit(int limit) { m_nLogLimit = limit; }
    QString GetLogText() const;
    QPushButton* GetOkButton() const { return m_pOk; }
    const QString& GetInitialCaption() const { return m_initialCaption; }

    void RestoreState();
    // WM_DESTROY: the information window is closed, then the log state and the place are
    // stored; true when they were written.
    bool OnDestroyDialog();
    // The width the dialog had when it was made: it cannot be made narrower.
    int GetInitialWidth() const { return m_nInitialWidth; }

    // The end of a size change: with the log open the layout is redone and marked done; with
    // it closed only the first time.
    void OnExitSizeMove();
    bool HasLaidOutOnce() const { return m_bLaidOutOnce; }
    // A size change that opened the Log group shows the log at the next layout.
    bool IsLogShownOnNextLayout() const { return m_bShowLogOnNextLayout; }
    // Set by a double click on the title bar until the size change it causes is handled.
    bool IsSizeAfterCaptionDoubleClick() const { return m_bSizeAfterCaptionDoubleClick; }
    // Maximised, the dialog keeps its own top-left corner and takes its largest size.
    QRect GetMaximizedRect() const;

    // CProgress.
    void SetPosition(std::uint32_t position) override;
    int Begin(std::uint32_t steps, const char* title, std::int32_t unused1 = 0, std::int32_t unused2 = 0) override;
    void End() override;
    void SetText(const char* text) override;
    void SetInfoText(const char* text) override;
    // CDlgInfo's text hook.
    void SetText(const QString& text) override { AppendLogText(text); }

protected:
    // A size change made by the user while the log is closed opens the log.
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Tracking limits: no narrower than at creation, no larger than the desktop less 40
    // pixels of height, at least 90 high with the log open.
    void ApplySizeLimits();
    // After a size change: a title double click, a maximised size or a restored size with the
    // primary button up ends the size change (a posted call stands in for the message).
    void OnSizeType(bool maximized);
    void PlaceMaximized();
    QPlainTextEdit* Log() const;

    CCamera* m_pDevice;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pUpload = nullptr;
    QPushButton* m_pLogButton = nullptr;
    QLabel* m_pLogLabel = nullptr;
    QString m_initialCaption;
    int m_nLogLimit = 0x7FFFFFFE;
    bool m_bLogOpen = false;
    int m_nInitialWidth = 0;
    bool m_bInitialising = true;
    bool m_bTogglingLog = false;
    bool m_bUploadRun = false;
    bool m_bStateSaved = false;
    bool m_bSizeAfterCaptionDoubleClick = false;
    bool m_bLaidOutOnce = false;
    bool m_bShowLogOnNextLayout = false;
};
