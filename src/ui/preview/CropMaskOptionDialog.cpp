#include "ui/preview/CropMaskOptionDialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/ResourceImages.h"

namespace {

constexpr int kCustomColorCount = 16;

QColor ColorOfValue(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

std::uint32_t ValueOfColor(const QColor& colour) {
    return static_cast<std::uint32_t>(colour.red()) | static_cast<std::uint32_t>(colour.green()) << 8 |
           static_cast<std::uint32_t>(colour.blue()) << 16;
}

// The owner-drawn swatch: its rectangle filled with the dialog's mask colour.
class CMaskSwatch : public QWidget {
public:
    CMaskSwatch(CCropMaskOptionDialog* dialog, QWidget* parent) : QWidget(parent), m_pDialog(dialog) {
        setMinimumSize(32, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ColorOfValue(m_pDialog->m_crMaskColor));
    }

private:
    CCropMaskOptionDialog* m_pDialog;
};

} // namespace

CCropMaskOptionDialog::CCropMaskOptionDialog(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_pTransparent = new QCheckBox(tr("Transparent"), this);
    m_pTransparent->setProperty("controlId", kTransparentId);
    m_pSwatch = new CMaskSwatch(this, this);
    m_pSwatch->setProperty("controlId", kSwatchId);
    m_pColorButton = new QPushButton(tr("Colour..."), this);
    m_pColorButton->setProperty("controlId", kColorButtonId);
    row->addWidget(m_pTransparent);
    row->addWidget(m_pSwatch);
    row->addWidget(m_pColorButton);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pColorButton, &QPushButton::clicked, this, [this] { OnColorButton(); });
    connect(m_pTransparent, &QCheckBox::toggled, this, [this] { OnTransparentChanged(); });
}

void CCropMaskOptionDialog::showEvent(QShowEvent* event) {
    OnInitDialog();
    QDialog::showEvent(event);
}

void CCropMaskOptionDialog::OnInitDialog() {
    if (const QPixmap icon = LoadResourceIcon(kWindowIconId); !icon.isNull())
        setWindowIcon(QIcon(icon));
    m_pTransparent->setChecked(m_bTransparent != 0);
    m_pTransparent->update();
    m_pSwatch->update();
    OnTransparentChanged();
}

void CCropMaskOptionDialog::OnTransparentChanged() {
    const bool clear = !m_pTransparent->isChecked();
    m_pSwatch->setEnabled(clear);
    m_pColorButton->setEnabled(clear);
}

bool CCropMaskOptionDialog::ChooseColor(std::uint32_t& colour) {
    for (int i = 0; i < kCustomColorCount; ++i)
        QColorDialog::setCustomColor(i, QColor(Qt::white));
    const QColor chosen = QColorDialog::getColor(ColorOfValue(colour), this);
    if (!chosen.isValid())
        return false;
    colour = ValueOfColor(chosen);
    return true;
}

void CCropMaskOptionDialog::OnColorButton() {
    std::uint32_t colour = m_crMaskColor;
    if (!ChooseColor(colour))
        return;
    m_crMaskColor = colour;
    update();
    m_pSwatch->update();
}

void CCropMaskOptionDialog::accept() {
    m_bTransparent = m_pTransparent->isChecked() ? 1 : 0;
    QDialog::accept();
}
