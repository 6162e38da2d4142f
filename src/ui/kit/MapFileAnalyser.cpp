// The map file analyser dialog: its fields, the address check and the lookup.
#include "ui/kit/MapFileAnalyser.h"

#include "ui/kit/TextRoutines.h"

#include <fstream>
#include <stdexcept>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/LinkerMapReader.h"

namespace {

constexpr unsigned kInvalidAddressText = 43006;
constexpr unsigned kParseFailedText = 43007;

// Open-file dialog flags: hide read-only, path must exist, explorer style, resizable.
constexpr unsigned kMapOpenFlags = 0x4u | 0x800u | 0x80000u | 0x800000u;

} // namespace

CMapFileAnaLyser::CMapFileAnaLyser(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Map file analyser"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const struct {
        int id;
        const char* label;
        bool readOnly;
    } fields[] = {
        {kAddressEdit, "Address", false},   {kLoadAddressEdit, "Load address", false},
        {kMapPathEdit, "Map file", false},  {kObjectEdit, "Object", true},
        {kFunctionEdit, "Function", true}, {kLineEdit, "Line", true},
    };
    for (const auto& field : fields) {
        auto* edit = new QLineEdit(this);
        SetDlgItemId(edit, field.id);
        edit->setReadOnly(field.readOnly);
        form->addRow(QString::fromLatin1(field.label), edit);
    }
    layout->addLayout(form);
    m_hexMode = new QCheckBox(QStringLiteral("Hex"), this);
    SetDlgItemId(m_hexMode, kHexModeBox);
    layout->addWidget(m_hexMode);
    auto* buttons = new QHBoxLayout;
    const struct {
        int id;
        const char* text;
    } commands[] = {{kBrowseButton, "Browse..."}, {kClearButton, "Clear"}, {kAnalyseButton, "Analyse"}, {1, "Close"}};
    for (const auto& command : commands) {
        auto* button = new QPushButton(QString::fromLatin1(command.text), this);
        SetDlgItemId(button, command.id);
        buttons->addWidget(button);
        const int id = command.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (id == kBrowseButton)
                Browse();
            else if (id == kClearButton)
                Clear();
            else if (id == kAnalyseButton)
                Analyse();
            else
                accept();
        });
    }
    layout->addLayout(buttons);

    Edit(kLoadAddressEdit)->setText(QStringLiteral("0x400000"));
    m_hexMode->setChecked(true);
}

QLineEdit* CMapFileAnaLyser::Edit(int id) const { return qobject_cast<QLineEdit*>(GetDlgItem(this, id)); }

void CMapFileAnaLyser::Clear() {
    Edit(kAddressEdit)->clear();
    Edit(kMapPathEdit)->clear();
}

void CMapFileAnaLyser::Browse() {
    CFileDialogRequest request;
    request.m_open = true;
    request.m_defaultExtension = u"map";
    request.m_fileName = u"Vantrel.map";
    request.m_filter = u"Map Files (*.map)|*.map|All Files (*.*)|*.*||";
    request.m_flags = kMapOpenFlags;
    if (GetMessageBoxPresenter().RunFileDialog(request) == IDOK && !request.m_path.empty())
        Edit(kMapPathEdit)->setText(QString::fromStdU16String(request.m_path));
}

void CMapFileAnaLyser::Analyse() {
    const bool hexMode = m_hexMode->isChecked();
    std::string address = Edit(kAddressEdit)->text().toStdString();
    ToUpperString(address);
    std::u16string text;
    if (!NormalizeMapAddress(address, hexMode)) {
        AppMessageBox(LoadTextOr("Invalid hex address", text, kInvalidAddressText));
        Edit(kAddressEdit)->clear();
        return;
    }
    Edit(kAddressEdit)->setText(QString::fromStdString(address));
    // The path is kept as typed: file names are case-sensitive here.
    const std::string path = Edit(kMapPathEdit)->text().toStdString();
    if (address.empty() || path.empty()) {
        QApplication::beep();
        return;
    }
    for (int id : {kObjectEdit, kFunctionEdit, kLineEdit})
        Edit(id)->clear();
    SMapLookup found;
    bool parsed = false;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        // A malformed map is reported as the program reports a caught error (the strict
        // hexadecimal reader's refusal as an unknown one), and the parse has failed.
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const struct CCursorBack {
                ~CCursorBack() { QApplication::restoreOverrideCursor(); }
            } cursorBack;
            parsed = ReadLinkerMap(in, MapAddressValue(address, hexMode), found);
        } catch (const std::invalid_argument&) {
            ReportUnknownException(__FILE__, __LINE__);
        } catch (...) {
            ReportCurrentException(__FILE__, __LINE__);
        }
    }
    if (!parsed) {
        AppMessageBox(LoadTextOr("Parsing mapfile failed!", text, kParseFailedText));
        for (int id : {kObjectEdit, kFunctionEdit, kLineEdit})
            Edit(id)->clear();
        return;
    }
    Edit(kObjectEdit)->setText(QString::fromStdString(found.m_object));
    Edit(kFunctionEdit)->setText(QString::fromStdString(found.m_function));
    Edit(kLineEdit)->setText(QString::fromStdString(found.m_line));
}
