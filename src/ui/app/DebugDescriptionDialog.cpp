// The debug description window: its controls, the trace category box, the log file and
// editor commands, its layout and its position in UserLinks.ini.
#include "ui/app/DebugDescriptionDialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/DiagnosticTexts.h"
#include "core/IniFile.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "core/UIMessage.h"
#include "platform/ProcessSpawn.h"
#include "platform/TempFolder.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/WindowGlobals.h"

namespace {

constexpr const char* kPositionSection = "DebugDescriptionSection";
constexpr const char* kPositionKeyX = "DebugDescriptionKeyXPos";
constexpr const char* kPositionKeyY = "DebugDescriptionKeyYPos";
constexpr int kTraceBits = 32;
constexpr int kFirstBitPosition = 2;

// The descriptions of the reserved trace categories, bits 0 to 19.
constexpr const char* kBitDescriptions[] = {
    " (Reserved for SCSI/FW commands)",
    " (Reserved for secondary threads)",
    " (Reserved for CApp)",
    " (Reserved for CMainFrame)",
    " (Reserved for CPreview)",
    " (Reserved for CPreviewWindow)",
    " (Reserved for CIconViewer)",
    " (Reserved for CIconWindow)",
    " (Reserved for CMonitorWindow)",
    " (Reserved for CMessageFactory)",
    " (Reserved for device status)",
    " (Reserved for ICM colormanager)",
    " (Reserved for message queues (command and status))",
    " (Reserved for ThreadManager)",
    " (Reserved for TDetailWindow/TDetailView)",
    " (Reserved for THistogramWindow/THistogramView)",
    " (Reserved for DLL load analyse)",
    " (Reserved for local server)",
    " (Reserved for lens data)",
    " (Reserved for Q system firmware upgrade)",
};

template <class Widget>
Widget* MakeItem(QWidget* parent, int id, Widget* widget) {
    SetDlgItemId(widget, id);
    (void)parent;
    return widget;
}

// Places `widget` left of `previous` with the gap, and its top `drop` pixels below.
void PlaceLeftOf(QWidget* widget, const QWidget* previous, int width, int gap, int drop) {
    widget->move(previous->x() - width - gap, previous->y() + drop);
}

} // namespace

CDebugDescriptionDialog::CDebugDescriptionDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Debug description"));
    setWindowFlag(Qt::Tool, false);
    resize(620, 420);
    m_edit = MakeItem(this, kLogEdit, new QPlainTextEdit(this));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_logEvent = MakeItem(this, kLogEventBox, new QCheckBox(QStringLiteral("Log events"), this));
    m_logFile = MakeItem(this, kLogFileBox, new QCheckBox(QStringLiteral("Log file"), this));
    m_writeLog = MakeItem(this, kWriteLogButton, new QPushButton(QStringLiteral("Write to log"), this));
    m_openInEditor = MakeItem(this, kOpenInEditorButton, new QPushButton(QStringLiteral("Open in editor"), this));
    m_clear = MakeItem(this, kClearButton, new QPushButton(QStringLiteral("Clear"), this));
    m_levelBox = MakeItem(this, kLevelBox, new CThemeComboBox(kComboSeparatorMarker, this));
    m_levelLabel = MakeItem(this, kLevelLabel, new QLabel(QStringLiteral("Levels:"), this));
    for (QWidget* control : {static_cast<QWidget*>(m_logEvent), static_cast<QWidget*>(m_logFile),
                             static_cast<QWidget*>(m_writeLog), static_cast<QWidget*>(m_openInEditor),
                             static_cast<QWidget*>(m_clear), static_cast<QWidget*>(m_levelLabel)})
        control->adjustSize();
    m_levelBox->resize(220, m_levelBox->sizeHint().height());
    // The bottom row holds its controls side by side (LayoutControls): the window is never
    // narrower than that row, so that no control lies over another.
    constexpr int kRowMargin = 12;
    const int boxWidth = std::max(m_logFile->width(), m_logEvent->width());
    const int rowWidth = kRowMargin + m_logEvent->width() + 2 + boxWidth + kRowMargin + m_levelLabel->width() + 2 +
                         m_levelBox->width() + kRowMargin + m_clear->width() + kRowMargin + m_openInEditor->width() +
                         kRowMargin + m_writeLog->width() + kRowMargin;
    setMinimumWidth(rowWidth);
    resize(std::max(width(), rowWidth), height());

    // The event-logging box, 3 of the initialisation.
    const CDebugSettings* settings = GetDebugSettings();
    m_logEvent->setChecked(settings && settings->m_LogEvent);

    // The level box: clear all, set all, then the 32 bits.
    m_levelBox->RebuildMenu(kFirstLevelString);
    if (m_levelBox->count() == 0) {
        m_levelBox->addItem(QStringLiteral("Clear all categories"));
        m_levelBox->addItem(QStringLiteral("Set all categories"));
    }
    for (int bit = 0; bit < kTraceBits; ++bit) {
        QString text = QStringLiteral("Bitno %1").arg(bit);
        if (bit < static_cast<int>(std::size(kBitDescriptions)))
            text += QString::fromLatin1(kBitDescriptions[bit]);
        if (m_levelBox->AddItem(text) < 0)
            break;
    }
    m_levelBox->RebuildMenu();
    RefreshTraceLevelMarks();
    UpdateLocalServerTraceSink();
    m_levelBox->SetCurSel(0);
    m_lastLevel = 0;

    LayoutControls();
    RestoreDebugDescriptionPosition();
    m_logFile->setChecked(GetTraceCopyToFile());

    connect(m_logEvent, &QCheckBox::clicked, this, [](bool on) { SetLogEvent(on); });
    connect(m_logFile, &QCheckBox::clicked, this, [](bool on) { SetTraceCopyToFile(on); });
    connect(m_writeLog, &QPushButton::clicked, this, [this] { WriteTextToLogFile(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { ClearText(); });
    connect(m_openInEditor, &QPushButton::clicked, this, [this] { OpenInEditor(); });
    connect(m_levelBox, &QComboBox::activated, this, [this](int position) { OnLevelSelected(position); });
}

CDebugDescriptionDialog::~CDebugDescriptionDialog() {
    for (const std::string& path : m_editorFiles)
        std::remove(path.c_str());
}

void CDebugDescriptionDialog::AppendDebugText(const std::u16string& line) {
    if (!IsDeviceLoggingEnabled() || IsAppQuitting() || !isVisible() || !m_edit)
        return;
    if (m_edit->document()->characterCount() - 1 >= m_textLimit) {
        m_edit->clear();
        m_strText.clear();
    }
    std::u16string text = line;
    // The line end is the block break below: the text without it, or as it came.
    if (WithTraceLineEnd(text) == text)
        text.resize(text.size() - kTraceLineEnd.size());
    // The edit keeps its lines as blocks: one block per appended line.
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdU16String(text) + QLatin1Char('\n'));
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
    m_edit->repaint();
}

void CDebugDescriptionDialog::RefreshTraceLevelMarks() {
    const std::uint32_t mask = GetTraceMask();
    for (int position = kFirstBitPosition; position < m_levelBox->count(); ++position) {
        const int bit = position - kFirstBitPosition;
        const bool set = mask == kTraceAll || (bit < kTraceBits && (mask >> bit) & 1u);
        m_levelBox->CheckMenuItem(position, set ? 0x408u : 0x400u);
    }
}

void CDebugDescriptionDialog::RefreshLogEventBox() {
    const CDebugSettings* settings = GetDebugSettings();
    m_logEvent->setChecked(settings && settings->m_LogEvent);
}

void CDebugDescriptionDialog::OnLevelSelected(int position) {
    if (position < 0) {
        m_levelBox->SetCurSel(m_lastLevel);
    } else {
        m_lastLevel = position;
        if (position == 0)
            SetTraceMask(0);
        else if (position == 1)
            SetTraceMask(kTraceAll);
        else if (position - kFirstBitPosition < kTraceBits)
            SetTraceMask(GetTraceMask() ^ (1u << (position - kFirstBitPosition)));
    }
    RefreshTraceLevelMarks();
    UpdateLocalServerTraceSink();
}

void CDebugDescriptionDialog::WriteTextToLogFile() {
    m_strText = m_edit->toPlainText().toStdU16String();
    if (!m_strText.empty()) {
        const std::u16string text = m_strText + u"\n";
        if (text.size() <= kLogLineLimit) {
            const CDebugSettings* settings = GetDebugSettings();
            if (settings && settings->m_LogEvent)
                WriteLogFile("%s", WideToUtf8String(text).c_str());
        } else {
            try {
                const std::string path = GetLogFilePath();
                WriteTimestampedTextFile(path.c_str(), text.c_str(), static_cast<int>(text.size()));
            } catch (...) {
            }
        }
    }
    ClearText();
}

void CDebugDescriptionDialog::ClearText() {
    m_edit->clear();
    m_strText.clear();
}

std::string CDebugDescriptionDialog::OpenInEditor() {
    m_strText = m_edit->toPlainText().toStdU16String();
    const std::string folder = GetProcessTempFolder();
    if (folder.empty())
        return {};
    std::string path = folder + "/qvlogXXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return {};
    ::close(fd);
    std::string hardware;
    std::string memory;
    GetHardwareReport(hardware, false);
    GetMemoryReport(memory, false);
    std::u16string report = Utf8StringToWide(hardware) + u"\n" + Utf8StringToWide(memory) + u"\n" +
                            u"Device information:\n" + (m_deviceText ? m_deviceText() : std::u16string()) +
                            u"\n\nLogTrace:\n" + m_strText + u"\n\n";
    WriteTimestampedTextFile(path.c_str(), report.c_str(), static_cast<int>(report.size()));
    // The file stays while the editor may still read it: it goes when the window does.
    m_editorFiles.push_back(path);
    if (m_startEditor)
        m_startEditor(path);
    else
        StartXdgOpen(path);
    return path;
}

void CDebugDescriptionDialog::SaveDebugDescriptionPosition() {
    const std::string path = BuildUserLinksIniPathIfReady();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return;
    const QPoint topLeft = frameGeometry().topLeft();
    ini.SetInt(kPositionSection, kPositionKeyX, topLeft.x());
    ini.SetInt(kPositionSection, kPositionKeyY, topLeft.y());
}

void CDebugDescriptionDialog::RestoreDebugDescriptionPosition() {
    const std::string path = BuildUserLinksIniPathIfReady();
    int x = 0;
    int y = 0;
    if (!path.empty()) {
        CIniLock lock;
        OzkIniFile ini(path.c_str(), false);
        if (ini.Load(nullptr)) {
            x = ini.GetInt(kPositionSection, kPositionKeyX, 0);
            y = ini.GetInt(kPositionSection, kPositionKeyY, 0);
        }
    }
    int width = 0;
    int height = 0;
    GetDesktopSize(width, height);
    if (x < width && y < height)
        move(x, y);
}

void CDebugDescriptionDialog::LayoutControls() {
    const int w = width();
    const int h = height();
    constexpr int kMargin = 12;
    m_logEvent->move(kMargin, h - kMargin - m_logEvent->height() - 1);
    const int boxWidth = std::max(m_logFile->width(), m_logEvent->width());
    m_logFile->setGeometry(m_logEvent->x() + m_logEvent->width() + 2, m_logEvent->y(), boxWidth, m_logEvent->height());
    m_writeLog->move(w - kMargin - m_writeLog->width(), h - kMargin - m_writeLog->height());
    PlaceLeftOf(m_openInEditor, m_writeLog, m_openInEditor->width(), kMargin, 0);
    PlaceLeftOf(m_clear, m_openInEditor, m_clear->width(), kMargin, 0);
    const int levelWidth = std::min(m_levelBox->width(), m_clear->width());
    m_levelBox->move(m_clear->x() - kMargin - levelWidth - (m_levelBox->width() - levelWidth), m_clear->y() + 1);
    const int labelWidth = std::min(m_levelLabel->width(), m_levelBox->width());
    m_levelLabel->move(m_levelBox->x() - 2 - labelWidth, m_levelBox->y() + 5);
    m_edit->setGeometry(kMargin, 36, w - 2 * kMargin, std::max(0, h - 36 - 24 - m_levelLabel->height()));
}

void CDebugDescriptionDialog::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
    if (CDebugSettings* settings = GetDebugSettings())
        settings->m_ShowLogMessageDialog = false;
}

void CDebugDescriptionDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutControls();
}
