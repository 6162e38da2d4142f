#include "ui/frame/ScsiDebugWindow.h"

#include <QFormLayout>
#include <QLineEdit>

CScsiDebugWindow::CScsiDebugWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ScsiDebug146"));
    setModal(false);
    auto* layout = new QFormLayout(this);
    for (int id : {1085, 1084, 1083, kScsiDebugStatusLineId}) {
        auto* field = new QLineEdit(this);
        field->setReadOnly(true);
        field->setObjectName(QString::number(id));
        layout->addRow(id == kScsiDebugStatusLineId ? tr("Status") : QString(), field);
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
