#include "ui/frame/AboutDlg.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QBitmap>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/FileWalker.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "platform/ProcessSpawn.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"

// The fading picture window: frameless, masked where the picture is magenta, fading in; it
// paints through its about window.
class CFadingSplash : public QWidget {
public:
    CFadingSplash(CAboutDlg* owner, const QPixmap& bitmap)
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_owner(owner),
          m_bitmap(bitmap) {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_QuitOnClose, false); // as the about window: never keeps the program up
        setFixedSize(bitmap.size());
        setMask(bitmap.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
        m_fade = new QPropertyAnimation(this, "windowOpacity", this);
        m_fade->setDuration(CAboutDlg::kFadeTimeMs);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
    }
    void ShowFading() {
        setWindowOpacity(0.0);
        show();
        m_fade->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_owner)
            m_owner->PaintContent(painter, this, m_bitmap, true);
    }
    // The picture lies over the about window: a click or a key on it ends the window as one
    // on the window itself does.
    void mousePressEvent(QMouseEvent* event) override { Forward(event); }
    void keyPressEvent(QKeyEvent* event) override { Forward(event); }

private:
    void Forward(QEvent* event) {
        if (m_owner)
            QCoreApplication::sendEvent(m_owner, event);
    }

    QPointer<CAboutDlg> m_owner;
    QPixmap m_bitmap;
    QPropertyAnimation* m_fade = nullptr;
};

namespace {

// While the start-up picture shows, a window the person has to see does not open under it: a
// modal window, or once start-up is over any dialog or tool window, ends the picture. (It stays
// on top of everything for its display time, which a busy start-up can stretch.)
class CSplashGiveWay : public QObject {
public:
    explicit CSplashGiveWay(CAboutDlg* splash) : QObject(splash), m_splash(splash) {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || window == GetAppMainWindow() || !ComesOverThePicture(window))
            return false;
        // Ended after the show is handled: the picture's own windows go away with it.
        QTimer::singleShot(0, m_splash, [splash = m_splash] {
            if (splash)
                splash->CloseNow();
        });
        return false;
    }

private:
    static bool ComesOverThePicture(const QWidget* window) {
        switch (window->windowType()) {
        case Qt::Window:
        case Qt::Dialog:
        case Qt::Sheet:
        case Qt::Tool:
            break;
        default:
            return false; // the picture itself, menus, tips
        }
        if (window->isModal())
            return true;
        const IAppLink* app = GetAppLink();
        return app == nullptr || app->IsStartUpComplete();
    }

    QPointer<CAboutDlg> m_splash;
};

} // namespace

namespace {

constexpr int kTextLineTop = 30;
constexpr int kTextLineBottom = 14;
constexpr int kTextLineInset = 7;
constexpr int kTextLineShift = 12;
constexpr int kFadingTextLineShift = 14;
constexpr int kMinimumTextWidth = 160;
constexpr int kBaseTextRaise = 14;

QPointer<CAboutDlg> gCurrentAbout;
int (*gReadMeOpener)(const std::string& path) = nullptr;

QFont AboutFont() {
    return QFont(QStringLiteral("Arial"), 8);
}

// Credit lists; each ends with an empty text.
const std::vector<QString> kCredits[3] = {
    {QStringLiteral("Windows software by:"), QStringLiteral("Arne Veldhuis"), QStringLiteral("Britt Solberg"),
     QStringLiteral("Carel Dumont"), QStringLiteral("Dagny Ruud"), QStringLiteral("Eelco Brandt"),
     QStringLiteral("Frida Holm"), QStringLiteral("Gijs Maartens"), QStringLiteral("Hanne Lykke"), QString()},
    {QStringLiteral("Firmware by:"), QStringLiteral("Ivo Kessler"), QStringLiteral("Jorunn Aas"),
     QStringLiteral("Kees Vromans"), QStringLiteral("Liv Strand"), QString()},
    {QStringLiteral("Photo by:"), QStringLiteral("Maren Tveit"), QString()},
};

} // namespace

QRect AboutTextLineRect(QSize client, int textWidth, bool fading) {
    const int shift = fading ? kFadingTextLineShift : kTextLineShift;
    const int top = client.height() - kTextLineTop + shift;
    const int bottom = client.height() - kTextLineBottom + shift;
    const int width = std::max(textWidth + kTextLineInset, kMinimumTextWidth);
    return QRect(kTextLineInset, top, width, bottom - top);
}

const std::vector<QString>& GetAboutCredits(int list) {
    return kCredits[std::clamp(list, 0, 2)];
}

bool IsFadingSplashSystem() {
    std::string name;
    int id = 0;
    GetWindowsVersion(name, id);
    return id == 2 || id == 3 || id == 9 || id == 10 || id == 11;
}

CAboutDlg::CAboutDlg(int displayTime, bool aboutMode, const QString& version, const QString& serialNumbers)
    : CSplashWnd(displayTime),
      m_bUseFadingSplash(IsFadingSplashSystem()),
      m_strVersion(version),
      m_strSerialNumbers(aboutMode ? serialNumbers : QString()),
      m_bAboutMode(aboutMode) {
    setObjectName(aboutMode ? QStringLiteral("CAboutDlg") : QStringLiteral("CAboutDlgSplash"));
    // The window is a picture with drawn text: a screen reader reads the product's name and
    // the version line.
    setAccessibleName(QString::fromStdU16String(LoadResourceText("Vantrel", 41525)));
    setAccessibleDescription(m_strVersion);
    gCurrentAbout = this;
    SetCloseSplashWindowHook(&CloseAboutBox);
    SetHideSplashWindowHook(&HideAboutWindow);
}

CAboutDlg::~CAboutDlg() {
    Release();
}

CAboutDlg* CAboutDlg::GetCurrent() {
    return gCurrentAbout.data();
}

QWidget* CAboutDlg::GetFadingSplash() const {
    return m_pFading.data();
}

bool CAboutDlg::Create() {
    if (!CSplashWnd::Create())
        return false;
    if (m_bAboutMode)
        SetDisplayTimerRepeating(true);
    else if (!findChild<CSplashGiveWay*>())
        new CSplashGiveWay(this);
    if (m_bUseFadingSplash && !m_pFading) {
        m_pFading = new CFadingSplash(this, m_bitmap);
        m_pFading->setAccessibleName(accessibleName());
        m_pFading->setAccessibleDescription(accessibleDescription());
    }
    m_nCreditState = 0;
    m_nCreditIndex = 0;
    // The about box's read-me button (1112), in the top right corner of the picture shown
    // (the fading splash's when there is one).
    QWidget* shown = m_pFading ? static_cast<QWidget*>(m_pFading.data()) : this;
    if (m_bAboutMode && !shown->findChild<QPushButton*>(QStringLiteral("ReadMe"))) {
        auto* readMe = new QPushButton(QStringLiteral("Read Me"), shown);
        readMe->setObjectName(QStringLiteral("ReadMe"));
        SetDlgItemId(readMe, kAboutReadMeCommand);
        readMe->setFont(AboutFont());
        readMe->adjustSize();
        readMe->move(shown->width() - readMe->width() - kTextLineInset, kTextLineInset);
        connect(readMe, &QPushButton::clicked, this, [this] { OnReadMe(); });
        readMe->show();
    }
    if (!m_bUseFadingSplash && !m_strSerialNumbers.isEmpty())
        SetStartupText(m_strSerialNumbers);
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
        if (m_pFading)
            m_pFading->move(area.center() - m_pFading->rect().center());
    }
    if (m_pFading)
        m_pFading->ShowFading();
    else
        show();
    update();
    if (m_pFading && !m_strSerialNumbers.isEmpty())
        SetStartupText(m_strSerialNumbers);
    return true;
}

void CAboutDlg::SetStartupText(const QString& text) {
    m_strPreviousText = m_strText;
    m_bAnimateText = true;
    m_strText = text;
    setAccessibleDescription(text.isEmpty() ? m_strVersion : m_strVersion + QStringLiteral(" ") + text);
    // The about box erases the previous text first; the splash shows the new one at once.
    m_strErasing = m_bAboutMode ? m_strPreviousText : QString();
    m_bEraseFromEnd = true;
    if (m_bAboutMode && !m_strErasing.isEmpty()) {
        if (!m_pEraseTimer) {
            m_pEraseTimer = new QTimer(this);
            m_pEraseTimer->setInterval(kAboutEraseStepMs);
            connect(m_pEraseTimer, &QTimer::timeout, this, [this] { OnEraseStep(); });
        }
        m_pEraseTimer->start();
    } else {
        m_bAnimateText = false;
    }
    QWidget* target = m_pFading ? static_cast<QWidget*>(m_pFading.data()) : this;
    target->setAccessibleDescription(accessibleDescription());
    // Drawn at once, also while start-up keeps the event loop busy.
    if (target->isVisible())
        target->repaint();
    else
        target->update();
}

void CAboutDlg::OnEraseStep() {
    if (!m_strErasing.isEmpty()) {
        if (m_bEraseFromEnd)
            m_strErasing.chop(1);
        else
            m_strErasing.remove(0, 1);
        m_bEraseFromEnd = !m_bEraseFromEnd;
    }
    if (m_strErasing.isEmpty()) {
        m_bAnimateText = false;
        if (m_pEraseTimer)
            m_pEraseTimer->stop();
    }
    QWidget* target = m_pFading ? static_cast<QWidget*>(m_pFading.data()) : this;
    target->update();
}

void CAboutDlg::OnReadMe() {
    const std::string file = FindReadMeFile(GetAppFolderSpec().GetPath());
    if (file.empty())
        return;
    const int result = gReadMeOpener ? gReadMeOpener(file) : StartXdgOpen(file);
    if (result != 0)
        TraceLog(eTraceApp, "CAboutDlg::OnReadMe: opening %s failed (%d)\n", file.c_str(), result);
}

void CAboutDlg::OnDisplayTimer() {
    if (IsClosed())
        return;
    if (!m_bAboutMode) {
        Release();
        CSplashWnd::OnDisplayTimer();
        return;
    }
    // One credit step per tick.
    static constexpr int kShown[3] = {9, 5, 3};
    if (m_nCreditState == 0) {
        m_nCreditIndex = 0;
        m_nCreditState = 1;
        return;
    }
    const int list = m_nCreditState - 1;
    SetStartupText(GetAboutCredits(list)[static_cast<std::size_t>(m_nCreditIndex)]);
    if (++m_nCreditIndex < kShown[list])
        return;
    m_nCreditIndex = 0;
    if (++m_nCreditState > 3)
        EndSelf();
}

void CAboutDlg::CloseNow() {
    if (!IsClosed())
        EndSelf();
}

void CAboutDlg::EndSelf() {
    Release();
    CSplashWnd::EndSelf();
}

void CAboutDlg::Release() {
    if (m_pFading) {
        m_pFading->hide();
        m_pFading->deleteLater();
        m_pFading = nullptr;
    }
    if (gCurrentAbout == this)
        gCurrentAbout = nullptr;
}

void CAboutDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintContent(painter, this, m_bitmap, false);
}

void CAboutDlg::PaintContent(QPainter& painter, QWidget* target, const QPixmap& bitmap, bool fading) {
    const QRect client = target->rect();
    painter.fillRect(client, Qt::white);
    painter.drawPixmap(0, 0, bitmap, 0, 0, client.width(), client.height() - kTextLineTop);
    painter.setFont(AboutFont());
    painter.setPen(Qt::black);
    const QFontMetrics metrics(painter.font());
    const int shift = fading ? kFadingTextLineShift : kTextLineShift;
    const QRect versionRect(0, client.height() - kTextLineTop + shift, client.width() - kTextLineInset,
                            kTextLineTop - kTextLineBottom);
    painter.drawText(versionRect, Qt::AlignRight | Qt::AlignVCenter, m_strVersion);
    QRect line = AboutTextLineRect(client.size(), metrics.horizontalAdvance(m_strText), fading);
    if (m_rcText.isNull())
        m_rcText = line;
    // While the about box erases the previous text, what is left of it is drawn in the
    // line (cleared as wide as the previous text).
    const bool erasing = IsErasing();
    if (erasing)
        line.setWidth(std::max(line.width(), metrics.horizontalAdvance(m_strPreviousText) + kTextLineInset));
    painter.fillRect(line, Qt::white);
    if (!m_text.isEmpty()) {
        QRect red = line.translated(0, -kBaseTextRaise);
        red.setWidth(std::max(red.width(), metrics.horizontalAdvance(m_text)));
        painter.setPen(Qt::red);
        painter.drawText(red, Qt::AlignLeft | Qt::AlignVCenter, m_text);
        painter.setPen(Qt::black);
    }
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, erasing ? m_strErasing : m_strText);
}

std::string FindReadMeFile(const std::string& folder) {
    if (folder.empty())
        return {};
    CFileFetcher fetcher(folder, {"txt"}, 0);
    fetcher.Fetch();
    std::vector<std::string> files = fetcher.GetFiles();
    if (files.empty())
        return {};
    std::sort(files.begin(), files.end());
    return files.front();
}

void SetReadMeOpener(int (*opener)(const std::string& path)) {
    gReadMeOpener = opener;
}

void SetStartupTextOfAboutWindow(const QString& text) {
    if (CAboutDlg* about = CAboutDlg::GetCurrent())
        about->SetStartupText(text);
}

void ShowStartupStep(const QString& text) {
    TraceLog(eTraceApp, "%s", text.toUtf8().constData());
    if (WasCtrlDownAtStart())
        SetStartupTextOfAboutWindow(text);
}

bool CloseAboutBox() {
    CAboutDlg* about = CAboutDlg::GetCurrent();
    if (about == nullptr || !about->IsAboutMode())
        return false;
    about->CloseNow();
    return true;
}

bool HideAboutWindow() {
    CAboutDlg* about = CAboutDlg::GetCurrent();
    if (about == nullptr)
        return false;
    if (QWidget* fading = about->GetFadingSplash())
        fading->hide();
    about->hide();
    return true;
}
