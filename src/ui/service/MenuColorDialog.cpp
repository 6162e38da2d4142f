#include "ui/service/MenuColorDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPalette>
#include <QPushButton>

#include "core/VisualStyle.h"
#include "core/WindowsVersion.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/FeedbackSlider.h"
#include "ui/kit/Geometry.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr int kMenuColorCustomCount = 16;
constexpr int kMenuColorSmallIcon = 110;

CMenuColorAppearance::ColorChooser& MenuColorChooser() {
    static CMenuColorAppearance::ColorChooser chooser;
    return chooser;
}

bool MenuColorDialogChoose(const QColor& initial, QWidget* parent, QColor& chosen) {
    for (int i = 0; i < kMenuColorCustomCount; ++i)
        QColorDialog::setCustomColor(i, QColor(Qt::black));
    const QColor color = QColorDialog::getColor(initial, parent);
    if (!color.isValid())
        return false;
    chosen = color;
    return true;
}

// Table entry of each swatch and button position.
constexpr int kMenuColorEntries[4] = {eMenuBackground, eMenuText, eMenuHighlight, eMenuGrayText};

} // namespace

void CMenuColorAppearance::SetColorChooser(ColorChooser chooser) { MenuColorChooser() = std::move(chooser); }

std::array<COLORREF, 4> CMenuColorAppearance::SchemeColors(int scheme) {
    const QPalette palette = QApplication::palette();
    std::array<COLORREF, 4> colors{};
    colors[eMenuBackground] = ColorRefFromColor(palette.color(scheme == 1 ? QPalette::Window : QPalette::Base));
    colors[eMenuText] = ColorRefFromColor(palette.color(QPalette::WindowText));
    colors[eMenuHighlight] = ColorRefFromColor(palette.color(QPalette::Highlight));
    colors[eMenuGrayText] = ColorRefFromColor(palette.color(QPalette::Disabled, QPalette::Text));
    return colors;
}

CMenuColorAppearance::CMenuColorAppearance(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Menu colors"));
    m_savedScheme = GetMenuColorScheme();
    m_savedColors = GetMenuColorTable();

    auto* grid = new QGridLayout(this);
    m_scheme = new CThemeComboBox(QStringLiteral("<!-!>"), this);
    for (const char* text : {"Standard", "Classic", "<!-!>", "Custom"})
        m_scheme->AddItem(QString::fromLatin1(text));
    grid->addWidget(m_scheme, 0, 0, 1, 2);
    struct CMenuColorRow {
        const char* text;
        unsigned tipId;
        const char* tip;
    };
    const CMenuColorRow rows[4] = {{"Background...", 45200, "Menu background color"},
                                   {"Text...", 45201, "Menu text color (enabled)"},
                                   {"Selection...", 45203, "Menu selection color"},
                                   {"Disabled text...", 45202, "Menu text color (disabled)"}};
    for (int i = 0; i < 4; ++i) {
        m_buttons[static_cast<std::size_t>(i)] = new QPushButton(QString::fromLatin1(rows[i].text), this);
        m_buttons[static_cast<std::size_t>(i)]->setToolTip(ResourceQString(rows[i].tip, rows[i].tipId));
        m_swatches[static_cast<std::size_t>(i)] = new CColorView(this);
        m_swatches[static_cast<std::size_t>(i)]->setMinimumSize(40, 20);
        grid->addWidget(m_buttons[static_cast<std::size_t>(i)], i + 1, 0);
        grid->addWidget(m_swatches[static_cast<std::size_t>(i)], i + 1, 1);
        const int entry = kMenuColorEntries[i];
        connect(m_buttons[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, entry] { PickColor(entry); });
    }
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(box, 5, 0, 1, 2);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_scheme, &QComboBox::activated, this, [this](int) { OnSchemeSelected(); });
}

CMenuColorAppearance::~CMenuColorAppearance() = default;

int CMenuColorAppearance::DoModal() {
    OnInitDialog();
    return exec();
}

void CMenuColorAppearance::OnInitDialog() {
    m_scheme->ApplyLanguageCodePage();
    m_scheme->SetCurSel(GetMenuColorScheme());
    m_previousItem = m_scheme->currentIndex();
    UpdateSwatches();
    const QPixmap small = LoadResourceIcon(kMenuColorSmallIcon);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
}

void CMenuColorAppearance::UpdateSwatches() {
    const bool custom = m_scheme->currentIndex() == kCustomItem;
    for (QPushButton* button : m_buttons)
        button->setEnabled(custom);
    const std::array<COLORREF, 4>& table = GetMenuColorTable();
    COLORREF background = table[eMenuBackground];
    COLORREF selection = table[eMenuHighlight];
    if (!IsMenuCustomColors()) {
        // What the menus paint under the first scheme: the background 2% darker, the
        // selection lightened toward white by 70% on XP with its themed look, else by 85%.
        const double lighten = IsWindowsXP() && IsXPStyleActive() ? 0.70 : 0.85;
        background = ColorRefFromColor(DarkenColor(0.02, ColorFromColorRef(background)));
        selection = ColorRefFromColor(LightenColor(lighten, ColorFromColorRef(selection)));
    }
    m_swatches[0]->SetColor(ColorFromColorRef(background));
    m_swatches[1]->SetColor(ColorFromColorRef(table[eMenuText]));
    m_swatches[2]->SetColor(ColorFromColorRef(selection));
    m_swatches[3]->SetColor(ColorFromColorRef(table[eMenuGrayText]));
    for (CColorView* swatch : m_swatches)
        swatch->update();
}

void CMenuColorAppearance::PickColor(int entry) {
    int position = 0;
    while (position < 4 && kMenuColorEntries[position] != entry)
        ++position;
    if (position == 4)
        return;
    const QColor initial = m_swatches[static_cast<std::size_t>(position)]->GetColor();
    QColor chosen;
    const ColorChooser& chooser = MenuColorChooser();
    const bool picked = chooser ? chooser(initial, this, chosen) : MenuColorDialogChoose(initial, this, chosen);
    if (!picked || !chosen.isValid() || chosen.rgb() == initial.rgb())
        return;
    GetMenuColorTable()[static_cast<std::size_t>(entry)] = ColorRefFromColor(chosen);
    m_swatches[static_cast<std::size_t>(position)]->SetColor(chosen);
    SetMenuColorScheme(kCustomItem);
    m_scheme->SetCurSel(kCustomItem);
    m_previousItem = kCustomItem;
    SetMenuCustomColors(true);
    UpdateSwatches();
}

void CMenuColorAppearance::OnSchemeSelected() {
    if (!m_scheme->ValidateSelection())
        return;
    const int item = m_scheme->currentIndex();
    if (item == m_previousItem)
        return;
    if (item == 0 || item == 1)
        GetMenuColorTable() = SchemeColors(item);
    m_previousItem = item;
    SetMenuColorScheme(item);
    SetMenuCustomColors(item != 0);
    UpdateSwatches();
}

void CMenuColorAppearance::reject() {
    SetMenuColorScheme(m_savedScheme);
    SetMenuCustomColors(m_savedScheme != 0);
    GetMenuColorTable() = m_savedColors;
    QDialog::reject();
}

void InstallMenuColorDialog() {
    CPrefsWindow::SetMenuColorRunner([](QWidget* parent) {
        CMenuColorAppearance dialog(parent);
        dialog.OnInitDialog();
        RunModalDialog(static_cast<QDialog*>(&dialog));
    });
}
