// CDlgInfo: the modeless information window of long operations: two text lines, a
// percentage text, a progress bar and a Cancel button, with the cancel flag the button
// sets. While shown it disables the application windows. Every operation acts only on the
// user-interface thread and only while the window exists. The standard window lays out its
// own controls; a window of another template makes its controls under the same numbers and
// binds them, and an operation whose control its template lacks does nothing.
#pragma once

#include <atomic>
#include <memory>

#include <QDialog>
#include <QString>

class CThemeHelperST;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Enables or disables the application's main windows: the main frame and the browser
// windows (each registers as an application window, AppWindows.h). Counted like every
// other disabling, so an inner close never enables the windows under an outer modal run.
// User-interface thread only; elsewhere nothing happens.
void EnableMainWindows(bool enable);

class CDlgInfo : public QDialog {
public:
    // Item numbers of the window's controls.
    static constexpr int kFirstTextId = 1069;
    static constexpr int kSecondTextId = 1068;
    static constexpr int kPercentId = 1070;
    static constexpr int kProgressBarId = 1127;
    static constexpr int kCancelId = 2;
    static constexpr int kDefaultTemplate = 143;
    static constexpr int kSmallIcon = 110;

    // `templateId` -1 stands for the standard window; `create` makes it exist at once.
    CDlgInfo(int templateId, QWidget* parent, bool create);
    ~CDlgInfo() override;

    void Create();
    bool Exists() const { return m_exists; }
    int GetTemplateId() const { return m_templateId; }

    // Shows the window and, unless the application quits, disables the main windows.
    void Open();
    void Close();
    void ShowProgressBar();
    void SetProgressRange(int maximum);
    void SetProgressPos(int position);
    virtual void SetText(const QString& text);
    void SetSecondText(const QString& text);
    // The Cancel button or Escape: on the user-interface thread the window ends; from any
    // other thread the flag is set and the cancel is posted to the window.
    virtual void OnCancel();
    // While the application quits every operation sees a cancel.
    bool IsCancelled();

    // The text fields of the standard window (null where a template made them of another kind).
    QLineEdit* GetFirstLine() const;
    QLineEdit* GetSecondLine() const;
    // The text controls 1069 and 1068 whatever their kind.
    QWidget* GetFirstText() const { return m_firstText; }
    QWidget* GetSecondText() const { return m_secondText; }
    QLabel* GetPercentLabel() const { return m_percent; }
    QProgressBar* GetProgressBar() const { return m_bar; }
    QPushButton* GetCancelButton() const { return m_cancelButton; }

protected:
    // A window of its own template: no control is made here. The derived window makes its
    // controls, numbered as the standard window's, and binds them with BindControls.
    struct TemplateControls {};
    CDlgInfo(int templateId, QWidget* parent, bool create, TemplateControls);
    // Binds the controls found under the window's numbers: the text controls 1069 and 1068,
    // the percentage 1070, the progress bar 1127 and the Cancel button.
    void BindControls();

    // Escape and the window's close box act as the Cancel button.
    void reject() override;
    bool CanAct() const;
    void SetCancelled(bool cancelled) { m_cancelled.store(cancelled); }
    static bool IsUIThread();

private:
    void ReleaseAppWindows();

    int m_templateId;
    // The theme of the Cancel button.
    std::unique_ptr<CThemeHelperST> m_pTheme;
    bool m_exists = false;
    bool m_appWindowsDisabled = false;
    QWidget* m_firstText = nullptr;
    QWidget* m_secondText = nullptr;
    QLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // The bar's value when a repaint was last asked for.
    qint64 m_shownPosition = 0;
    std::atomic<bool> m_cancelled{false};
};
