#include "ui/frame/PrefsScanWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>

#include "core/KeyStateSource.h"
#include "core/ResourceText.h"
#include "settings/Preferences.h"
#include "ui/frame/PrefsDevices.h"
#include "ui/frame/PrefsPageToolTip.h"

CPrefsScanWindow::CPrefsScanWindow(QWidget* parent) : QWidget(parent) {
    m_richToolTip.Create(this);
    auto* layout = new QGridLayout(this);
    m_pageFlag = new CXPStyleButtonST(this);
    m_pageFlag->setText(QString::fromStdU16String(LoadResourceText("Show the scanner page", 0)));
    m_pageFlag->SetButtonStyle(CXPStyleButtonST::eCheckBox);
    m_pageFlag->SetThemeHelper(&m_theme);
    m_pageFlag->setObjectName(QString::number(kPageFlagBox));
    layout->addWidget(m_pageFlag, 0, 0, 1, 8);
    // A slider under its caption, which names it for a screen reader too.
    const auto captioned = [&](const char* caption, int id, int row) {
        auto* label = new QLabel(QString::fromStdU16String(LoadResourceText(caption, 0)), this);
        layout->addWidget(label, row, 0, 1, 8);
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::number(id));
        label->setBuddy(slider);
        layout->addWidget(slider, row + 1, 0, 1, 8);
        return slider;
    };
    m_lightOff = captioned("Switch the lamp off after", kLightOffSlider, 1);
    for (int i = 0; i < 8; ++i) {
        m_stopLabels[i] = new QLabel(StopLabelText(0, i, false), this);
        m_stopLabels[i]->setObjectName(QString::number(kFirstStopLabel + i));
        layout->addWidget(m_stopLabels[i], 3, i);
    }
    m_powerOff = captioned("Switch the scanner off after", kPowerOffSlider, 4);
    // The power-off slider always stands on row 0; its stop labels never change.
    for (int i = 0; i < 8; ++i)
        layout->addWidget(new QLabel(StopLabelText(0, i, false), this), 6, i);
    m_autoFrame = new CXPStyleButtonST(this);
    m_autoFrame->setText(QStringLiteral("Automatic framing"));
    m_autoFrame->SetButtonStyle(CXPStyleButtonST::eCheckBox);
    m_autoFrame->SetThemeHelper(&m_theme);
    m_autoFrame->setObjectName(QString::number(kAutoFrameBox));
    layout->addWidget(m_autoFrame, 7, 0, 1, 8);
    m_connection = new QLabel(this);
    m_connection->setObjectName(QString::number(kConnectionText));
    layout->addWidget(m_connection, 8, 0, 1, 8);
    for (QSlider* slider : {m_lightOff, m_powerOff})
        slider->setRange(0, 7);
    // A move by the user (mouse or keys) makes the slider's stop the value.
    connect(m_lightOff, &QSlider::actionTriggered, this, [this] { m_lightOffMoved = true; });
    connect(m_powerOff, &QSlider::actionTriggered, this, [this] { m_powerOffMoved = true; });
    connect(m_lightOff, &QSlider::sliderReleased, this, [this] {
        m_nLightOff = kStopValues[m_lightOffRow][m_lightOff->value()];
    });
    connect(m_powerOff, &QSlider::sliderReleased, this, [this] {
        m_nPowerOff = kStopValues[m_powerOffRow][m_powerOff->value()];
    });
}

void CPrefsScanWindow::LoadFromPreferences() {
    if (!m_pPreferences)
        return;
    m_bPageFlag = m_pPreferences->GetScannerPageFlag();
    m_nLightOff = m_pPreferences->GetLightOff();
    m_nPowerOff = m_pPreferences->GetPowerOff();
    m_bAutoFrame = m_pPreferences->GetAutoFrame();
}

bool CPrefsScanWindow::ApplyToPreferences() {
    if (!m_pPreferences)
        return false;
    if (m_bInitialised)
        DoDataExchange(true);
    const bool changed = m_bPageFlag != m_pPreferences->GetScannerPageFlag() ||
                         m_nLightOff != m_pPreferences->GetLightOff() || m_nPowerOff != m_pPreferences->GetPowerOff() ||
                         m_bAutoFrame != m_pPreferences->GetAutoFrame();
    m_pPreferences->SetScannerPageFlag(m_bPageFlag);
    m_pPreferences->SetLightOff(static_cast<std::uint16_t>(m_nLightOff));
    m_pPreferences->SetPowerOff(static_cast<std::uint16_t>(m_nPowerOff));
    m_pPreferences->SetAutoFrame(m_bAutoFrame);
    return changed;
}

void CPrefsScanWindow::DoDataExchange(bool save) {
    if (save) {
        m_bPageFlag = m_pageFlag->isChecked();
        m_bAutoFrame = m_autoFrame->isChecked();
        ReadSliders();
        return;
    }
    m_pageFlag->setChecked(m_bPageFlag);
    m_autoFrame->setChecked(m_bAutoFrame);
    InitControls();
    m_bInitialised = true;
}

void CPrefsScanWindow::SetSliderValue(QSlider* slider, int row, int value) {
    int stop = 0;
    while (stop < slider->maximum() && kStopValues[row][stop] != value)
        ++stop;
    slider->setValue(stop);
}

void CPrefsScanWindow::InitControls() {
    if (m_pPreferences) {
        m_nLightOff = m_pPreferences->GetLightOff();
        m_nPowerOff = m_pPreferences->GetPowerOff();
    }
    m_lightOffRow = 0;
    m_powerOffRow = 0;
    const bool device = m_pDevices && m_pDevices->HasCurrentDevice();
    const bool timingPage = device && m_pDevices->HasTimingPage();
    m_lightOff->setEnabled(device);
    if (timingPage) {
        std::uint16_t lightOff = 0, powerOff = 0;
        m_pDevices->ReadIdleTimers(lightOff, powerOff);
        m_nLightOff = lightOff;
        m_nPowerOff = powerOff;
        m_lightOffRow = 1;
        RelabelLightOffStops();
    }
    SetSliderValue(m_lightOff, m_lightOffRow, m_nLightOff);
    SetSliderValue(m_powerOff, m_powerOffRow, m_nPowerOff);
    m_lightOffMoved = m_powerOffMoved = false;
    m_autoFrame->setVisible(timingPage);
    const bool alt = IsKeyHeld(eHeldKeyAlt);
    m_connection->setVisible(alt);
    m_connection->clear();
    if (alt && device)
        m_connection->setText(QString::fromStdString(m_pDevices->GetConnectionText()));
}

QString CPrefsScanWindow::StopLabelText(int row, int stop, bool withUnit) {
    QString text = QString::number(kStopValues[row][stop]);
    if (text == QLatin1String("0"))
        text = QString::fromStdU16String(LoadResourceText("Off", 41549));
    if (withUnit && stop == 0)
        text += QLatin1Char(' ') + QString::fromStdU16String(LoadResourceText("min", 41550));
    return text;
}

void CPrefsScanWindow::RelabelLightOffStops() {
    for (int i = 0; i < 8; ++i)
        m_stopLabels[i]->setText(StopLabelText(1, i, true));
}

void CPrefsScanWindow::ReadSliders() {
    // An unmoved slider keeps the value it was loaded with (it may lie between stops).
    if (m_lightOffMoved)
        m_nLightOff = kStopValues[m_lightOffRow][m_lightOff->value()];
    if (m_powerOffMoved)
        m_nPowerOff = kStopValues[m_powerOffRow][m_powerOff->value()];
}

bool CPrefsScanWindow::event(QEvent* event) {
    return AnswerEmptyRichToolTip(event) || QWidget::event(event);
}
