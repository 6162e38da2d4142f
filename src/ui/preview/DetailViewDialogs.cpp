#include "ui/preview/DetailViewDialogs.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/frame/AccelAwareNumberEdit.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/DetailView.h"

namespace {

// A number field of the dialog: 0 decimals, showing the value.
CEditUpDownArrow* AddDialogNumberEdit(QFormLayout* form, QWidget* dialog, int id, const QString& caption, int value,
                                QLabel* range = nullptr) {
    auto* edit = new CEditUpDownArrow(dialog);
    SetDlgItemId(edit, id);
    edit->SetDecimals(0);
    edit->setText(QString::number(value));
    if (range != nullptr) {
        auto* row = new QWidget(dialog);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(edit);
        layout->addWidget(range);
        form->addRow(caption, row);
    } else {
        form->addRow(caption, edit);
    }
    return edit;
}

void AddDialogButtons(QVBoxLayout* layout, QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

// The field as a whole number inside the range; false (with the range message) otherwise.
bool ExchangeDialogInt(CEditUpDownArrow* edit, int minimum, int maximum, int& value) {
    bool ok = false;
    const int read = edit->text().trimmed().toInt(&ok);
    if (!ok || !CheckIntRange(read, minimum, maximum)) {
        if (!ok)
            ReportRangeError(minimum, maximum);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    value = read;
    return true;
}

// The first field gets the focus with all its text selected.
void FocusFirstField(CEditUpDownArrow* edit) {
    if (edit == nullptr)
        return;
    edit->setFocus();
    edit->selectAll();
}

} // namespace

// --- Offset ---

CDetailViewRepositionDialog::CDetailViewRepositionDialog(int offsetX, int offsetY, int maxX, int maxY,
                                                         QWidget* parent)
    : QDialog(parent), m_nMaxX(std::max(maxX, 0)), m_nMaxY(std::max(maxY, 0)) {
    m_nOffsetX = std::clamp(offsetX, 0, m_nMaxX);
    m_nOffsetY = std::clamp(offsetY, 0, m_nMaxY);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    m_pRangeX = new QLabel(QStringLiteral("[0:%1]").arg(m_nMaxX), this);
    m_pRangeY = new QLabel(QStringLiteral("[0:%1]").arg(m_nMaxY), this);
    SetDlgItemId(m_pRangeX, kRangeXId);
    SetDlgItemId(m_pRangeY, kRangeYId);
    m_pEditX = AddDialogNumberEdit(form, this, kOffsetXId, QStringLiteral("X:"), m_nOffsetX, m_pRangeX);
    m_pEditY = AddDialogNumberEdit(form, this, kOffsetYId, QStringLiteral("Y:"), m_nOffsetY, m_pRangeY);
    AddDialogButtons(layout, this);
}

CDetailViewRepositionDialog::~CDetailViewRepositionDialog() = default;

bool CDetailViewRepositionDialog::SaveData() {
    int x = m_nOffsetX;
    int y = m_nOffsetY;
    if (!ExchangeDialogInt(m_pEditX, 0, m_nMaxX, x) || !ExchangeDialogInt(m_pEditY, 0, m_nMaxY, y))
        return false;
    m_nOffsetX = x;
    m_nOffsetY = y;
    return true;
}

void CDetailViewRepositionDialog::accept() {
    if (SaveData())
        QDialog::accept();
}

void CDetailViewRepositionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FocusFirstField(m_pEditX);
}

// --- Size ---

CDetailViewSizeDialog::CDetailViewSizeDialog(int width, int height, QWidget* parent)
    : QDialog(parent), m_nWidth(width), m_nHeight(height) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    m_pEditWidth = AddDialogNumberEdit(form, this, kWidthId, QStringLiteral("Width:"), m_nWidth);
    m_pEditHeight = AddDialogNumberEdit(form, this, kHeightId, QStringLiteral("Height:"), m_nHeight);
    AddDialogButtons(layout, this);
}

CDetailViewSizeDialog::~CDetailViewSizeDialog() = default;

bool CDetailViewSizeDialog::SaveData() {
    const int minimum = TDetailView::GetDetailBufferMinimum();
    const int maximum = TDetailView::GetDetailBufferSize();
    int width = m_nWidth;
    int height = m_nHeight;
    if (!ExchangeDialogInt(m_pEditWidth, minimum, maximum, width) || !ExchangeDialogInt(m_pEditHeight, minimum, maximum, height))
        return false;
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

void CDetailViewSizeDialog::accept() {
    if (SaveData())
        QDialog::accept();
}

void CDetailViewSizeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FocusFirstField(m_pEditWidth);
}

// --- Window to normal ---

CWindowToNormal::CWindowToNormal(QWidget* window, bool restoreOnExit, bool restoreNow)
    : m_bRestoreOnExit(restoreOnExit), m_bRestoreNow(restoreNow), m_pWnd(window) {}

CWindowToNormal::~CWindowToNormal() {
    if (m_bRestoreOnExit && m_pWnd != nullptr && m_pWnd->isMaximized())
        MakeNormal();
}

void CWindowToNormal::Arm() {
    if (m_pWnd == nullptr || !m_pWnd->isMaximized())
        return;
    if (m_bRestoreNow)
        MakeNormal();
    else
        m_bRestoreOnExit = true;
}

void CWindowToNormal::MakeNormal() {
    if (m_pWnd == nullptr)
        return;
    const QRect rect = m_pWnd->geometry();
    m_pWnd->showNormal();
    m_pWnd->setGeometry(rect);
}
