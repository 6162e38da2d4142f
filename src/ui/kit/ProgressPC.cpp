#include "ui/kit/ProgressPC.h"

#include <cmath>
#include <new>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/Clock.h"
#include "platform/StringConversions.h"
#include "settings/MessageFactory.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"

namespace {

constexpr std::int16_t kScannerProgressSection = 21;

// A catalogue text of section ScannerProgress; empty without a catalogue.
QString CatalogueText(int number) {
    CMessageFactory* factory = GetMessageFactory();
    if (!factory)
        return QString();
    return QString::fromStdU16String(factory->GetMessageW(kScannerProgressSection, number));
}

QString CatalogueTextOr(int number, const char* english, unsigned id) {
    const QString text = CatalogueText(number);
    return text.isEmpty() ? ResourceQString(english, id) : text;
}

// The progress windows whose run lets the event loop run at this moment, innermost last (user
// interface thread only). A command handled in that loop runs on top of their runs' stacks.
std::vector<CProgressPC*>& PumpingWindows() {
    static std::vector<CProgressPC*> windows;
    return windows;
}

QWidget* DefaultParent(QWidget* parent) {
    if (!parent && !IsAppQuitting())
        return GetAppMainWindow();
    return parent;
}

} // namespace

QString FormatStepText(const QString& format, const QString& word, int number, int count) {
    QString result;
    int argument = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            result += c;
            continue;
        }
        if (format[i + 1] == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        // Skip flags, width, precision and length up to the conversion letter.
        qsizetype j = i + 1;
        while (j < format.size() && !format[j].isLetter())
            ++j;
        while (j < format.size() && QStringLiteral("hlLqjzt").contains(format[j]))
            ++j;
        if (j >= format.size()) {
            result += format.mid(i);
            break;
        }
        switch (argument++) {
        case 0:
            result += word;
            break;
        case 1:
            result += QString::number(number);
            break;
        case 2:
            result += QString::number(count);
            break;
        default:
            break;
        }
        i = j;
    }
    return result;
}

CProgressPC::CProgressPC(int templateId, ProgressCallback callback, QWidget* parent, bool create)
    : CDlgInfo(templateId, DefaultParent(parent), create), m_clock(GetSystemMillisecondClock()), m_callback(callback) {
    setWindowFlag(Qt::Window, true);
    m_lastPump = m_clock->Now();
}

CProgressPC::CProgressPC(int templateId, ProgressCallback callback, QWidget* parent, bool create,
                         TemplateControls controls)
    : CDlgInfo(templateId, DefaultParent(parent), create, controls), m_clock(GetSystemMillisecondClock()),
      m_callback(callback) {
    setWindowFlag(Qt::Window, true);
    m_lastPump = m_clock->Now();
}

void CProgressPC::SetClock(CMillisecondClock* clock) {
    m_clock = clock != nullptr ? clock : GetSystemMillisecondClock();
    m_lastPump = m_clock->Now();
}

void CProgressPC::LetEventsRun(bool always) {
    if (!CanAct())
        return;
    const std::uint32_t now = m_clock->Now();
    if (!always && (!IsActive() || now - m_lastPump < kReportPumpInterval))
        return;
    m_lastPump = now;
    // The entry goes by position: a command in the loop may delete this window.
    struct CPumping {
        explicit CPumping(CProgressPC* window) { PumpingWindows().push_back(window); }
        ~CPumping() { PumpingWindows().pop_back(); }
    } pumping(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CProgressPC::CancelRunsForExit() {
    std::vector<CProgressPC*>& windows = PumpingWindows();
    for (CProgressPC* window : windows)
        window->SetCancelled(true);
    return !windows.empty();
}

CProgressPC::~CProgressPC() = default;

QString CProgressPC::PercentText(std::uint32_t position, std::uint32_t maximum) {
    if (position == 0)
        return QString();
    double percent = 100.0;
    if (maximum != 0)
        percent = std::min(100.0, std::ceil(static_cast<double>(position) * 100.0 / maximum + 0.5));
    return QString::asprintf("%u%%", static_cast<unsigned>(percent));
}

void CProgressPC::SetPosition(std::uint32_t position) {
    SetProgressPos(static_cast<int>(std::min<std::uint32_t>(position, 0x7FFFFFFF)));
    if (m_callback)
        m_callback(static_cast<std::int32_t>(position), static_cast<std::int32_t>(m_minimum),
                   static_cast<std::int32_t>(m_maximum));
    if (static_cast<std::int64_t>(position) != m_lastPosition) {
        const QString text = PercentText(position, m_maximum);
        if (text != m_lastPercentText) {
            if (Exists() && GetPercentLabel())
                GetPercentLabel()->setText(text);
            m_lastPercentText = text;
        }
        m_lastPosition = position;
    }
    LetEventsRun(false);
}

int CProgressPC::Begin(std::uint32_t steps, const char* kind, std::int32_t unused1, std::int32_t unused2) {
    CloseSplashWindow();
    CProgress::Begin(steps, kind, unused1, unused2);

    QString suffix;
    if (CDebugSettings* settings = GetDebugSettings()) {
        if (settings->m_LoopFlags & (kLoopPreviewBit | kLoopFinalScanBit))
            suffix = ResourceQString(" (loop)", kLoopSuffix);
    }
    QString title;
    const std::string text = kind ? kind : "R";
    if (text == "R")
        title = CatalogueTextOr(1, "Scanning", kRunTitleR);
    else if (text == "P")
        title = CatalogueTextOr(6, "Previewing", kRunTitleP);
    else if (text == "W")
        title = CatalogueTextOr(7, "Working", kRunTitleW);
    else if (text == "C")
        title = CatalogueTextOr(8, "Calibrating", kRunTitleC);
    else
        title = QString::fromStdU16String(Utf8StringToWide(text));
    title += suffix;

    // Through the text operations, which a derived window may answer itself.
    SetInfoText(title.toUtf8().constData());
    SetText(QString());
    SetPosition(0);
    SetProgressRange(static_cast<int>(std::min<std::uint32_t>(steps, 0x7FFFFFFF)));
    Open();
    return 0;
}

void CProgressPC::End() {
    CProgress::End();
    Close();
}

bool CProgressPC::IsCancelled() {
    LetEventsRun(true);
    if (IsAppQuitting())
        SetCancelled(true);
    return CDlgInfo::IsCancelled();
}

void CProgressPC::SetText(const char* text) {
    CProgress::SetText(text);
    CDlgInfo::SetText(QString::fromStdU16String(Utf8CharsToWide(text)));
    LetEventsRun(false);
}

void CProgressPC::SetInfoText(const char* text) {
    SetSecondText(QString::fromStdU16String(Utf8CharsToWide(text)));
    LetEventsRun(false);
}

void CProgressPC::ShowStateText(bool flag, std::int32_t number, std::int16_t count) {
    const QString word = flag ? ResourceQString("Frame", kStepWordSet) : ResourceQString("Step", kStepWordClear);
    QString result;
    const QString catalogue = CatalogueText(5);
    if (!catalogue.isEmpty()) {
        result = ReplaceHashPlaceholder(catalogue, word);
        result = ReplaceHashPlaceholder(result, IntToCString(number));
        result = ReplaceHashPlaceholder(result, IntToCString(count));
    } else {
        result = FormatStepText(ResourceQString("%s %d of %d", kStepFormat), word, number, count);
    }
    SetSecondText(result);
    LetEventsRun(false);
}

void CProgressPC::ShowMessage(int index) {
    if (index == 0)
        AppMessageBoxById(kMessage0, MB_OK);
    else if (index == 1)
        AppMessageBoxById(kMessage1, MB_OK);
}

bool CProgressPC::Confirm(const char*) {
    return AppMessageBox(u"TBI: CProgressPC::Confirm", MB_OKCANCEL) == IDOK;
}

void CProgressPC::EnableCancel(bool enable) {
    CProgress::EnableCancel(enable);
    if (GetCancelButton())
        GetCancelButton()->setVisible(enable);
    if (!enable && Exists())
        setWindowTitle(ResourceQString("Vantrel message", kCaption));
}

CProgress* MakeStandardProgressWindow() {
    return new (std::nothrow) CProgressPC(-1, &ForwardProgressToBatchWindow, nullptr, true);
}
