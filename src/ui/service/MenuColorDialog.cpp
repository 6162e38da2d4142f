#include "ui/service/MenuColorDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QGridLayout>
#include <QPalette>
#include <QPushButton>

#include "core/VisualStyle.h"
#include "core/WindowsVersion.h"
#include "ui/frame/PrefsWindow.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/Dialog.h"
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

// By position: the table entry, its button, the button's text, its tool tip and its swatch.
constexpr int kMenuColorEntries[4] = {eMenuBackground, eMenuText, eMenuHighlight, eMenuGrayText};
constexpr int kMenuColorButtonIds[4] = {CMenuColorAppearance::kBackgroundButton, CMenuColorAppearance::kTextButton,
                                        CMenuColorAppearance::kSelectionButton, CMenuColorAppearance::kGrayTextButton};
constexpr const char* kMenuColorButtonTexts[4] = {"Background...", "Text...", "Selection...", "Disabled text..."};
struct CMenuColorTip {
    const char* text;
    unsigned id;
};
constexpr CMenuColorTip kMenuColorTips[4] = {{"Menu background color", 45200},
                                             {"Menu text color (enabled)", 45201},
                                             {"Menu selection color", 45203},
                                             {"Menu text color (disabled)", 45202}};
constexpr int kMenuColorSwatchIds[4] = {CMenuColorAppearance::kBackgroundSwatch, CMenuColorAppearance::kTextSwatch,
                                        CMenuColorAppearance::kSelectionSwatch, CMenuColorAppearance::kGrayTextSwatch};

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

    // The dialog's own items, as its template lays them out; OnInitDialog puts the themed
    // buttons in the places of the push buttons.
    auto* grid = new QGridLayout(this);
    m_scheme = new CThemeComboBox(QStringLiteral("<!-!>"), this);
    SetDlgItemId(m_scheme, kSchemeCombo);
    for (const char* text : {"Standard", "Classic", "<!-!>", "Custom"})
        m_scheme->AddItem(QString::fromLatin1(text));
    grid->addWidget(m_scheme, 0, 0, 1, 3);
    const auto item = [this](int id, const char* text) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        SetDlgItemId(button, id);
        return button;
    };
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(item(kMenuColorButtonIds[i], kMenuColorButtonTexts[i]), i + 1, 0, 1, 2);
        auto* swatch = new CColorView(this);
        SetDlgItemId(swatch, kMenuColorSwatchIds[i]);
        swatch->setMinimumSize(40, 20);
        grid->addWidget(swatch, i + 1, 2);
        const int entry = kMenuColorEntries[i];
        m_buttons[static_cast<std::size_t>(i)] = &m_colorButtons[static_cast<std::size_t>(i)];
        connect(m_buttons[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, entry] { PickColor(entry); });
    }
    grid->addWidget(item(kIdOk, "OK"), 5, 1);
    grid->addWidget(item(kIdCancel, "Cancel"), 5, 2);
    m_okButton.setDefault(true);
    connect(&m_okButton, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(&m_cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_scheme, &QComboBox::activated, this, [this](int) { OnSchemeSelected(); });
}

CMenuColorAppearance::~CMenuColorAppearance() = default;

int CMenuColorAppearance::DoModal() {
    OnInitDialog();
    return RunModalDialog(static_cast<QDialog*>(this));
}

void CMenuColorAppearance::OnInitDialog() {
    m_toolTip.Create(this);
    SetupThemedButton(m_cancelButton, kIdCancel, this, CXPStyleButtonST::ePushButton, true, &m_theme);
    SetupThemedButton(m_okButton, kIdOk, this, CXPStyleButtonST::ePushButton, true, &m_theme);
    for (int i = 0; i < 4; ++i) {
        CXPStyleButtonST& button = m_colorButtons[static_cast<std::size_t>(i)];
        SetupThemedButton(button, kMenuColorButtonIds[i], this, CXPStyleButtonST::ePushButton, true, &m_theme);
        AddControlToolTip(&button, &m_toolTip, ResourceQString(kMenuColorTips[i].text, kMenuColorTips[i].id));
    }
    for (int i = 0; i < 4; ++i)
        m_swatches[static_cast<std::size_t>(i)] = dynamic_cast<CColorView*>(GetDlgItem(this, kMenuColorSwatchIds[i]));
    m_scheme->ApplyLanguageCodePage();
    m_scheme->SetCurSel(GetMenuColorScheme());
    m_previousItem = m_scheme->currentIndex();
    UpdateSwatches();
    const QPixmap small = LoadResourceIcon(kMenuColorSmallIcon);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
}

void CMenuColorAppearance::OnOK() {
    QDialog::done(QDialog::Accepted);
}

void CMenuColorAppearance::OnCancel() {
    SetMenuColorScheme(m_savedScheme);
    SetMenuCustomColors(m_savedScheme != 0);
    GetMenuColorTable() = m_savedColors;
    QDialog::done(QDialog::Rejected);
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

void InstallMenuColorDialog() {
    CPrefsWindow::SetMenuColorRunner([](QWidget* parent) {
        CMenuColorAppearance dialog(parent);
        dialog.DoModal();
    });
}
