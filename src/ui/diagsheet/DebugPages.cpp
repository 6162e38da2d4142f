#include "ui/diagsheet/DebugPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "settings/CameraPreferences.h"

namespace {

constexpr int kOldCalvexMethod = 5;
constexpr int kMethodCount = 7;

const char* const kMethods[kMethodCount] = {"Use normal ICM",
                                            "One single optimized Matrix",
                                            "12 Matrices Method (Optimized Matrices)",
                                            "12 Matrices Method (Matches film curve)",
                                            "No Color Correction",
                                            "Old Calvex Method",
                                            "Reproduction"};
const char* const kOutputs[] = {"Calvex Colors", "Adobe RGB", "sRGB"};
const char* const kBadColumnMethods[] = {"Don't fix", "Normal", "Better", "New", "New Multi", "VNG"};

// Which controls each colour method enables: gamma low and high, gamma-gamma,
// saturation, the two presets, the output colour group, reuse gain.
struct EnableRule {
    bool gamma, gammaGamma, saturation, presets, outputGroup, reuseGain;
};
constexpr EnableRule kEnableRules[kMethodCount] = {
    {true, true, true, true, false, true},   {true, true, false, true, true, true},
    {true, true, false, true, true, true},   {true, true, false, true, true, true},
    {false, false, false, false, false, true}, {true, true, false, true, false, false},
    {true, true, true, true, false, true}};

template <typename Widget>
Widget* Named(Widget* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

QComboBox* MakeList(QWidget* parent, int id, const char* const* items, int count) {
    auto* list = Named(new QComboBox(parent), id);
    for (int i = 0; i < count; ++i)
        list->addItem(QString::fromUtf8(items[i]));
    return list;
}

QLineEdit* MakeFloatField(QWidget* parent, int id) {
    auto* field = Named(new QLineEdit(parent), id);
    field->setValidator(new QDoubleValidator(field));
    return field;
}

QString Curve(double value) {
    return QString::asprintf("%2.2f", value);
}

QString Number(float value) {
    return QString::number(double(value), 'g', 7);
}

bool Refuse(QLineEdit* field, const QString& message) {
    QMessageBox::warning(field->window(), field->window()->windowTitle(), message);
    field->setFocus();
    field->selectAll();
    return false;
}

} // namespace

bool ExchangeFloat(QLineEdit* field, float& value) {
    bool ok = false;
    const float parsed = field->text().trimmed().toFloat(&ok);
    if (!ok)
        return Refuse(field, QStringLiteral("Please enter a number."));
    value = parsed;
    return true;
}

bool ExchangeInt(QLineEdit* field, int low, int high, int& value) {
    bool ok = false;
    const int parsed = field->text().trimmed().toInt(&ok);
    if (!ok || parsed < low || parsed > high)
        return Refuse(field, QStringLiteral("Please enter an integer between %1 and %2.").arg(low).arg(high));
    value = parsed;
    return true;
}

CDebugIDPropPage::CDebugIDPropPage(CCameraPreferences* settings) : CDebugPropPage(settings) {
    setObjectName(QStringLiteral("Identification"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("TODO: Add Camera identification"), this));
    layout->addStretch();
}

CDebugColorPropPage::CDebugColorPropPage(CCameraPreferences* settings) : CDebugPropPage(settings) {
    setObjectName(QStringLiteral("Color"));
    fMethod = MakeList(this, 26003, kMethods, kMethodCount);
    fOutput = MakeList(this, 26005, kOutputs, 3);
    fGammaLow = MakeFloatField(this, 26022);
    fGammaHigh = MakeFloatField(this, 26023);
    fGammaGamma = MakeFloatField(this, 26024);
    fSaturation = MakeFloatField(this, 26029);
    fReuseUGain = Named(new QCheckBox(QStringLiteral("Reuse UGain"), this), 26000);
    auto* curveGroup = Named(new QGroupBox(QStringLiteral("Film Curve Settings"), this), 26028);
    fUseDefault = Named(new QPushButton(QStringLiteral("Use Default"), curveGroup), 26026);
    fUseLinear = Named(new QPushButton(QStringLiteral("Use Linear"), curveGroup), 26027);
    fOutputColorGroup = Named(new QGroupBox(QStringLiteral("Output Color"), this), 26025);
    auto* outputLayout = new QHBoxLayout(fOutputColorGroup);
    outputLayout->addWidget(Named(new QRadioButton(QStringLiteral("Adobe RGB"), fOutputColorGroup), 26020));
    outputLayout->addWidget(Named(new QRadioButton(QStringLiteral("sRGB"), fOutputColorGroup), 26021));
    fOutputColorGroup->hide();

    auto* curveLayout = new QFormLayout(curveGroup);
    curveLayout->addRow(QStringLiteral("Gamma Low"), fGammaLow);
    curveLayout->addRow(QStringLiteral("Gamma High"), fGammaHigh);
    curveLayout->addRow(QStringLiteral("Gammagamma (contrast)"), fGammaGamma);
    auto* presets = new QHBoxLayout;
    presets->addWidget(fUseDefault);
    presets->addWidget(fUseLinear);
    curveLayout->addRow(presets);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Color Transformation Method"), fMethod);
    layout->addRow(QStringLiteral("Output Colors"), fOutput);
    layout->addRow(curveGroup);
    layout->addRow(QStringLiteral("Saturation"), fSaturation);
    layout->addRow(fReuseUGain);
    layout->addRow(fOutputColorGroup);
    for (QLineEdit* field : {fGammaLow, fGammaHigh, fGammaGamma, fSaturation})
        field->setEnabled(false);

    if (fSettings) {
        fMethodIndex = fSettings->fColorMethod;
        fOutputIndex = fSettings->fOutputColors;
        fGammaLow->setText(Number(fSettings->fGammaLow));
        fGammaHigh->setText(Number(fSettings->fGammaHigh));
        fGammaGamma->setText(Number(fSettings->fGammaGamma));
        fSaturation->setText(Number(fSettings->fSaturation));
        fReuseUGain->setChecked(fSettings->fReuseUGain != 0);
    }
    fMethod->setCurrentIndex(fMethodIndex >= 0 && fMethodIndex < kMethodCount ? fMethodIndex : -1);
    fOutput->setCurrentIndex(fOutputIndex >= 0 && fOutputIndex < 3 ? fOutputIndex : -1);
    ApplyEnableRules();

    connect(fMethod, &QComboBox::currentIndexChanged, this, [this](int index) { OnMethodChange(index); });
    connect(fUseDefault, &QPushButton::clicked, this, [this] { OnUseDefault(); });
    connect(fUseLinear, &QPushButton::clicked, this, [this] { OnUseLinear(); });
}

void CDebugColorPropPage::ShowCurve(double low, double high, double gamma) {
    fGammaLow->setText(Curve(low));
    fGammaHigh->setText(Curve(high));
    fGammaGamma->setText(Curve(gamma));
}

void CDebugColorPropPage::OnMethodChange(int index) {
    if (index < 0 || index >= kMethodCount)
        return;
    if (fSettings)
        fSettings->fColorMethod = index;
    if (fMethodIndex == kOldCalvexMethod && index != kOldCalvexMethod)
        ShowCurve(0.76, 4.1, 48);
    else if (fMethodIndex != kOldCalvexMethod && index == kOldCalvexMethod)
        ShowCurve(2.02, 13.1, 1);
    fMethodIndex = index;
    ApplyEnableRules();
}

void CDebugColorPropPage::OnUseDefault() {
    if (fMethod->currentIndex() == kOldCalvexMethod)
        ShowCurve(2.02, 13.1, 1);
    else
        ShowCurve(0.76, 4.1, 48);
}

void CDebugColorPropPage::OnUseLinear() {
    if (fMethod->currentIndex() == kOldCalvexMethod)
        ShowCurve(2.2, 2.2, 1);
    else
        ShowCurve(2.2, 1, 0);
}

void CDebugColorPropPage::ApplyEnableRules() {
    const int method = fMethod->currentIndex();
    if (method < 0 || method >= kMethodCount)
        return;
    const EnableRule& rule = kEnableRules[method];
    fGammaLow->setEnabled(rule.gamma);
    fGammaHigh->setEnabled(rule.gamma);
    fGammaGamma->setEnabled(rule.gammaGamma);
    fSaturation->setEnabled(rule.saturation);
    fUseDefault->setEnabled(rule.presets);
    fUseLinear->setEnabled(rule.presets);
    fOutputColorGroup->setEnabled(rule.outputGroup);
    fReuseUGain->setEnabled(rule.reuseGain);
}

bool CDebugColorPropPage::Store() {
    if (!fSettings)
        return true;
    if (fMethod->currentIndex() >= 0)
        fSettings->fColorMethod = fMethod->currentIndex();
    if (fOutput->currentIndex() >= 0)
        fSettings->fOutputColors = fOutput->currentIndex();
    for (auto [field, value] : {std::pair{fGammaLow, &fSettings->fGammaLow}, std::pair{fGammaHigh, &fSettings->fGammaHigh},
                                std::pair{fGammaGamma, &fSettings->fGammaGamma},
                                std::pair{fSaturation, &fSettings->fSaturation}}) {
        if (!ExchangeFloat(field, *value))
            return false;
    }
    fSettings->fReuseUGain = fReuseUGain->isChecked() ? 1 : 0;
    return true;
}

CDebugCalibPropPage::CDebugCalibPropPage(CCameraPreferences* settings) : CDebugPropPage(settings) {
    setObjectName(QStringLiteral("Calibration"));
    fUseBlackShot = Named(new QCheckBox(QStringLiteral("Use black shot (F11 to update)"), this), 26005);
    fSaveBlackShot =
        Named(new QCheckBox(QStringLiteral("Save black shot. The filename will be BLK + image filename"), this), 26006);
    fSubtractBlack = Named(new QCheckBox(QStringLiteral("Subtract black"), this), 26009);
    fSaveRawImage = Named(new QCheckBox(QStringLiteral("Save Raw image data"), this), 26011);
    fIntegratedExposure = Named(
        new QCheckBox(QStringLiteral("Use integrated exposure time for black shot scaling"), this), 26013);
    fDetectLevel = Named(new QLineEdit(this), 26017);
    fDetectLevel->setValidator(new QIntValidator(0, 1000, fDetectLevel));
    fBadColumnMethod = MakeList(this, 26032, kBadColumnMethods, 6);
    fMarkBadColumns = Named(new QCheckBox(QStringLiteral("Mark bad columns"), this), 26030);
    fMultiShotColumns =
        Named(new QCheckBox(QStringLiteral("Special multi-/micro- shot column correction"), this), 26033);
    fMultiShotPixels = Named(new QCheckBox(QStringLiteral("Special multi-/micro- shot pixel correction"), this), 26034);

    auto* layout = new QFormLayout(this);
    for (QCheckBox* box : {fUseBlackShot, fSaveBlackShot, fSubtractBlack, fSaveRawImage, fIntegratedExposure})
        layout->addRow(box);
    layout->addRow(QStringLiteral("Column detect level (x Variance/256)"), fDetectLevel);
    layout->addRow(fBadColumnMethod);
    for (QCheckBox* box : {fMarkBadColumns, fMultiShotColumns, fMultiShotPixels})
        layout->addRow(box);

    if (!fSettings)
        return;
    fUseBlackShot->setChecked(fSettings->fUseBlackShot != 0);
    fSaveBlackShot->setChecked(fSettings->fSaveBlackShot != 0);
    fSubtractBlack->setChecked(fSettings->fSubtractBlack != 0);
    fSaveRawImage->setChecked(fSettings->fSaveRawImage != 0);
    fIntegratedExposure->setChecked(fSettings->fIntegratedExposureScaling != 0);
    fDetectLevel->setText(QString::number(fSettings->fColumnDetectLevel));
    fBadColumnMethod->setCurrentIndex(fSettings->fBadColumnMethod >= 0 && fSettings->fBadColumnMethod < 6
                                          ? fSettings->fBadColumnMethod
                                          : -1);
    fMarkBadColumns->setChecked(fSettings->fMarkBadColumns != 0);
    fMultiShotColumns->setChecked(fSettings->fMultiShotColumnCorrection != 0);
    fMultiShotPixels->setChecked(fSettings->fMultiShotPixelCorrection != 0);
}

bool CDebugCalibPropPage::Store() {
    if (!fSettings)
        return true;
    const auto flag = [](QCheckBox* box) { return std::uint8_t(box->isChecked() ? 1 : 0); };
    fSettings->fUseBlackShot = flag(fUseBlackShot);
    fSettings->fSaveBlackShot = flag(fSaveBlackShot);
    fSettings->fSubtractBlack = flag(fSubtractBlack);
    fSettings->fSaveRawImage = flag(fSaveRawImage);
    fSettings->fIntegratedExposureScaling = flag(fIntegratedExposure);
    int level = 0;
    if (!ExchangeInt(fDetectLevel, 0, 1000, level))
        return false;
    fSettings->fColumnDetectLevel = std::int16_t(level);
    if (fBadColumnMethod->currentIndex() >= 0)
        fSettings->fBadColumnMethod = fBadColumnMethod->currentIndex();
    fSettings->fMarkBadColumns = flag(fMarkBadColumns);
    fSettings->fMultiShotColumnCorrection = flag(fMultiShotColumns);
    fSettings->fMultiShotPixelCorrection = flag(fMultiShotPixels);
    return true;
}
