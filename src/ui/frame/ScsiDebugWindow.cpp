#include "ui/frame/ScsiDebugWindow.h"

#include <QFormLayout>
#include <QLineEdit>

#include "core/ResourceText.h"

CScsiDebugWindow::CScsiDebugWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ScsiDebug146"));
    setModal(false);
    auto* layout = new QFormLayout(this);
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
