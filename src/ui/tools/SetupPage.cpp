#include "ui/tools/SetupPage.h"

#include <algorithm>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/ResourceText.h"
#include "pipeline/SetupCopy.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ThemeComboBox.h"

namespace {

int& CurrentColorMode() {
    static int mode = 0;
    return mode;
}

} // namespace

bool CSetupSheetContext::IsCameraMode() const { return preview && preview->IsCameraMode(); }

CSetupPageScratch::CSetupPageScratch() = default;
CSetupPageScratch::~CSetupPageScratch() = default;

int GetCurrentColorMode() { return CurrentColorMode(); }
void SetCurrentColorMode(int mode) { CurrentColorMode() = mode; }

QString PageText(const char* english, unsigned id) { return ResourceQString(english, id); }

CSetupSpinButton::CSetupSpinButton(QLineEdit* buddy, QWidget* parent) : QWidget(parent), m_buddy(buddy) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setFixedSize(16, 11);
    down->setFixedSize(16, 11);
    // A screen reader reads the arrows by these names.
    up->setAccessibleName(QStringLiteral("Up"));
    down->setAccessibleName(QStringLiteral("Down"));
    layout->addWidget(up);
    layout->addWidget(down);
    connect(up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSetupSpinButton::SetRange32(int lower, int upper) {
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
}

void CSetupSpinButton::Step(int delta) {
    if (m_onDelta) {
        m_onDelta(delta);
    } else if (m_buddy) {
        bool ok = false;
        int value = m_buddy->text().trimmed().toInt(&ok);
        if (!ok)
            value = m_lower;
        value = std::clamp(value + delta, m_lower, m_upper);
        m_buddy->setText(QString::number(value));
    }
    if (m_onReleased)
        m_onReleased();
}

CSetupPage::CSetupPage(int templateId, const QString& title, CSetupPageScratch* scratch,
                       const CSetupSheetContext& context)
    : m_scratch(scratch), m_context(context), m_templateId(templateId), m_title(title) {
    auto* outer = new QVBoxLayout(this);
    m_grid = new QGridLayout;
    outer->addLayout(m_grid);
    outer->addStretch();
}

// The scratch pair belongs to the sheet: a page only drops its pointer.
CSetupPage::~CSetupPage() = default;

void CSetupPage::OnInitDialog() {
    DoDataExchange(false);
    DoDataExchange(true);
    RememberValues();
    m_bInitialised = true;
}

void CSetupPage::UpdateChangedFlag() {
    if (m_bInitialised)
        CheckModified();
    else
        m_bChanged = false;
}

void CSetupPage::TakeInitialValues(CImageDescription* description, CImageCorrection* correction) {
    if (m_scratch && !m_scratch->filled) {
        if (!m_scratch->description)
            m_scratch->description = std::make_unique<CImageDescription>();
        if (!m_scratch->correction)
            m_scratch->correction = std::make_unique<CImageCorrection>();
        CopySetupViaStream(m_scratch->correction.get(), description, m_scratch->description.get(), correction);
        m_scratch->filled = true;
    }
    RememberValues();
}

QLineEdit* CSetupPage::AddNumberRow(const QString& label, int editId, int spinId, int low, int high) {
    auto* edit = new QLineEdit(this);
    SetDlgItemId(edit, editId);
    auto* spin = new CSetupSpinButton(edit, this);
    SetDlgItemId(spin, spinId);
    spin->SetRange32(low, high);
    auto* cell = new QHBoxLayout;
    cell->setSpacing(1);
    cell->addWidget(edit);
    cell->addWidget(spin);
    // The row's label names its field.
    auto* text = new QLabel(label, this);
    text->setBuddy(edit);
    m_grid->addWidget(text, m_row, 0);
    m_grid->addLayout(cell, m_row, 1);
    ++m_row;
    return edit;
}

QCheckBox* CSetupPage::AddCheckRow(const QString& label, int id) {
    auto* box = new QCheckBox(label, this);
    SetDlgItemId(box, id);
    m_grid->addWidget(box, m_row++, 0, 1, 2);
    return box;
}

CThemeComboBox* CSetupPage::AddComboRow(const QString& label, int id, CThemeComboBox* combo) {
    if (!combo)
        combo = new CThemeComboBox(kComboSeparatorMarker, this);
    combo->setParent(this);
    SetDlgItemId(combo, id);
    auto* text = new QLabel(label, this);
    text->setBuddy(combo);
    m_grid->addWidget(text, m_row, 0);
    m_grid->addWidget(combo, m_row, 1);
    ++m_row;
    return combo;
}

bool CSetupPage::ExchangeInt(bool save, int id, int& value, int low, int high) {
    if (!save) {
        SetItemInt(this, id, value);
        return true;
    }
    bool ok = false;
    const int read = GetItemText(this, id).trimmed().toInt(&ok);
    if (!ok || read < low || read > high) {
        ReportRangeError(low, high);
        if (QWidget* item = GetDlgItem(this, id))
            item->setFocus();
        return false;
    }
    value = read;
    return true;
}

bool CSetupPage::ExchangeFloat(bool save, int id, float& value, double low, double high, const char* format) {
    if (!save) {
        SetItemText(this, id, QString::asprintf(format, static_cast<double>(value)));
        return true;
    }
    bool ok = false;
    const double read = GetItemText(this, id).trimmed().toDouble(&ok);
    if (!ok || read < low || read > high) {
        ReportRangeError(low, high);
        if (QWidget* item = GetDlgItem(this, id))
            item->setFocus();
        return false;
    }
    value = static_cast<float>(read);
    return true;
}

void CSetupPage::StepFloatEdit(int id, double step, double low, double high, const char* format) {
    const double old = GetItemText(this, id).trimmed().toDouble();
    double value = old + step;
    if (!(value > low))
        value = low;
    value = std::min(value, high);
    if (value != old)
        SetItemText(this, id, QString::asprintf(format, value));
}

void CSetupPage::ExchangeCheck(bool save, int id, bool& value) {
    if (save)
        value = IsDlgItemChecked(this, id);
    else
        SetDlgItemCheck(this, id, value);
}

void CSetupPage::ExchangeCombo(bool save, int id, int& index) {
    if (save)
        index = GetComboSelIndex(this, id);
    else
        SetComboSelIndex(this, id, index);
}
