#include "ui/frame/PrefsCamWindow.h"

#include <algorithm>

#include <QFormLayout>
#include <QLineEdit>

#include "devices/BackModelName.h"
#include "settings/Preferences.h"
#include "ui/frame/CameraModelComboBox.h"
#include "ui/frame/PrefsDevices.h"
#include "ui/frame/PrefsPageToolTip.h"

const int CPrefsCamWindow::kBodyCodes[] = {255, 0,   110, 113, 0,   112, 121, 101, 124, 130, 0,   131, 0,
                                           125, 126, 0,   120, 119, 100, 139, 140, 141, 128, 0,   118, 117,
                                           108, 123, 116, 115, 0,   102, 0,   122, 0,   132, 0,   134, -1};

int CPrefsCamWindow::BodyCount() {
    int count = 0;
    while (kBodyCodes[count] != -1)
        ++count;
    return count;
}

CPrefsCamWindow::CPrefsCamWindow(QWidget* parent) : QWidget(parent) {
    m_richToolTip.Create(this);
    auto* layout = new QFormLayout(this);
    m_bodyList = new CCameraModelComboBox(this);
    m_flashDelay = new QLineEdit(this);
    m_cameraDelay = new QLineEdit(this);
    const auto themed = [this](const QString& text, int style) {
        auto* button = new CXPStyleButtonST(this);
        button->setText(text);
        button->SetButtonStyle(style);
        button->SetThemeHelper(&m_theme);
        return button;
    };
    m_lens = themed(QStringLiteral("Lens correction"), CXPStyleButtonST::eCheckBox);
    m_adapterOnly = themed(QStringLiteral("Only bodies of the attached adapter"), CXPStyleButtonST::eCheckBox);
    m_unused = themed(QStringLiteral("Show all"), CXPStyleButtonST::eCheckBox);
    m_reset = themed(QStringLiteral("Reset"), CXPStyleButtonST::ePushButton);
    const std::pair<QWidget*, int> items[] = {{m_bodyList, kBodyList},   {m_flashDelay, kFlashDelayEdit},
                                              {m_cameraDelay, kCameraDelayEdit}, {m_lens, kLensBox},
                                              {m_adapterOnly, kAdapterBox}, {m_unused, kUnusedBox},
                                              {m_reset, kResetButton}};
    for (const auto& [widget, id] : items)
        widget->setObjectName(QString::number(id));
    layout->addRow(QStringLiteral("Camera body"), m_bodyList);
    layout->addRow(QString(), m_adapterOnly);
    layout->addRow(QStringLiteral("Flash delay"), m_flashDelay);
    layout->addRow(QStringLiteral("Camera delay"), m_cameraDelay);
    layout->addRow(QString(), m_reset);
    layout->addRow(QString(), m_lens);
    layout->addRow(QString(), m_unused);
    connect(m_bodyList, qOverload<int>(&QComboBox::activated), this, [this](int entry) { OnBodySelected(entry); });
    connect(m_cameraDelay, &QLineEdit::textEdited, this,
            [this] { m_reset->setEnabled(IsDelayDifferentFromDefault()); });
    connect(m_adapterOnly, &QAbstractButton::clicked, this, [this] { RefreshBodyList(); });
    connect(m_reset, &QAbstractButton::clicked, this, [this] { OnReset(); });
}

bool CPrefsCamWindow::HasCamera() const { return m_pDevices && m_pDevices->HasCurrentDevice() && m_pDevices->HasCamera(); }

int CPrefsCamWindow::SelectedCode() const {
    return m_nBodyIndex >= 0 && m_nBodyIndex < BodyCount() ? kBodyCodes[m_nBodyIndex] : 0;
}

int CPrefsCamWindow::GetAttachedBody(int* bodyKind) {
    int family = 0, kind = 0, body = 0;
    const bool reported = HasCamera() && m_pDevices->CanUpdateCameraSystem(family, kind, body);
    if (bodyKind)
        *bodyKind = reported ? kind : 0;
    if (reported)
        return body;
    return m_pPreferences ? m_pPreferences->GetCameraType() : 99;
}

void CPrefsCamWindow::LoadFromPreferences() {
    if (!m_pPreferences)
        return;
    m_bLensCorrectionChanged = false;
    const int attached = GetAttachedBody();
    m_nBodyIndex = 0;
    for (int i = 0; kBodyCodes[i] != -1; ++i)
        if (kBodyCodes[i] == attached) {
            m_nBodyIndex = i;
            break;
        }
    m_bLensCorrection = m_pPreferences->GetUseLensCorrection();
    if (HasCamera() && !m_pDevices->IsBodySelectable(false, attached))
        m_nBodyIndex = 0;
    m_strFlashDelay = QString::number(m_pPreferences->GetFlashDelay());
    if (HasCamera()) {
        const int stored = m_pPreferences->GetBodySetting(m_pPreferences->GetCameraType());
        m_strCameraDelay = QString::number(stored != -1 ? stored : m_pDevices->GetDefaultCameraDelay(attached));
    }
}

void CPrefsCamWindow::InitDialog() {
    // A body outside the list: the body the back itself reports becomes the camera type.
    if (HasCamera() && m_pPreferences) {
        const int attached = GetAttachedBody();
        bool listed = false;
        for (int i = 0; kBodyCodes[i] != -1 && !listed; ++i)
            listed = kBodyCodes[i] == attached;
        const int reported = m_pDevices->GetCameraBodyCode();
        if (!listed && reported != 99 && reported != attached)
            m_pPreferences->SetCameraType(reported);
    }
    m_bodyList->ResetContent();
    for (int i = 0; kBodyCodes[i] != -1; ++i) {
        const int code = kBodyCodes[i];
        const std::string name = code == 0 ? std::string() : GetCameraBodyName(code == 128 ? 143 : code);
        const QString text = QString::fromStdString(name);
        const bool separator = text.isEmpty() || text.compare(QLatin1String("Unknown"), Qt::CaseInsensitive) == 0;
        m_bodyList->AddItem(separator ? m_bodyList->GetSeparator() : text);
    }
    m_flashDelay->setText(m_strFlashDelay);
    m_cameraDelay->setText(m_strCameraDelay);
    m_lens->setChecked(m_bLensCorrection);
    m_bodyList->SetCurSel(m_nBodyIndex);
    m_adapterOnly->setChecked(true);
    if (HasCamera()) {
        const int adapter = m_pDevices->GetCameraAdapter();
        if (adapter == 10 || adapter == 11)
            m_adapterOnly->setEnabled(false);
    }
    m_reset->setEnabled(IsDelayDifferentFromDefault());
    RefreshBodyList();
    m_bInitialised = true;
}

void CPrefsCamWindow::RefreshBodyList() {
    if (!HasCamera())
        return;
    int kind = 0;
    int body = GetAttachedBody(&kind);
    if (body == 135 || body == 143)
        body = 128;
    int entry = -1;
    for (int i = 0; kBodyCodes[i] != -1; ++i)
        if (kBodyCodes[i] == body) {
            entry = i;
            break;
        }
    if (m_bodyList->count() > 0)
        m_bodyList->EnableItem(0);
    // A simulated back that is not a body of kind 1 is asked without its link, so that every
    // body its family could take is offered.
    const bool detached = kind != 1 && m_pDevices->DetachSimulatedCameraLink();
    const bool restrict = m_adapterOnly->isChecked();
    for (int i = 0; i < m_bodyList->count(); ++i)
        if (!m_bodyList->IsSeparatorAt(i))
            m_bodyList->SetItemEnabled(i, m_pDevices->IsBodySelectable(restrict, kBodyCodes[i]));
    if (m_bodyList->IsSelectableItem(entry)) {
        m_bodyList->SetCurSel(entry);
    } else if (m_bodyList->IsSelectableItem(0)) {
        m_bodyList->SetCurSel(0);
    } else {
        // The list moves from its last valid selection onto an entry that can be chosen.
        m_bodyList->setCurrentIndex(m_bodyList->GetLastValidSel());
        m_bodyList->ValidateSelection();
        m_bodyList->SetCurSel(std::max(m_bodyList->currentIndex(), 0));
    }
    m_nBodyIndex = m_bodyList->currentIndex();
    if (detached)
        m_pDevices->ReattachCameraLink();
}

void CPrefsCamWindow::OnBodySelected(int entry) {
    // The list's own validation takes a pick of a separator or a disabled body back to a
    // body that can be chosen; such a pick changes nothing more.
    m_bodyList->setCurrentIndex(entry);
    if (!m_bodyList->ValidateSelection() || m_bodyList->currentIndex() != entry)
        return;
    const int code = kBodyCodes[entry];
    const int stored = m_pPreferences ? m_pPreferences->GetBodySetting(code) : -1;
    int shown = stored;
    if (stored == -1 && HasCamera())
        shown = m_pDevices->GetDefaultCameraDelay(code);
    m_cameraDelay->setText(QString::number(shown));
    m_nBodyIndex = entry;
    m_bodyList->SetCurSel(entry);
    m_reset->setEnabled(IsDelayDifferentFromDefault());
}

bool CPrefsCamWindow::IsDelayDifferentFromDefault() {
    if (!HasCamera())
        return false;
    if (m_pDevices->GetCameraBackType() >= 7) {
        m_cameraDelay->setEnabled(false);
        return false;
    }
    const int code = kBodyCodes[m_bodyList->currentIndex() >= 0 ? m_bodyList->currentIndex() : 0];
    return m_cameraDelay->text().toInt() != m_pDevices->GetDefaultCameraDelay(code);
}

void CPrefsCamWindow::OnReset() {
    // The stored entry is unset at once: a later Cancel of the sheet keeps the reset.
    if (m_pPreferences)
        m_pPreferences->SetBodySetting(SelectedCode(), -1);
    if (m_pDevices && m_pDevices->HasCurrentDevice())
        m_cameraDelay->setText(QString::number(m_pDevices->GetResetCameraDelay(SelectedCode())));
    m_reset->setEnabled(false);
}

void CPrefsCamWindow::SaveControls() {
    m_strFlashDelay = m_flashDelay->text();
    m_strCameraDelay = m_cameraDelay->text();
    m_bLensCorrection = m_lens->isChecked();
    if (m_bodyList->currentIndex() >= 0)
        m_nBodyIndex = m_bodyList->currentIndex();
}

bool CPrefsCamWindow::ApplyToPreferences() {
    if (!m_pPreferences)
        return false;
    if (m_bInitialised)
        SaveControls();
    const int body = SelectedCode();
    const int flashDelay = m_strFlashDelay.toUtf8().toInt();
    bool changed = m_pPreferences->GetCameraType() != body || m_pPreferences->GetFlashDelay() != flashDelay;
    m_bLensCorrectionChanged = m_bLensCorrection != m_pPreferences->GetUseLensCorrection();
    changed = changed || m_bLensCorrectionChanged;
    m_pPreferences->SetCameraType(body);
    m_pPreferences->SetFlashDelay(static_cast<std::int16_t>(flashDelay));
    m_pPreferences->SetUseLensCorrection(m_bLensCorrection);
    if (!m_pDevices || !m_pDevices->HasCurrentDevice())
        return changed;
    const int delay = m_strCameraDelay.toInt();
    if (!m_pDevices->HasCamera()) {
        m_pPreferences->SetBodySetting(body, static_cast<std::int16_t>(delay));
        return changed;
    }
    if (m_pDevices->GetCameraBodyCode() != m_pPreferences->GetCameraType())
        changed = true;
    m_pDevices->SetCameraBody(body);
    const int defaultDelay = m_pDevices->GetDefaultCameraDelay(body);
    if (!(body == 255 && delay == defaultDelay) && m_pPreferences->GetBodySetting(body) != delay)
        changed = true;
    m_pPreferences->SetBodySetting(body, static_cast<std::int16_t>(delay == defaultDelay ? -1 : delay));
    return changed;
}

bool CPrefsCamWindow::event(QEvent* event) {
    return AnswerEmptyRichToolTip(event) || QWidget::event(event);
}
