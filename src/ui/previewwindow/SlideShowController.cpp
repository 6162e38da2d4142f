// The slide show's floating controller dialog.
#include "ui/previewwindow/SlideShowController.h"

#include <algorithm>

#include <QCoreApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include "core/AppState.h"
#include "core/ResourceText.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kMinFrequency = 1;
constexpr int kMaxFrequency = 5;
constexpr int kApplicationIcon = 110;

} // namespace

int& CSlideShowController::RememberedFrequency() {
    static int frequency = 2;
    return frequency;
}

QRect& CSlideShowController::RememberedRect() {
    static QRect rect;
    return rect;
}

std::function<void(int)>& CSlideShowController::MainFrameCommandPoster() {
    static std::function<void(int)> poster;
    return poster;
}

CSlideShowController::CSlideShowController(bool forward, CPreviewWindow* window)
    : QDialog(window), m_bForward(forward), m_pWindow(window) {
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setWindowTitle(ResourceQString("Slide Show", 46083));
    auto* layout = new QHBoxLayout(this);
    struct SButton {
        int id;
        const char* english;
        unsigned text;
        bool check;
        int icon;
    };
    const SButton buttons[] = {{kSlideShowStartButton, "Start", 46079, true, 556},
                               {kSlideShowPauseButton, "Pause", 46080, true, 558},
                               {kSlideShowPreviousButton, "Previous image", 44140, false, 478},
                               {kSlideShowNextButton, "Next image", 44141, false, 477},
                               {kSlideShowStopButton, "Stop", 46081, false, 557}};
    if (const QPixmap icon = LoadResourceIcon(kApplicationIcon); !icon.isNull())
        setWindowIcon(QIcon(icon));
    for (const SButton& entry : buttons) {
        auto* button = new QPushButton(ResourceQString(entry.english, entry.text), this);
        button->setCheckable(entry.check);
        button->setToolTip(button->text());
        // A button with its picture shows the picture alone; its words are the tool tip.
        if (const QPixmap icon = LoadResourceIcon(entry.icon); !icon.isNull()) {
            button->setIcon(QIcon(icon));
            button->setText(QString());
        }
        SetDlgItemId(button, entry.id);
        layout->addWidget(button);
    }
    m_pSlider = new QSlider(Qt::Horizontal, this);
    m_pSlider->setRange(kMinFrequency, kMaxFrequency);
    m_pSlider->setToolTip(ResourceQString("Set frequency", 45047));
    SetDlgItemId(m_pSlider, kSlideShowFrequencySlider);
    layout->addWidget(m_pSlider);
    connect(GetButton(kSlideShowNextButton), &QPushButton::clicked, this, [this] { OnNextImage(); });
    connect(GetButton(kSlideShowPreviousButton), &QPushButton::clicked, this, [this] { OnPreviousImage(); });
    connect(GetButton(kSlideShowPauseButton), &QPushButton::clicked, this, [this] { OnPause(); });
    connect(GetButton(kSlideShowStartButton), &QPushButton::clicked, this, [this] { OnStart(); });
    connect(GetButton(kSlideShowStopButton), &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_pSlider, &QSlider::sliderReleased, this, [this] { OnFrequencyReleased(); });
    // The start state: started, not paused.
    GetButton(kSlideShowPauseButton)->setChecked(false);
    GetButton(kSlideShowStartButton)->setChecked(true);
    GetButton(kSlideShowStartButton)->setFocus();
    UpdateData(false);
    QCoreApplication::instance()->installEventFilter(this);
}

CSlideShowController::~CSlideShowController() = default;

QAbstractButton* CSlideShowController::GetButton(int id) const {
    return qobject_cast<QAbstractButton*>(GetDlgItem(this, id));
}

void CSlideShowController::UpdateData(bool save) {
    if (save) {
        m_Frequency = m_pSlider->value();
        return;
    }
    m_Frequency = std::clamp(m_Frequency, kMinFrequency, kMaxFrequency);
    m_pSlider->setValue(m_Frequency);
}

void CSlideShowController::BringToTop() {
    raise();
    activateWindow();
}

bool CSlideShowController::StillDrivesTheShow(const QPointer<CSlideShowController>& self) {
    // Loading a picture runs events: a Stop, Escape or close among them ends the show and
    // hands this controller to its deletion.
    return self && self->m_pWindow->GetSlideShowController() == self.data() && self->m_pWindow->IsSlideShowActive();
}

bool CSlideShowController::StepAndPause(bool next) {
    if (IsAppQuitting()) {
        OnStop();
        return false;
    }
    m_pWindow->KillSlideShowTimer();
    const QPointer<CSlideShowController> self(this);
    if (next)
        m_pWindow->OnNextImage();
    else
        m_pWindow->OnPreviousImage();
    if (!StillDrivesTheShow(self))
        return false;
    GetButton(kSlideShowStartButton)->setChecked(false);
    GetButton(kSlideShowPauseButton)->setChecked(true);
    BringToTop();
    return true;
}

void CSlideShowController::OnNextImage() {
    StepAndPause(true);
}

void CSlideShowController::OnPreviousImage() {
    StepAndPause(false);
}

void CSlideShowController::OnPause() {
    if (IsAppQuitting())
        return OnStop();
    m_pWindow->KillSlideShowTimer();
    BringToTop();
}

void CSlideShowController::OnStart() {
    if (IsAppQuitting())
        return OnStop();
    GetButton(kSlideShowPauseButton)->setChecked(false);
    const QPointer<CSlideShowController> self(this);
    m_pWindow->StartSlideShow();
    if (StillDrivesTheShow(self))
        BringToTop();
}

void CSlideShowController::OnStop() {
    GetButton(kSlideShowStartButton)->setChecked(false);
    GetButton(kSlideShowPauseButton)->setChecked(false);
    RememberedRect() = geometry();
    // The window destroys this controller.
    m_pWindow->StopSlideShow();
}

void CSlideShowController::OnFrequencyReleased() {
    const int position = m_pSlider->value();
    if (position != m_Frequency) {
        m_Frequency = position;
        if (m_pWindow->GetSlideShowTimer() != -1) {
            m_pWindow->KillSlideShowTimer();
            m_pWindow->SetSlideShowTimer(m_Frequency * 1000);
        }
    }
    UpdateData(false);
}

void CSlideShowController::PostStop() {
    QMetaObject::invokeMethod(this, [this] { OnStop(); }, Qt::QueuedConnection);
}

void CSlideShowController::StepAndContinue(bool next) {
    // A show that ended during the step gets no timer again.
    if (!StepAndPause(next))
        return;
    if (m_pWindow->GetSlideShowTimer() == -1 && !IsAppQuitting())
        m_pWindow->SetSlideShowTimer(m_Frequency * 1000);
}

bool CSlideShowController::HandleKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (IsAppQuitting()) {
        PostStop();
        return true;
    }
    if (qtKey == Qt::Key_Q || (qtKey == Qt::Key_F2 && (modifiers & Qt::ControlModifier))) {
        PostStop();
        // The ordinary exit: its own questions decide whether the program ends.
        std::function<void(int)>& poster = MainFrameCommandPoster();
        if (poster) {
            poster(kExitCommand);
        } else if (IAppLink* app = GetAppLink()) {
            if (CMainFrame* frame = app->GetMainFrame())
                QMetaObject::invokeMethod(frame, [frame] { frame->ExecuteCommand(kExitCommand); }, Qt::QueuedConnection);
        }
        return true;
    }
    if (qtKey == Qt::Key_Escape) {
        PostStop();
        return true;
    }
    if (qtKey == Qt::Key_Left || qtKey == Qt::Key_Right) {
        StepAndContinue(qtKey == Qt::Key_Right);
        return true;
    }
    return false;
}

bool CSlideShowController::eventFilter(QObject* receiver, QEvent* event) {
    // The dialog's keys before its buttons and slider see them.
    if (event->type() != QEvent::KeyPress || !receiver->isWidgetType() ||
        static_cast<QWidget*>(receiver)->window() != this)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return HandleKey(key->key(), key->modifiers());
}

void CSlideShowController::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    PostStop();
}
