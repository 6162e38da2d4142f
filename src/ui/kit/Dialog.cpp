#include "ui/kit/Dialog.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"

namespace {
constexpr const char* kCommandBoundProperty = "vantrelCommandBound";
} // namespace

void DDX_Text(CDataExchange* dx, int id, QString& value) {
    QWidget* item = GetDlgItem(dx->m_pDlgWnd, id);
    if (!item)
        return;
    if (dx->m_bSaveAndValidate)
        value = GetWindowTextOf(item);
    else
        SetWindowTextOf(item, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    QWidget* item = GetDlgItem(dx->m_pDlgWnd, id);
    if (!item)
        return;
    if (!dx->m_bSaveAndValidate) {
        SetWindowTextOf(item, QString::number(value));
        return;
    }
    bool ok = false;
    const int read = GetWindowTextOf(item).trimmed().toInt(&ok);
    if (ok)
        value = read;
    else
        dx->Fail();
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    if (!GetDlgItem(dx->m_pDlgWnd, id))
        return;
    if (dx->m_bSaveAndValidate)
        value = IsDlgItemChecked(dx->m_pDlgWnd, id) ? 1 : 0;
    else
        SetDlgItemCheck(dx->m_pDlgWnd, id, value != 0);
}

CDialog::CDialog(int templateId, QWidget* parent) : QDialog(parent), m_nTemplateId(templateId) {}

CDialog::~CDialog() = default;

bool CDialog::EnsureCreated(QWidget* parent) {
    if (m_bInitialised)
        return !m_bInitFailed;
    if (parent && parent != parentWidget())
        setParent(parent, windowFlags());
    m_bInitialised = true;
    try {
        m_bInitFailed = !OnInitDialog();
    } catch (...) {
        m_bInitFailed = true;
    }
    BindCommandButtons();
    return !m_bInitFailed;
}

bool CDialog::Create(QWidget* parent) {
    return EnsureCreated(parent);
}

int CDialog::DoModal() {
    if (!EnsureCreated(nullptr))
        return -1;
    return exec();
}

void CDialog::EndDialog(int result) {
    done(result);
}

bool CDialog::UpdateData(bool save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

std::intptr_t CDialog::SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    bool handled = false;
    return WindowProc(message, wParam, lParam, handled);
}

void CDialog::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    QCoreApplication::postEvent(this, new CWindowMessageEvent(message, wParam, lParam));
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange* dx) {
    (void)dx;
}

std::intptr_t CDialog::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) {
    (void)lParam;
    handled = false;
    if (message == kWmCommand) {
        handled = OnCommand(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF));
        return handled ? 0 : 1;
    }
    return 0;
}

bool CDialog::OnCommand(int id, int notifyCode) {
    if (notifyCode != static_cast<int>(kBnClicked))
        return false;
    if (id == kIdOk) {
        OnOK();
        return true;
    }
    if (id == kIdCancel) {
        OnCancel();
        return true;
    }
    return false;
}

void CDialog::OnOK() {
    if (UpdateData(true))
        EndDialog(kIdOk);
}

void CDialog::OnCancel() {
    EndDialog(kIdCancel);
}

bool CDialog::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        auto* message = static_cast<CWindowMessageEvent*>(event);
        bool handled = false;
        WindowProc(message->m_message, message->m_wParam, message->m_lParam, handled);
        return true;
    }
    return QDialog::event(event);
}

void CDialog::accept() {
    OnOK();
}

void CDialog::reject() {
    OnCancel();
}

void CDialog::BindCommandButtons() {
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (button->property(kCommandBoundProperty).toBool())
            continue;
        bool ok = false;
        const int id = button->objectName().toInt(&ok);
        if (!ok || id <= 0 || id > 0xFFFF)
            continue;
        // An OK or Cancel button wired straight to accept or reject goes through the
        // command like every other button (so OnOK runs once).
        QObject::disconnect(button, &QAbstractButton::clicked, this, &QDialog::accept);
        QObject::disconnect(button, &QAbstractButton::clicked, this, &QDialog::reject);
        button->setProperty(kCommandBoundProperty, true);
        connect(button, &QAbstractButton::clicked, this, [this, button]() {
            bool valid = false;
            const int current = button->objectName().toInt(&valid);
            if (valid)
                SendMessage(kWmCommand, static_cast<std::uintptr_t>(current) | (kBnClicked << 16), 0);
        });
    }
}
