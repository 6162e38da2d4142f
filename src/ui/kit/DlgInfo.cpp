#include "ui/kit/DlgInfo.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/ResourceText.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

CDlgInfo::CDlgInfo(int templateId, QWidget* parent, bool create, TemplateControls)
    : QDialog(parent), m_templateId(templateId == -1 ? kDefaultTemplate : templateId),
      m_pTheme(std::make_unique<CThemeHelperST>()) {
    setModal(false);
    // The standard window's caption is the product name; without one the window system would
    // show the executable's name.
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Vantrel", 41525)));
    if (create)
        Create();
}

CDlgInfo::CDlgInfo(int templateId, QWidget* parent, bool create)
    : CDlgInfo(templateId, parent, false, TemplateControls{}) {
    auto* firstLine = new QLineEdit(this);
    auto* secondLine = new QLineEdit(this);
    auto* percent = new QLabel(this);
    auto* bar = new QProgressBar(this);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    for (QLineEdit* line : {firstLine, secondLine}) {
        line->setReadOnly(true);
        line->setFrame(false);
    }
    bar->setTextVisible(false);
    bar->setRange(0, 1000);
    percent->setMinimumWidth(40);
    SetDlgItemId(firstLine, kFirstTextId);
    SetDlgItemId(secondLine, kSecondTextId);
    SetDlgItemId(percent, kPercentId);
    SetDlgItemId(bar, kProgressBarId);
    SetDlgItemId(cancelButton, kCancelId);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(secondLine);
    layout->addWidget(firstLine);
    auto* barRow = new QHBoxLayout;
    barRow->addWidget(bar, 1);
    barRow->addWidget(percent);
    layout->addLayout(barRow);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(cancelButton);
    layout->addLayout(buttonRow);
    resize(360, 140);

    BindControls();
    if (create)
        Create();
}

void CDlgInfo::BindControls() {
    m_firstText = GetDlgItem(this, kFirstTextId);
    m_secondText = GetDlgItem(this, kSecondTextId);
    m_percent = qobject_cast<QLabel*>(GetDlgItem(this, kPercentId));
    m_bar = qobject_cast<QProgressBar*>(GetDlgItem(this, kProgressBarId));
    QPushButton* cancel = qobject_cast<QPushButton*>(GetDlgItem(this, kCancelId));
    // The Cancel button is drawn by the button kit with the window's theme helper.
    if (cancel && !dynamic_cast<CXPStyleButtonST*>(cancel)) {
        auto* themed = new CXPStyleButtonST(this);
        SetupThemedButton(*themed, kCancelId, this, CXPStyleButtonST::ePushButton, true, m_pTheme.get());
        cancel = themed;
    }
    if (cancel != m_cancelButton && cancel)
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_cancelButton = cancel;
}

QLineEdit* CDlgInfo::GetFirstLine() const {
    return qobject_cast<QLineEdit*>(m_firstText);
}

QLineEdit* CDlgInfo::GetSecondLine() const {
    return qobject_cast<QLineEdit*>(m_secondText);
}

CDlgInfo::~CDlgInfo() {
    ReleaseAppWindows();
}

void CDlgInfo::Create() {
    m_exists = true;
    if (m_bar)
        m_bar->show();
    if (m_percent)
        m_percent->clear();
    const QPixmap icon = LoadResourceIcon(kSmallIcon);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
}

void EnableMainWindows(bool enable) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    if (enable)
        PopDisableAppWindows();
    else
        PushDisableAppWindows();
}

bool CDlgInfo::IsUIThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool CDlgInfo::CanAct() const {
    return m_exists && IsUIThread();
}

void CDlgInfo::ReleaseAppWindows() {
    if (m_appWindowsDisabled) {
        m_appWindowsDisabled = false;
        EnableMainWindows(true);
    }
}

void CDlgInfo::Open() {
    if (!CanAct())
        return;
    if (!m_appWindowsDisabled && !IsAppQuitting()) {
        EnableMainWindows(false);
        m_appWindowsDisabled = true;
    }
    m_cancelled = false;
    setEnabled(true);
    if (m_bar)
        m_bar->show();
    if (m_cancelButton)
        m_cancelButton->show();
    showNormal();
    repaint();
}

void CDlgInfo::ShowProgressBar() {
    if (CanAct() && m_bar)
        m_bar->show();
}

bool CDlgInfo::IsCancelled() {
    if (IsAppQuitting())
        m_cancelled = true;
    return m_cancelled;
}

void CDlgInfo::Close() {
    if (!CanAct())
        return;
    if (!IsAppQuitting()) {
        ReleaseAppWindows();
        setEnabled(false);
    }
    hide();
}

void CDlgInfo::SetProgressRange(int maximum) {
    if (CanAct() && m_bar) {
        m_bar->setRange(0, maximum);
        m_shownPosition = m_bar->value();
    }
}

void CDlgInfo::SetProgressPos(int position) {
    if (!CanAct() || !m_bar)
        return;
    m_bar->setValue(position);
    // The bar repaints itself only once its fill has grown by a chunk of the style (several
    // pixels: over a second in a long scan); it is asked to as soon as a pixel more is due.
    const qint64 span = static_cast<qint64>(m_bar->maximum()) - m_bar->minimum();
    const qint64 moved = static_cast<qint64>(m_bar->value()) - m_shownPosition;
    if (span > 0 && (moved < 0 ? -moved : moved) * m_bar->width() >= span) {
        m_shownPosition = m_bar->value();
        m_bar->update();
    }
}

void CDlgInfo::SetText(const QString& text) {
    if (CanAct() && m_firstText && GetWindowTextOf(m_firstText) != text)
        SetWindowTextOf(m_firstText, text);
}

void CDlgInfo::SetSecondText(const QString& text) {
    if (CanAct() && m_secondText && GetWindowTextOf(m_secondText) != text)
        SetWindowTextOf(m_secondText, text);
}

void CDlgInfo::OnCancel() {
    m_cancelled = true;
    if (!IsUIThread()) {
        // The window and the debug settings belong to the user-interface thread: the
        // cancel is carried out there (and dropped when the window is gone by then).
        QMetaObject::invokeMethod(this, [this] { OnCancel(); }, Qt::QueuedConnection);
        return;
    }
    // A repeating test scan stops.
    if (CDebugSettings* settings = GetDebugSettings())
        settings->m_LoopFlags = 0;
    if (!IsAppQuitting()) {
        ReleaseAppWindows();
        setEnabled(false);
    }
    done(QDialog::Rejected);
}

void CDlgInfo::reject() {
    OnCancel();
}
