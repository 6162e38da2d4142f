#include "ui/service/SetupCompare.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sstream>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "pipeline/SetupCopy.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PointCurve.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr unsigned kCompareShiftText = 44034;
constexpr unsigned kCompareNormalText = 44035;
constexpr int kCompareSmallIcon = 110;

template <typename T>
std::string CompareText(const T& value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

// A row label from the language resources, UTF-8.
std::string CompareLabel(const char* english, unsigned id) { return WideToUtf8String(LoadResourceText(english, id)); }

template <typename T>
int AddCompareValues(const T& first, CSetupCompare* dialog, const std::string& label, const T& second) {
    if (!dialog)
        return -1;
    return dialog->AddRowTexts(label, CompareText(first), CompareText(second));
}

const char* CaptureTypeName(std::uint32_t type) {
    static const char* const names[] = {"SingleShot", "MultiShot", "MicroStep", "Preview",
                                        "CaptureSingleDark", "CaptureZero", "PreCapture"};
    return type < 7 ? names[type] : "";
}

std::string FrameNameOf(const CImageDescription* description) {
    const CFrameManager* frames = GetFrameManager();
    return frames ? frames->GetFrameName(static_cast<std::int32_t>(description->m_frame)) : std::string();
}

} // namespace

int AddCompareRow(const char* first, CSetupCompare* dialog, const std::string& label, const char* second) {
    return AddCompareValues(std::string(first ? first : ""), dialog, label, std::string(second ? second : ""));
}
int AddCompareRow(const std::string& first, CSetupCompare* dialog, const std::string& label, const std::string& second) {
    return AddCompareValues(first, dialog, label, second);
}
int AddCompareRow(bool first, CSetupCompare* dialog, const std::string& label, bool second) {
    return AddCompareValues(first, dialog, label, second);
}
int AddCompareRow(std::int16_t first, CSetupCompare* dialog, const std::string& label, std::int16_t second) {
    return AddCompareValues(first, dialog, label, second);
}
int AddCompareRow(std::uint16_t first, CSetupCompare* dialog, const std::string& label, std::uint16_t second) {
    return AddCompareValues(first, dialog, label, second);
}
int AddCompareRow(int first, CSetupCompare* dialog, const std::string& label, int second) {
    return AddCompareValues(first, dialog, label, second);
}
int AddCompareRow(long first, CSetupCompare* dialog, const std::string& label, long second) {
    return AddCompareValues(first, dialog, label, second);
}
int AddCompareRow(float first, CSetupCompare* dialog, const std::string& label, float second) {
    return AddCompareValues(first, dialog, label, second);
}
int AddCompareRow(double first, CSetupCompare* dialog, const std::string& label, double second) {
    return AddCompareValues(first, dialog, label, second);
}
int AddCompareSection(CSetupCompare* dialog, const std::string& label) {
    return dialog ? dialog->AddSectionRow(label) : -1;
}
int AddExposureLevelRow(double first, CSetupCompare* dialog, double second) {
    return AddCompareValues(first, dialog, "Exposure level", second);
}
int AddColorTemperatureLevelRow(long first, CSetupCompare* dialog, long second) {
    return AddCompareValues(first, dialog, "Color Temperature Level", second);
}
int AddColorNoiseLevelRow(long first, CSetupCompare* dialog, long second) {
    return AddCompareValues(first, dialog, "Color Noise Level", second);
}
int AddTintLevelRow(double first, CSetupCompare* dialog, double second) {
    return AddCompareValues(first, dialog, "Tint Level", second);
}

CSetupCompare::CSetupCompare(ISetupCompareLinks* links, QWidget* parent)
    : CDialog(kTemplateId, parent), m_links(links) {
    m_allParameters = links && links->IsShiftDown();
    // A margin of 7 pixels on every side and between the rows: the list takes the client
    // area less a strip of the check box's height (and its 7-pixel gaps) above and below; the
    // check box and the refresh button stand 7 pixels below the list, the button's right
    // edge on the list's.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kLayoutMargin, kLayoutMargin, kLayoutMargin, kLayoutMargin);
    layout->setSpacing(kLayoutMargin);
    auto* numbers = new QHBoxLayout;
    numbers->setContentsMargins(0, 0, 0, 0);
    m_currentNumber = new QLabel(this);
    SetDlgItemId(m_currentNumber, kCurrentNumberId);
    m_recordedNumber = new QLabel(this);
    SetDlgItemId(m_recordedNumber, kRecordedNumberId);
    numbers->addWidget(m_currentNumber);
    numbers->addWidget(m_recordedNumber);
    numbers->addStretch();
    layout->addLayout(numbers);
    m_list = new QTableWidget(0, 3, this);
    SetDlgItemId(m_list, kListId);
    m_list->verticalHeader()->hide();
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_list);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    m_check = new QCheckBox(this);
    SetDlgItemId(m_check, kOnlyDifferencesId);
    bottom->addWidget(m_check);
    bottom->addStretch();
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    SetDlgItemId(m_refresh, kRefreshId);
    bottom->addWidget(m_refresh);
    layout->addLayout(bottom);
    resize(600, 500);
}

CSetupCompare::~CSetupCompare() = default;

void CSetupCompare::UpdateCheckBoxText() {
    m_check->setText(QString::fromStdU16String(
        LoadResourceText(m_allParameters ? "All parameters, only differences" : "Only differences",
                         m_allParameters ? kCompareShiftText : kCompareNormalText)));
}

bool CSetupCompare::OnInitDialog() {
    CDialog::OnInitDialog();
    UpdateCheckBoxText();
    // The numbers' strip above the list is as high as the check box below it.
    const int strip = m_check->sizeHint().height();
    m_currentNumber->setFixedHeight(strip);
    m_recordedNumber->setFixedHeight(strip);
    if (m_links && m_links->HasPreviewWindow() && m_links->GetImageData() && m_links->GetCurrentSetupIndex() != -1) {
        m_check->setChecked(m_onlyDifferences);
        m_list->setShowGrid(true);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        const QStringList titles = {QStringLiteral("Parameter Name"), QStringLiteral("Current Setup"),
                                    QString::fromStdString(m_links->GetSetupName(m_links->GetCurrentSetupIndex()))};
        const QPixmap strip = LoadResourceBitmap(QString::number(kHeaderBitmap));
        for (int column = 0; column < 3; ++column) {
            auto* header = new QTableWidgetItem(titles[column]);
            if (!strip.isNull() && strip.width() >= (column + 1) * 16) {
                QPixmap image = strip.copy(column * 16, 0, 16, strip.height());
                image.setMask(image.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
                header->setIcon(QIcon(image));
            }
            m_list->setHorizontalHeaderItem(column, header);
            m_list->setColumnWidth(column, std::max(1, m_list->viewport()->width() / 3));
        }
        FillCompareList();
    }
    const QPixmap icon = LoadResourceIcon(kCompareSmallIcon);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
    UpdateSetupNumbers();
    return true;
}

bool CSetupCompare::OnCommand(int id, int notifyCode) {
    if (notifyCode == static_cast<int>(kBnClicked)) {
        if (id == kRefreshId) {
            RefreshSetupCompare(this);
            return true;
        }
        if (id == kOnlyDifferencesId) {
            OnCheckBox();
            return true;
        }
    }
    return CDialog::OnCommand(id, notifyCode);
}

void CSetupCompare::OnCheckBox() {
    m_onlyDifferences = m_check->isChecked();
    m_allParameters = m_links && m_links->IsShiftDown();
    UpdateCheckBoxText();
    FillCompareList();
}

void CSetupCompare::UpdateSetupColumnTitle() {
    if (!m_links)
        return;
    const QString name = QString::fromStdString(m_links->GetSetupName(m_links->GetCurrentSetupIndex()));
    if (QTableWidgetItem* header = m_list->horizontalHeaderItem(2))
        header->setText(name);
    else
        m_list->setHorizontalHeaderItem(2, new QTableWidgetItem(name));
}

void CSetupCompare::UpdateSetupNumbers() {
    if (!m_links || !m_links->HasPreviewWindow())
        return;
    const auto current = static_cast<std::uint32_t>(m_links->GetCurrentSetupIndex());
    CImageData* data = m_links->GetImageData();
    const auto recorded = static_cast<std::uint32_t>(data ? data->GetCurrentSetupIndex() : -1);
    m_currentNumber->setText(QString::asprintf("%u", current));
    m_recordedNumber->setText(QString::asprintf("%u", recorded));
}

int CSetupCompare::AddCompareItem(const std::string& text, int column, int row, bool insert) {
    const QString cell = QString::fromStdU16String(Utf8StringToWide(text)).left(kMaxCellLength);
    if (insert) {
        row = std::clamp(row, 0, m_list->rowCount());
        m_list->insertRow(row);
    } else if (row < 0 || row >= m_list->rowCount() || column < 0 || column > 2) {
        return -1;
    }
    m_list->setItem(row, column, new QTableWidgetItem(cell));
    return row;
}

int CSetupCompare::AddRowTexts(const std::string& label, const std::string& first, const std::string& second) {
    if (m_onlyDifferences && first == second)
        return -1;
    const int row = AddCompareItem(label, 0, m_list->rowCount(), true);
    AddCompareItem(first, 1, row, false);
    AddCompareItem(second, 2, row, false);
    return row;
}

int CSetupCompare::AddSectionRow(const std::string& label) {
    const int row = AddCompareItem(label, 0, m_list->rowCount(), true);
    AddCompareItem(std::string(), 1, row, false);
    AddCompareItem(std::string(), 2, row, false);
    return row;
}

QString CSetupCompare::GetCell(int row, int column) const {
    const QTableWidgetItem* item = m_list->item(row, column);
    return item ? item->text() : QString();
}

int CSetupCompare::GetRowCount() const { return m_list->rowCount(); }

void CSetupCompare::FillCompareList() {
    if (!parentWidget() || !m_links || !m_links->HasPreviewWindow())
        return;
    CImageData* data = m_links->GetImageData();
    const std::int32_t index = m_links->GetCurrentSetupIndex();
    if (!data || index == -1)
        return;
    UpdateSetupColumnTitle();
    m_list->setRowCount(0);
    CImageCorrection* current = data->GetCorrection();
    CImageDescription* currentDescription = data->GetDescription();
    if (!current || !currentDescription)
        return;
    ClearProfileFileIds(current);
    std::unique_ptr<CImageCorrection> stored;
    std::unique_ptr<CImageDescription> storedDescription;
    try {
        stored = std::make_unique<CImageCorrection>();
        storedDescription = std::make_unique<CImageDescription>();
        storedDescription->SetDefaults();
    } catch (const std::bad_alloc&) {
        return;
    }
    const bool loaded = m_links->LoadSetup(index, stored.get(), storedDescription.get());
    ClearProfileFileIds(current);
    if (loaded) {
        ClearProfileFileIds(stored.get());
        AddSetupRows(current, currentDescription, stored.get(), storedDescription.get());
    }
    AddExposureLevelRow(current->m_ev, this, stored->m_ev);
    AddColorTemperatureLevelRow(static_cast<long>(current->m_colorTemperature), this,
                                static_cast<long>(stored->m_colorTemperature));
    AddColorNoiseLevelRow(static_cast<long>(current->m_colorNoiseRadius), this,
                          static_cast<long>(stored->m_colorNoiseRadius));
    AddTintLevelRow(current->m_tint, this, stored->m_tint);
}

void CSetupCompare::AddSetupRows(CImageCorrection* c, CImageDescription* d, CImageCorrection* s,
                                 CImageDescription* e) {
    const bool all = m_allParameters;
    auto label = CompareLabel;
    auto b = [](auto value) { return value != 0; };
    if (all) {
        AddCompareRow(int(c->GetStoredVersion()), this, label("Image Correction Version", 44037), int(s->GetStoredVersion()));
        AddCompareRow(int(d->GetStoredVersion()), this, label("Image Description Version", 44038), int(e->GetStoredVersion()));
    }
    AddCompareSection(this, label("GENERAL PARAMETERS", 44039));
    if (all) {
        AddCompareRow(int(c->m_mode), this, label("Mode", 44040), int(s->m_mode));
        AddCompareRow(FrameNameOf(d), this, label("Frame", 44041), FrameNameOf(e));
    }
    AddCompareRow(CaptureTypeName(d->m_captureType), this, label("Type", 44042), CaptureTypeName(e->m_captureType));
    AddCompareRow(d->m_resolution, this, label("Resolution PPI", 44043), e->m_resolution);
    AddCompareRow(d->m_zoom, this, label("Zoom", 44044), e->m_zoom);
    AddCompareRow(int(d->m_descreen), this, label("Descreen", 44045), int(e->m_descreen));
    AddCompareRow(d->m_mirror, this, label("Mirror", 44046), e->m_mirror);
    AddCompareRow(int(d->m_adaptiveLight), this, label("Adaptive Light", 44047), int(e->m_adaptiveLight));
    AddCompareRow(int(c->m_filmType), this, label("Film", 44048), int(s->m_filmType));
    AddCompareRow(d->m_iso, this, label("ISO", 44049), e->m_iso);
    if (all)
        AddCompareRow(int(d->m_resizeLevel), this, label("Optimize", 44050), int(e->m_resizeLevel));
    AddCompareRow(b(c->m_extraFlag), this, label("Optimize Black && White", 44051), b(s->m_extraFlag));
    AddCompareRow(b(c->m_enhancedShadow), this, label("Enhanced Shadow Details", 44052), b(s->m_enhancedShadow));
    if (all)
        AddCompareRow(d->m_unitsCentimetres ? "Cm" : "Inch", this, label("Unit", 44053),
                      e->m_unitsCentimetres ? "Cm" : "Inch");

    AddCompareSection(this, label("CONTRAST PARAMETERS", 44054));
    AddCompareRow(int(c->m_contrast), this, label("Contrast", 44055), int(s->m_contrast));
    AddCompareRow(int(c->m_brightness), this, label("Brightness", 44056), int(s->m_brightness));
    AddCompareRow(c->m_gamma, this, label("Gamma", 44057), s->m_gamma);
    AddCompareRow(c->m_lightness, this, label("Shadow Depth", 44058), s->m_lightness);

    AddCompareSection(this, label("TEXTURE PARAMETERS", 44059));
    AddCompareRow(c->m_usmAmount, this, label("Amount", 44060), s->m_usmAmount);
    AddCompareRow(b(c->m_applyUSM), this, label("Apply", 44061), b(s->m_applyUSM));
    AddCompareRow(c->m_usmDarkLimit, this, label("DarkLimit", 44062), s->m_usmDarkLimit);
    AddCompareRow(int(c->m_usmNoiseLimit), this, label("Grain Limit", 44063), int(s->m_usmNoiseLimit));
    AddCompareRow(c->m_usmRadius, this, label("Radius", 44064), s->m_usmRadius);
    AddCompareRow(b(c->m_applyDust), this, label("Velorim Apply Dust", 44065), b(s->m_applyDust));
    AddCompareRow(int(c->m_dustLevel), this, label("Velorim Level", 44066), int(s->m_dustLevel));
    static const char* const kRgb[] = {"[R]", "[G]", "[B]"};
    for (int i = 0; i < 3; ++i)
        AddCompareRow(c->m_usmColFactor[i], this, label("Color Factor ", 44067) + kRgb[i], s->m_usmColFactor[i]);

    AddCompareSection(this, label("CC PARAMETERS", 44068));
    static const char* const kSix[] = {"[R]", "[G]", "[B]", "[C]", "[M]", "[Y]"};
    const std::string cc = label("Color Correction", 44069);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 6; ++column)
            AddCompareRow(c->m_colorCorr[row * 6 + column], this, cc + " " + kSix[row] + kSix[column],
                          s->m_colorCorr[row * 6 + column]);
    AddCompareRow(c->m_saturation, this, label("Color Saturation", 44070), s->m_saturation);
    AddCompareRow(b(c->m_applyCC), this, label("Apply Color Correction", 44071), b(s->m_applyCC));

    AddCompareSection(this, label("AUTO PARAMETERS", 44072));
    AddCompareRow(int(c->m_autoShadow), this, label("Auto Shadow", 44073), int(s->m_autoShadow));
    AddCompareRow(int(c->m_autoHighlight), this, label("Auto Highlight", 44074), int(s->m_autoHighlight));
    AddCompareRow(b(c->m_removeCastShadow), this, label("Remove Cast Shadow", 44075), b(s->m_removeCastShadow));
    AddCompareRow(b(c->m_removeCastHighlight), this, label("Remove Cast Highlight", 44076), b(s->m_removeCastHighlight));

    AddCompareSection(this, label("DOT PARAMETERS", 44077));
    const std::string parts[] = {label("Shadow", 44078), label("Highlight", 44079)};
    for (int part = 0; part < 2; ++part) {
        for (int i = 0; i < 3; ++i)
            AddCompareRow(int(c->m_dotColor[part * 7 + i]), this,
                          label("DotColor ", 44081) + parts[part] + " " + kRgb[i], int(s->m_dotColor[part * 7 + i]));
        AddCompareRow(int(c->m_endPoints[part]), this, label("DotColor End Points ", 44082) + parts[part],
                      int(s->m_endPoints[part]));
    }

    AddCompareSection(this, label("ICM PARAMETERS", 44083));
    struct SProfileRows {
        CFileSpec first;
        CFileSpec second;
        const char* names[3];
        unsigned ids[3];
    };
    const SProfileRows profiles[] = {
        {c->GetInputProfile(), s->GetInputProfile(),
         {"Input Profile Name", "Input Profile vRefNum", "Input Profile parID"}, {44084, 44085, 44086}},
        {c->GetRGBProfile(), s->GetRGBProfile(), {"RGB Profile Name", "RGB Profile vRefNum", "RGB Profile parID"},
         {44087, 44088, 44089}},
        {c->GetCMYKProfile(), s->GetCMYKProfile(), {"CMYK Profile name", "CMYK Profile vRefNum", "CMYK Profile parID"},
         {44090, 44091, 44092}},
        {c->GetGrayProfile(), s->GetGrayProfile(), {"GrayProfile.name", "GrayProfile.vRefNum", "GrayProfile.parID"},
         {44093, 44094, 44095}},
    };
    for (const SProfileRows& p : profiles) {
        AddCompareRow(p.first.GetName(), this, label(p.names[0], p.ids[0]), p.second.GetName());
        AddCompareRow(p.first.GetVRefNum(), this, label(p.names[1], p.ids[1]), p.second.GetVRefNum());
        AddCompareRow(long(p.first.GetParID()), this, label(p.names[2], p.ids[2]), long(p.second.GetParID()));
    }
    AddCompareRow(b(c->m_convert), this, label("Convert", 44096), b(s->m_convert));
    AddCompareRow(b(c->m_softProof), this, label("Soft proof", 44097), b(s->m_softProof));
    AddCompareRow(b(c->m_embedProfile), this, label("Embed profile", 44098), b(s->m_embedProfile));

    AddCompareSection(this, label("GRADATION PARAMETERS", 44099));
    static const char* const kCurves[] = {"[RGB]", "[R]", "[G]", "[B]", "[C]", "[M]", "[Y]"};
    for (int curve = 0; curve < CImageCorrection::kCurveCount; ++curve) {
        const CPointCurve& first = *c->GetGradation(curve);
        const CPointCurve& second = *s->GetGradation(curve);
        const std::string name = kCurves[curve];
        AddCompareRow(int(first.GetStoredVersion()), this, label("Gradation Version ", 44100) + name,
                      int(second.GetStoredVersion()));
        AddCompareRow(std::int16_t(first.GetPointCount()), this, label("Gradation CurvePoints ", 44101) + name,
                      std::int16_t(second.GetPointCount()));
        const int points = std::min(first.GetPointCount(), second.GetPointCount());
        for (int i = 0; i < points; ++i) {
            AddCompareRow(int(first.GetPoint(i).m_x), this, label("Gradation CurvePoints x ", 44102) + name,
                          int(second.GetPoint(i).m_x));
            AddCompareRow(int(first.GetPoint(i).m_y), this, label("Gradation CurvePoints y ", 44103) + name,
                          int(second.GetPoint(i).m_y));
            AddCompareRow(first.GetPoint(i).m_dy, this, label("Gradation CurvePoints dy ", 44104) + name,
                          second.GetPoint(i).m_dy);
        }
        if (all)
            AddCompareRow(first.GetSelectedIndex(), this, label("Gradation Selected ", 44105) + name,
                          second.GetSelectedIndex());
    }
    AddCompareRow(c->m_threshold, this, label("Lineart Threshold", 44106), s->m_threshold);
    for (int i = 0; i < 6; ++i)
        AddCompareRow(int(c->m_sliderBytes[i]), this, label("GradationSlider", 44107), int(s->m_sliderBytes[i]));

    if (all) {
        AddCompareSection(this, label("HISTOGRAM PARAMETERS", 44108));
        static const char* const kChannels[] = {"[RGB]", "[R]", "[G]", "[B]"};
        for (int channel = 0; channel < 4; ++channel) {
            const std::string name = kChannels[channel];
            AddCompareRow((c->m_shadow[channel] >> 6) & 255, this, label("Shadow ", 44109) + name,
                          (s->m_shadow[channel] >> 6) & 255);
            AddCompareRow(c->m_gray[channel] & 255, this, label("Gray ", 44110) + name, s->m_gray[channel] & 255);
            AddCompareRow((c->m_highlight[channel] >> 6) & 255, this, label("Highlight ", 44111) + name,
                          (s->m_highlight[channel] >> 6) & 255);
        }
    }

    AddCompareSection(this, label("MISC. PARAMETERS", 44112));
    if (all) {
        AddCompareRow(c->m_extraValue[0], this, label("FilmMidpoint", 44113), s->m_extraValue[0]);
        AddCompareRow(c->m_extraValue[1], this, label("FilmShadowComp", 44114), s->m_extraValue[1]);
        AddCompareRow(c->m_extraValue[2], this, label("FilmHighlightComp", 44115), s->m_extraValue[2]);
    }
    AddCompareRow(true, this, label("Extended White", 44125), true);
    if (all) {
        AddCompareRow(d->m_cropLeft, this, label("Crop Left", 44116), e->m_cropLeft);
        AddCompareRow(d->m_cropTop, this, label("Crop Top", 44117), e->m_cropTop);
        AddCompareRow(d->m_cropRight, this, label("Crop Right", 44118), e->m_cropRight);
        AddCompareRow(d->m_cropBottom, this, label("Crop Bottom", 44119), e->m_cropBottom);
    }
    AddCompareRow(d->m_rotation, this, label("Rotation", 44120), e->m_rotation);
    AddCompareRow(int(d->m_exposure), this, label("Exposure", 44121), int(e->m_exposure));
    AddCompareRow(int(d->m_aperture), this, label("Aperture", 44122), int(e->m_aperture));
    AddCompareRow(d->m_autoFocus, this, label("AutoFocus", 44123), e->m_autoFocus);
    AddCompareRow(d->m_feederPosition, this, label("FeederPosition", 44124), e->m_feederPosition);
}
