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

CDlgInfo::CDlgInfo(int templateId, QWidget* parent, bool create)
    : QDialog(parent), m_templateId(templateId == -1 ? kDefaultTemplate : templateId) {
    setModal(false);
    // The standard window's caption is the product name; without one the window system would
    // show the executable's name.
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Vantrel", 41525)));
    m_firstLine = new QLineEdit(this);
    m_secondLine = new QLineEdit(this);
    m_percent = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    for (QLineEdit* line : {m_firstLine, m_secondLine}) {
        line->setReadOnly(true);
        line->setFrame(false);
    }
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 1000);
    m_percent->setMinimumWidth(40);
    SetDlgItemId(m_firstLine, kFirstTextId);
    SetDlgItemId(m_secondLine, kSecondTextId);
    SetDlgItemId(m_percent, kPercentId);
    SetDlgItemId(m_bar, kProgressBarId);
    SetDlgItemId(m_cancelButton, kCancelId);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_secondLine);
    layout->addWidget(m_firstLine);
    auto* barRow = new QHBoxLayout;
    barRow->addWidget(m_bar, 1);
    barRow->addWidget(m_percent);
    layout->addLayout(barRow);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cancelButton);
    layout->addLayout(buttonRow);
    resize(360, 140);

    QObject::connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
    if (create)
        Create();
}

CDlgInfo::~CDlgInfo() {
    ReleaseAppWindows();
}

void CDlgInfo::Create() {
    m_exists = true;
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
    m_bar->show();
    m_cancelButton->show();
    showNormal();
    repaint();
}

void CDlgInfo::ShowProgressBar() {
    if (CanAct())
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
    if (CanAct()) {
        m_bar->setRange(0, maximum);
        m_shownPosition = m_bar->value();
    }
}

void CDlgInfo::SetProgressPos(int position) {
    if (!CanAct())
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
    if (CanAct() && m_firstLine->text() != text)
        m_firstLine->setText(text);
}

void CDlgInfo::SetSecondText(const QString& text) {
    if (CanAct() && m_secondLine->text() != text)
        m_secondLine->setText(text);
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
