// CDialog: the base of the program's dialogs. A dialog is made from its template id (its
// controls are the dialog's own Qt layout), runs OnInitDialog once when its window is
// created, moves values between members and controls with DoDataExchange through
// UpdateData, and receives its numbered messages through WindowProc: posted window messages
// (CWindowMessageEvent), sent ones (SendMessage) and the WM_COMMAND of every numbered button.
// OK (1) saves the data and ends the dialog, Cancel (2) ends it; Escape and the close box are
// Cancel. Modal runs go through RunModalDialog, which calls DoModal.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

#include "ui/kit/CommandTarget.h"

class CDialog;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr unsigned kWmNotify = 0x004E;
inline constexpr unsigned kBnClicked = 0;

// The header of a WM_NOTIFY message: sender, its item id and the notification code.
struct CNotifyHeader {
    QWidget* m_pFrom = nullptr;
    int m_nIdFrom = 0;
    unsigned m_nCode = 0;
};

// The direction and the state of one data exchange.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool save) : m_pDlgWnd(dialog), m_bSaveAndValidate(save) {}
    // Marks the exchange failed (a value that does not pass); UpdateData then answers false.
    void Fail() { m_bFailed = true; }

    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
    bool m_bFailed = false;
};

// The exchange of a control's text, number or check state with a member. A missing control
// leaves the member as it is; a number that does not read fails the exchange.
void DDX_Text(CDataExchange* dx, int id, QString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);

class CDialog : public QDialog {
public:
    explicit CDialog(int templateId, QWidget* parent = nullptr);
    ~CDialog() override;

    int GetTemplateId() const { return m_nTemplateId; }

    // Modeless creation: the window exists and OnInitDialog ran (once); false when that failed.
    bool Create(QWidget* parent = nullptr);
    // The modal run: IDOK, IDCANCEL or what EndDialog was given; -1 when the window could not
    // be created.
    virtual int DoModal();
    void EndDialog(int result);

    // Data exchange: true when every value passed.
    bool UpdateData(bool save = true);

    // Runs WindowProc at once (the message as SendMessage gives it).
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    // Posts the message to the dialog's own queue.
    void PostMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    // --- The virtual operations ---
    // Loads the controls from the members (UpdateData(false)); true.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* dx);
    // WM_COMMAND goes to OnCommand; other messages answer 0 with `handled` false.
    virtual std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled);
    // OK and Cancel; a command no one handles answers false.
    virtual bool OnCommand(int id, int notifyCode);
    // Saves the data; ends with IDOK when it passed.
    virtual void OnOK();
    virtual void OnCancel();

    bool IsInitialised() const { return m_bInitialised; }

protected:
    bool event(QEvent* event) override;
    void accept() override;
    void reject() override;
    // Routes the clicks of numbered buttons (made so far) into WindowProc as WM_COMMAND.
    void BindCommandButtons();

private:
    bool EnsureCreated(QWidget* parent);

    int m_nTemplateId;
    bool m_bInitialised = false;
    bool m_bInitFailed = false;
};
