#include "ui/service/LiveVideoDetailWindow.h"

#include <QCloseEvent>
#include <QFrame>
#include <QIcon>
#include <QMetaObject>

#include "ui/frame/AppLink.h"
#include "ui/frame/ToneGenerator.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/WaveOutput.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/service/FocusMeter.h"
#include "ui/service/LiveVideoView.h"
#include "ui/service/LiveVideoWindow.h"

namespace {

constexpr int kLvdMeterHeight = 20;

CLiveVideoDetailWindow* LvdAppWindow() {
    IAppLink* app = GetAppLink();
    return app ? dynamic_cast<CLiveVideoDetailWindow*>(app->GetToolWindow(EToolWindow::eLiveVideoDetail)) : nullptr;
}

} // namespace

CLiveVideoDetailWindow::CLiveVideoDetailWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex)
    : CToolWindow(manager, view, toolIndex) {
    setWindowTitle(QStringLiteral("Live video detail"));
    m_pFrame = new QFrame(this);
    m_pFrame->setFrameShape(QFrame::Box);
    SetDlgItemId(m_pFrame, kFrameId);
    m_pFrame->setGeometry(7, kViewSide + 10, kViewSide, kLvdMeterHeight + 4);
    resize(kViewSide + 14, kViewSide + 40);
}

CLiveVideoDetailWindow::~CLiveVideoDetailWindow() = default;

CToneGenerator* CLiveVideoDetailWindow::Tone() {
    IAppLink* app = GetAppLink();
    return app ? app->GetToneGenerator() : nullptr;
}

CLiveVideoDetailWindow* CLiveVideoDetailWindow::OpenDetail(CCamera* camera, int rotation, CLiveVideoView* mainView) {
    CLiveVideoDetailWindow* window = LvdAppWindow();
    if (window == nullptr)
        return nullptr;
    window->ShowDetail(camera);
    window->m_pView->SetRotation(rotation);
    window->m_pView->SetLinkedView(mainView);
    window->m_pView->CentreMarker();
    if (!window->isVisible()) {
        window->Show(kSwShow);
        window->setEnabled(true);
    }
    window->raise();
    if (mainView != nullptr)
        mainView->SetLinkedView(window->m_pView);
    return window;
}

void CLiveVideoDetailWindow::CloseDetailIfOpen() {
    if (CLiveVideoDetailWindow* window = LvdAppWindow(); window != nullptr && window->isVisible())
        window->close();
}

void CLiveVideoDetailWindow::ShowDetail(CCamera* camera) {
    m_pCamera = camera;
    if (m_pView == nullptr) {
        m_pView = new CLiveVideoView(this);
        m_pView->setAccessibleName(QStringLiteral("Detail picture"));
        SetDlgItemId(m_pView, kViewId);
        m_pView->setGeometry(7, 7, kViewSide, kViewSide);
        m_pFocusMeter = new CFocusMeter(this);
        m_pFocusMeter->setAccessibleName(QStringLiteral("Focus"));
        m_pFocusMeter->setToolTip(QStringLiteral("How sharp the picture is at the marker"));
        SetDlgItemId(m_pFocusMeter, kMeterId);
    }
    LayoutControls();
    m_pView->Attach(camera, 1);
    m_pView->MakeDetail();
    // The main view started live video.
    m_pView->SetLiveStarted(true);
}

void CLiveVideoDetailWindow::LayoutControls() {
    if (!m_bLaidOut) {
        m_btnTone = new CXPStyleButtonST(this);
        SetDlgItemId(m_btnTone, kToneId);
        m_btnTone->setCheckable(true);
        m_btnTone->setFixedSize(kLvdMeterHeight + 4, kLvdMeterHeight + 4);
        const QPixmap off = LoadResourceIcon(kToneOffIcon);
        const QPixmap on = LoadResourceIcon(kToneOnIcon);
        if (!off.isNull()) {
            QIcon icon(off);
            if (!on.isNull())
                icon.addPixmap(on, QIcon::Normal, QIcon::On);
            m_btnTone->setIcon(icon);
        } else
            m_btnTone->setText(QStringLiteral("♪"));
        connect(m_btnTone, &QPushButton::clicked, this, [this] { OnToneButton(); });
        m_btnTone->show();
        m_bLaidOut = true;
    }
    m_pView->setGeometry(7, m_pView->y(), kViewSide, kViewSide);
    m_pFrame->setGeometry(7, m_pFrame->y(), kViewSide, m_pFrame->height());
    CToneGenerator* tone = Tone();
    m_btnTone->setEnabled(tone == nullptr || (s_bHasWaveOutput && HasWaveOutputDevice()));
    if (tone != nullptr)
        m_btnTone->setChecked(!tone->IsStopped());
    const QRect view = m_pView->geometry();
    resize(view.right() + 1 + 2 * view.left(), view.bottom() + 1 + 28 + m_pFrame->height());
    m_pFrame->move(7, view.bottom() + 4);
    const QRect frame = m_pFrame->geometry();
    const int meterLeft = frame.left() + 2;
    const int meterRight = frame.right() + 1 - m_btnTone->width() - 2;
    m_pFocusMeter->setGeometry(meterLeft, frame.top() + 2, meterRight - meterLeft, kLvdMeterHeight);
    m_btnTone->move(meterRight + 2, frame.top());
    m_pFocusMeter->show();
    m_pView->show();
}

bool CLiveVideoDetailWindow::OnIdleUpdate() {
    if (m_pCamera == nullptr)
        return true;
    if (m_pView == nullptr || !m_pView->UpdateFrame() || m_pFocusMeter == nullptr)
        return true;
    const QPoint point = m_pView->ComputeFocusPoint();
    m_pFocusMeter->SetFromFocusLevel(point, m_pCamera);
    UpdateTone();
    return true;
}

void CLiveVideoDetailWindow::UpdateTone() {
    CToneGenerator* tone = Tone();
    if (tone != nullptr && !tone->IsStopped() && m_pFocusMeter != nullptr)
        tone->SetFrequency(tone->FrequencyFor(m_pFocusMeter->GetValue()));
}

void CLiveVideoDetailWindow::CloseDetail() {
    CToneGenerator* tone = Tone();
    if (tone != nullptr && !tone->IsStopped()) {
        tone->SetOwner(this);
        tone->ToneOnOff(false);
    }
    if (m_btnTone != nullptr)
        m_btnTone->setChecked(false);
    hide();
    if (CLiveVideoWindow* live = CLiveVideoWindow::GetAppWindow(); live != nullptr && live->isVisible())
        live->raise();
}

void CLiveVideoDetailWindow::OnToneButton() {
    CToneGenerator* tone = Tone();
    if (tone == nullptr || m_btnTone == nullptr)
        return;
    const bool checked = m_btnTone->isChecked();
    if (checked == !tone->IsStopped())
        return;
    tone->SetOwner(this);
    tone->ToneOnOff(checked);
}

std::intptr_t CLiveVideoDetailWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                                 bool& handled) {
    if (message == kWmCommand) {
        switch (static_cast<int>(wParam & 0xFFFF)) {
        case kToneId:
            handled = true;
            OnToneButton();
            return 0;
        case kCloseCommand:
            // The window closes once this message is done.
            handled = true;
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return 0;
        default:
            break;
        }
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

void CLiveVideoDetailWindow::closeEvent(QCloseEvent* event) {
    CloseDetail();
    CToolWindow::closeEvent(event);
}
