#include "ui/frame/ScsiDebugWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/WindowPlacement.h"

CScsiDebugWindow::CScsiDebugWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ScsiDebug146"));
    setModal(false);
    auto* column = new QVBoxLayout(this);
    auto* layout = new QFormLayout;
    column->addLayout(layout);
    // The three raw command codes that reach the window, then its status line.
    const std::pair<int, const char*> fields[] = {
        {1085, "Command code 1"}, {1084, "Command code 2"}, {1083, "Command code 3"}, {kScsiDebugStatusLineId, "Status"}};
    for (const auto& [id, caption] : fields) {
        auto* field = new QLineEdit(this);
        field->setReadOnly(true);
        field->setObjectName(QString::number(id));
        layout->addRow(QString::fromStdU16String(LoadResourceText(caption, 0)), field);
        m_fields[id] = field;
    }
    // OK and Cancel keep their dialog meaning: both close the window (the main frame's
    // command shows it again).
    AddOkCancelRow(this, column);
    SetupThemedButton(m_cancel, IDCANCEL, this, CXPStyleButtonST::ePushButton, true, &m_theme);
    SetupThemedButton(m_ok, IDOK, this, CXPStyleButtonST::ePushButton, true, &m_theme);
    m_ok.setDefault(true);
    // A click is the button's command message, as the window receives it.
    connect(&m_ok, &QPushButton::clicked, this, [this] {
        WindowProc(kWmCommand, static_cast<std::uintptr_t>(IDOK), reinterpret_cast<std::intptr_t>(&m_ok));
    });
    connect(&m_cancel, &QPushButton::clicked, this, [this] {
        WindowProc(kWmCommand, static_cast<std::uintptr_t>(IDCANCEL), reinterpret_cast<std::intptr_t>(&m_cancel));
    });
}

std::intptr_t CScsiDebugWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message != kWmCommand)
        return 0;
    const auto id = static_cast<unsigned>(wParam & 0xFFFF);
    const auto code = static_cast<int>((wParam >> 16) & 0xFFFF);
    if (m_dialog != nullptr) {
        m_dialog->OnCommand(wParam, lParam);
        m_dialog->OnCmdMsg(id, code);
    }
    // Then the normal handling: OK and Cancel close the window.
    if (code == 0 && id == static_cast<unsigned>(IDOK))
        accept();
    else if (code == 0 && id == static_cast<unsigned>(IDCANCEL))
        reject();
    return 0;
}

void CScsiDebugWindow::Show(bool show) {
    if (show)
        ShowInPlace(this);
    else
        hide();
}

bool CScsiDebugWindow::event(QEvent* event) {
    if (event->type() == CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<CWindowMessageEvent*>(event);
        WindowProc(message->m_message, message->m_wParam, message->m_lParam);
        return true;
    }
    // However it hides (its command, OK, Cancel, Escape), its place is noted for the next show.
    if (event->type() == QEvent::Hide && !event->spontaneous())
        NoteFramePlace(this);
    return QDialog::event(event);
}

void CScsiDebugWindow::SetCaption(const std::u16string& caption) {
    setWindowTitle(QString::fromStdU16String(caption));
}

std::u16string CScsiDebugWindow::GetControlText(int controlId) {
    const auto field = m_fields.find(controlId);
    return field == m_fields.end() ? std::u16string() : field->second->text().toStdU16String();
}

void CScsiDebugWindow::SetControlText(int controlId, const std::u16string& text) {
    if (const auto field = m_fields.find(controlId); field != m_fields.end())
        field->second->setText(QString::fromStdU16String(text));
}
