#include "ui/preview/GridOptionsDialog.h"

#include <algorithm>

#include <QColorDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/BuddyUpDown.h"
#include "ui/preview/PreviewNeighbours.h"

namespace {

constexpr const char* kUseXYSection = "UseXYGridPixelsKeySection";
constexpr const char* kUseXYKey = "UseXYGridPixelsKey";
constexpr const char* kXSection = "XGridPixelsKeySection";
constexpr const char* kXKey = "XGridPixelsKey";
constexpr const char* kYSection = "YGridPixelsKeySection";
constexpr const char* kYKey = "YGridPixelsKey";
constexpr int kGridCustomColors = 16;

QColor GridColourOf(std::uint32_t value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

std::uint32_t GridValueOf(const QColor& colour) {
    return static_cast<std::uint32_t>(colour.red()) | static_cast<std::uint32_t>(colour.green()) << 8 |
           static_cast<std::uint32_t>(colour.blue()) << 16;
}

QString GridText(const char* english, int id) {
    return QString::fromStdU16String(LoadResourceText(english, static_cast<unsigned>(id)));
}

// The process-wide values as the preview's grid drawing and grid drag use them.
class CGridSpacingSource : public IPreviewGridSpacing {
public:
    CGridSpacing GetGridSpacing() override {
        return {CGridOptionsDialog::m_bUseXYGridPixels, CGridOptionsDialog::m_nXGridPixels,
                CGridOptionsDialog::m_nYGridPixels};
    }
    void SetGridSpacing(const CGridSpacing& spacing) override {
        CGridOptionsDialog::m_bUseXYGridPixels = spacing.useXYGridPixels;
        CGridOptionsDialog::m_nXGridPixels = spacing.xGridPixels;
        CGridOptionsDialog::m_nYGridPixels = spacing.yGridPixels;
    }
};

// The owner-drawn swatch of the grid colour.
class CGridSwatch : public QWidget {
public:
    CGridSwatch(const std::uint32_t* colour, QWidget* parent) : QWidget(parent), m_pColour(colour) {
        setMinimumSize(32, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), GridColourOf(*m_pColour));
    }

private:
    const std::uint32_t* m_pColour;
};

// An edit and its up-down arrows in one row of the layout.
QLineEdit* AddNumberRow(QGridLayout* grid, int row, QLabel* label, int editId, int spinId, CBuddyUpDown*& spin,
                        QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    SetDlgItemId(edit, editId);
    spin = new CBuddyUpDown(edit, parent);
    SetDlgItemId(spin, spinId);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(spin, row, 2);
    return edit;
}

QLabel* MakeLabel(const QString& text, int id, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    SetDlgItemId(label, id);
    return label;
}

} // namespace

IPreviewGridSpacing* CGridOptionsDialog::GetSpacingSource() {
    static CGridSpacingSource source;
    return &source;
}

CGridOptionsDialog::CGridOptionsDialog(QWidget* parent)
    : QDialog(parent), m_bSavedUseXYGridPixels(m_bUseXYGridPixels), m_nSavedXGridPixels(m_nXGridPixels),
      m_nSavedYGridPixels(m_nYGridPixels), m_pTheme(std::make_unique<CThemeHelperST>()) {
    setWindowTitle(tr("Grid Options"));
    auto* layout = new QVBoxLayout(this);
    m_pModeCombo = new CThemeComboBox(kComboSeparatorMarker, this);
    SetDlgItemId(m_pModeCombo, kModeComboId);
    layout->addWidget(m_pModeCombo);

    auto* grid = new QGridLayout;
    m_pLinesEdit = AddNumberRow(grid, 0, MakeLabel(tr("Number of lines:"), kLinesLabelId, this), kLinesEditId,
                                kLinesSpinId, m_pLinesSpin, this);
    grid->addWidget(MakeLabel(tr("Spacing in pixels:"), kPixelsNoteId, this), 1, 0, 1, 3);
    m_pXEdit = AddNumberRow(grid, 2, MakeLabel(tr("Horizontal:"), kXLabelId, this), kXEditId, kXSpinId, m_pXSpin,
                            this);
    m_pYEdit = AddNumberRow(grid, 3, MakeLabel(tr("Vertical:"), kYLabelId, this), kYEditId, kYSpinId, m_pYSpin,
                            this);
    layout->addLayout(grid);

    auto* colourRow = new QHBoxLayout;
    m_pSwatch = new CGridSwatch(&m_crGridColor, this);
    SetDlgItemId(m_pSwatch, kSwatchId);
    auto* colorButton = new CXPStyleButtonST(this);
    colorButton->setText(tr("Colour..."));
    colorButton->SetThemeHelper(m_pTheme.get());
    colorButton->SetButtonStyle(CXPStyleButtonST::ePushButton);
    m_pColorButton = colorButton;
    SetDlgItemId(m_pColorButton, kColorButtonId);
    colourRow->addWidget(m_pSwatch);
    colourRow->addWidget(m_pColorButton);
    layout->addLayout(colourRow);

    AddOkCancelRow(this, layout, m_pTheme.get());

    connect(m_pColorButton, &QPushButton::clicked, this, [this] { OnColorButton(); });
    connect(m_pModeCombo, &QComboBox::currentIndexChanged, this, [this] { OnModeChanged(); });
    m_pXEdit->installEventFilter(this);
    m_pYEdit->installEventFilter(this);
}

CGridOptionsDialog::~CGridOptionsDialog() = default;

int CGridOptionsDialog::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CGridOptionsDialog::showEvent(QShowEvent* event) {
    if (!m_bInitialized)
        OnInitDialog();
    QDialog::showEvent(event);
}

int CGridOptionsDialog::ProposedSpacing(int stored, int maximum) const {
    if (stored != 0)
        return stored;
    const int lines = std::max(m_nGridLines, 0);
    return std::max(maximum / (lines + 1), kMinSpacing);
}

void CGridOptionsDialog::OnInitDialog() {
    m_bInitializing = true;
    m_bInitialized = true;
    const QPixmap icon = LoadResourceIcon(kSmallIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    m_pModeCombo->ResetContent();
    m_pModeCombo->AddItem(GridText("Number of lines", kFirstModeText));
    m_pModeCombo->AddItem(GridText("Spacing in pixels", kFirstModeText + 1));
    m_pModeCombo->RebuildMenu(kFirstModeText);
    m_pLinesSpin->SetRange32(kMinLines, kMaxLines);
    m_pXSpin->SetRange32(kMinSpacing, std::max(9, m_nMaxXSpacing));
    m_pYSpin->SetRange32(kMinSpacing, std::max(9, m_nMaxYSpacing));
    m_pModeCombo->setCurrentIndex(m_bUseXYGridPixels ? 1 : 0);
    m_nXSpacing = ProposedSpacing(m_nXGridPixels, m_nMaxXSpacing);
    m_nYSpacing = ProposedSpacing(m_nYGridPixels, m_nMaxYSpacing);
    m_sXSpacing = QString::asprintf("%i", m_nXSpacing);
    m_sYSpacing = QString::asprintf("%i", m_nYSpacing);
    EnableModeControls(m_pModeCombo->currentIndex());
    m_pLinesEdit->setText(QString::asprintf("%i", m_nGridLines));
    m_pXEdit->setText(m_sXSpacing);
    m_pYEdit->setText(m_sYSpacing);
    m_pSwatch->update();
    m_bSavedUseXYGridPixels = m_bUseXYGridPixels;
    m_nSavedXGridPixels = m_nXGridPixels;
    m_nSavedYGridPixels = m_nYGridPixels;
    m_bInitializing = false;
}

void CGridOptionsDialog::EnableModeControls(int index) {
    const bool lines = index == 0;
    for (const int id : {kLinesLabelId, kLinesEditId, kLinesSpinId})
        EnableDlgItem(id, this, lines);
    for (const int id : {kXLabelId, kXEditId, kYLabelId, kYEditId, kXSpinId, kYSpinId})
        EnableDlgItem(id, this, !lines);
    ShowDlgItem(kPixelsNoteId, this, !lines);
}

void CGridOptionsDialog::OnModeChanged() {
    const int index = m_pModeCombo->currentIndex();
    EnableModeControls(index);
    m_bUseXYGridPixels = index == 1;
}

void CGridOptionsDialog::OnSpacingEditLeft(bool x) {
    if (m_bInitializing || m_bCheckRunning)
        return;
    m_bCheckRunning = true;
    QLineEdit* edit = x ? m_pXEdit : m_pYEdit;
    int& spacing = x ? m_nXSpacing : m_nYSpacing;
    const int maximum = x ? m_nMaxXSpacing : m_nMaxYSpacing;
    const int minimum = x ? m_nMinXSpacing : m_nMinYSpacing;
    const int value = GetItemInt(this, x ? kXEditId : kYEditId);
    if (CheckIntRange(value, minimum, maximum)) {
        spacing = value;
    } else {
        edit->setText(QString::asprintf("%i", spacing));
    }
    (x ? m_sXSpacing : m_sYSpacing) = edit->text();
    m_bCheckRunning = false;
}

bool CGridOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == m_pXEdit || watched == m_pYEdit))
        OnSpacingEditLeft(watched == m_pXEdit);
    return QDialog::eventFilter(watched, event);
}

bool CGridOptionsDialog::ChooseColor(std::uint32_t& colour) {
    for (int i = 0; i < kGridCustomColors; ++i)
        QColorDialog::setCustomColor(i, QColor(Qt::black));
    const QColor chosen = QColorDialog::getColor(GridColourOf(colour), this);
    if (!chosen.isValid())
        return false;
    colour = GridValueOf(chosen);
    return true;
}

void CGridOptionsDialog::OnColorButton() {
    std::uint32_t colour = m_crGridColor;
    if (!ChooseColor(colour))
        return;
    m_crGridColor = colour;
    m_pSwatch->update();
}

bool CGridOptionsDialog::CheckSpacingEdits() {
    // A value typed and confirmed with Enter never left its edit: check it as leaving would.
    for (const bool x : {true, false}) {
        QLineEdit* edit = x ? m_pXEdit : m_pYEdit;
        const QString before = edit->text();
        OnSpacingEditLeft(x);
        if (edit->text() != before)
            return false;
    }
    return true;
}

void CGridOptionsDialog::accept() {
    const int lines = GetItemInt(this, kLinesEditId);
    if (!CheckIntRange(lines, kMinLines, kMaxLines)) {
        m_pLinesEdit->setFocus();
        return;
    }
    const bool pixels = m_pModeCombo->currentIndex() == 1;
    if (pixels && !CheckSpacingEdits())
        return;
    m_nGridLines = lines;
    m_bUseXYGridPixels = pixels;
    m_nXGridPixels = GetItemInt(this, kXEditId);
    m_nYGridPixels = GetItemInt(this, kYEditId);
    QDialog::accept();
}

void CGridOptionsDialog::reject() {
    m_bUseXYGridPixels = m_bSavedUseXYGridPixels;
    m_nXGridPixels = m_nSavedXGridPixels;
    m_nYGridPixels = m_nSavedYGridPixels;
    QDialog::reject();
}

void LoadGridSettings() {
    if (!GetAppLink())
        return;
    const std::string path = BuildUserLinksIniPathIfReady();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return;
    const int x = ini.GetInt(kXSection, kXKey, 0);
    const int y = ini.GetInt(kYSection, kYKey, 0);
    CGridOptionsDialog::m_nXGridPixels = x > 0 ? x : 0;
    CGridOptionsDialog::m_nYGridPixels = y > 0 ? y : 0;
    CGridOptionsDialog::m_bUseXYGridPixels = ini.GetInt(kUseXYSection, kUseXYKey, 0) == 1 &&
                                             CGridOptionsDialog::m_nXGridPixels > 0 &&
                                             CGridOptionsDialog::m_nYGridPixels > 0;
}

void SaveGridSettings() {
    if (!GetAppLink())
        return;
    const std::string path = BuildUserLinksIniPathIfReady();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return;
    ini.SetInt(kUseXYSection, kUseXYKey, CGridOptionsDialog::m_bUseXYGridPixels ? 1 : 0);
    ini.SetInt(kXSection, kXKey, CGridOptionsDialog::m_nXGridPixels);
    ini.SetInt(kYSection, kYKey, CGridOptionsDialog::m_nYGridPixels);
}
