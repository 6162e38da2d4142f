// The debug console: its command field with history and prompt, its output list, the five
// buttons, the drain of the debug manager's pending lines and the place kept in UserLinks.ini.
#include "ui/service/DebugWindow.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/IniFile.h"
#include "platform/StringConversions.h"
#include "settings/DebugManager.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/WindowGlobals.h"

namespace {

CDebugWindow* gConsole = nullptr;

constexpr const char* kConsoleSection = "DebugCommandoSection";
constexpr const char* kConsoleLeftKey = "DebugCommandoKeyXPos";
constexpr const char* kConsoleTopKey = "DebugCommandoKeyYPos";
constexpr const char* kConsoleRightKey = "DebugCommandoKeyX1Pos";
constexpr const char* kConsoleBottomKey = "DebugCommandoKeyY1Pos";
constexpr const char* kConsoleShowStateKey = "DebugCommandoShowWindowState";
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
constexpr int kShow = 5;
constexpr int kRestore = 9;
constexpr unsigned kFileDialogFlags = 0x881800;
constexpr int kButtonMargin = 6;

// The rows of the output list: the base colour behind the text, one pixel in from the left,
// one line centred vertically; a selected row gets the highlight frame.
class CCommandoRowDelegate : public QStyledItemDelegate {
public:
    CCommandoRowDelegate(CEditCommandoView* view) : QStyledItemDelegate(view), m_view(view) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), m_view->GetItemHeight());
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!index.isValid())
            return;
        painter->save();
        const QColor base = QColor::fromRgb(CEditCommandoView::kBaseColor & 0xFF, (CEditCommandoView::kBaseColor >> 8) & 0xFF,
                                            (CEditCommandoView::kBaseColor >> 16) & 0xFF);
        painter->fillRect(option.rect, base);
        painter->setPen(Qt::black);
        painter->setFont(m_view->font());
        painter->drawText(option.rect.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data().toString());
        if (option.state & QStyle::State_Selected) {
            painter->setPen(option.palette.color(QPalette::Highlight));
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

private:
    CEditCommandoView* m_view;
};

// The file specification of a chosen path: its folder and its name.
CFileSpec SpecOfChosenPath(const QString& chosen) {
    const std::filesystem::path path(chosen.toStdString());
    CFileSpec spec;
    spec.SetPath(path.parent_path().string() + "/");
    spec.SetName(path.filename().string());
    return spec;
}

} // namespace

std::string LowerAsciiLetters(std::string line) {
    for (char& c : line)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return line;
}

// --- the command field ---

CEditCommandoLine::CEditCommandoLine(QWidget* parent) : CAccelAwareNumberEdit(parent) {
    SetCharacterFilter(false);
    SetDigitsOnly(false);
    SetDecimals(0);
    SetDelayedNotification(false);
    setText(kDebugCommandPrompt);
}

bool CEditCommandoLine::IsCtrlDown(const QKeyEvent*) const { return true; }

void CEditCommandoLine::ShowEntry(const std::u16string& entry) {
    const QString shown = kDebugCommandPrompt + QString::fromStdU16String(entry);
    if (text() != shown) {
        m_bChangingText = true;
        setText(shown);
        m_bChangingText = false;
    }
    setCursorPosition(static_cast<int>(text().size()));
}

int CEditCommandoLine::OnCtrlUp() {
    if (m_history.GetCount() == 0)
        return 1;
    const std::u16string entry = m_history.Step(false);
    if (!entry.empty())
        ShowEntry(entry);
    return 1;
}

int CEditCommandoLine::OnCtrlDown() {
    if (m_history.GetCount() == 0)
        return 1;
    const std::u16string entry = m_history.Step(true);
    if (!entry.empty())
        ShowEntry(entry);
    return 1;
}

int CEditCommandoLine::OnCtrlEnter() {
    if (QWidget* console = window())
        QCoreApplication::postEvent(console, new CWindowMessageEvent(kNumberEditChangedMessage,
                                                                     static_cast<std::uintptr_t>(CDebugWindow::kCommandField), 0));
    return 1;
}

void CEditCommandoLine::KeepSelectionAfterPrompt() {
    const int length = static_cast<int>(text().size());
    const int floor = std::min(1, length);
    int start = hasSelectedText() ? selectionStart() : cursorPosition();
    int end = hasSelectedText() ? selectionEnd() : start;
    start = std::max(start, floor);
    end = std::max(end, start);
    if (start == end)
        setCursorPosition(start);
    else
        setSelection(start, end - start);
}

int CEditCommandoLine::CaretToNextWord() {
    CAccelAwareNumberEdit::CaretToNextWord();
    KeepSelectionAfterPrompt();
    return 1;
}

int CEditCommandoLine::CaretToPreviousWord() {
    CAccelAwareNumberEdit::CaretToPreviousWord();
    KeepSelectionAfterPrompt();
    return 1;
}

void CEditCommandoLine::OnChar(QKeyEvent* event) {
    m_bChangingText = true;
    QLineEdit::keyPressEvent(event);
    m_bChangingText = false;
    if (text().isEmpty() || !text().startsWith(kDebugCommandPrompt)) {
        m_bChangingText = true;
        setText(kDebugCommandPrompt + text());
        m_bChangingText = false;
        setCursorPosition(static_cast<int>(text().size()));
    }
}

void CEditCommandoLine::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: OnCtrlEnter(); return;
    case Qt::Key_Up: OnCtrlUp(); return;
    case Qt::Key_Down: OnCtrlDown(); return;
    case Qt::Key_Left: CaretToPreviousWord(); return;
    case Qt::Key_Right: CaretToNextWord(); return;
    default: break;
    }
    if (ctrl && key == Qt::Key_A && !text().isEmpty()) {
        setSelection(1, static_cast<int>(text().size()) - 1);
        return;
    }
    if (ctrl && (key == Qt::Key_Q || key == Qt::Key_W) && HandleCtrlKey(key, 1, event->modifiers(), parentWidget()))
        return;
    if (AllowsAccelerator(event) && TranslateAccelerators(event) != 0)
        return;
    const QString typed = event->text();
    if (key == Qt::Key_Backspace || (!typed.isEmpty() && typed.at(0).isPrint())) {
        OnChar(event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CEditCommandoLine::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    KeepSelectionAfterPrompt();
}

void CEditCommandoLine::focusOutEvent(QFocusEvent* event) { QLineEdit::focusOutEvent(event); }

// --- the output list ---

CEditCommandoView::CEditCommandoView(QWidget* parent) : QListWidget(parent) {
    setUniformItemSizes(true);
    setItemDelegate(new CCommandoRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void CEditCommandoView::SetItemHeight(int height) { m_nItemHeight = std::max(height, 1); }

void CEditCommandoView::AddLine(const std::u16string& text) { addItem(QString::fromStdU16String(text)); }

// --- the console ---

CDebugWindow::CDebugWindow(IPreviewViewLink* view, QWidget* parent) : CToolWindow(kTemplateId, parent) {
    SetLinks(nullptr, view, -1);
    setWindowTitle(QStringLiteral("Debug Console"));
    setMinimumSize(200, 100);
    resize(550, 320);
    SetResizableFrame(true);
    gConsole = this;
}

CDebugWindow::~CDebugWindow() {
    if (m_pOutput)
        m_pOutput->DeleteAll();
    if (!m_bPositionSaved)
        SavePosition();
    if (gConsole == this)
        gConsole = nullptr;
}

CDebugWindow* CDebugWindow::GetConsole() { return gConsole; }

void CDebugWindow::InitControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kButtonMargin, kButtonMargin, kButtonMargin, kButtonMargin);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonMargin);
    const struct {
        int id;
        const char* text;
        void (CDebugWindow::*handler)();
    } kButtons[] = {
        {kClearButton, "Clear", &CDebugWindow::OnClearLog},     {kSaveKeysButton, "Save Keys", &CDebugWindow::OnSaveKeys},
        {kLoadKeysButton, "Load Keys", &CDebugWindow::OnLoadKeys}, {kSaveLogButton, "Save Log", &CDebugWindow::OnSaveLog},
        {kDebugValuesButton, "Values", &CDebugWindow::OnDebugValues},
    };
    for (const auto& b : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), this);
        SetDlgItemId(button, b.id);
        connect(button, &QPushButton::clicked, this, [this, handler = b.handler] { (this->*handler)(); });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    m_pOutput = new CEditCommandoView(this);
    SetDlgItemId(m_pOutput, kOutputList);
    const QFontMetrics metrics(font());
    m_pOutput->setFont(font());
    m_pOutput->SetItemHeight(metrics.boundingRect(QStringLiteral("Hello World")).height());
    layout->addWidget(m_pOutput, 1);

    m_pCommandLine = new CEditCommandoLine(this);
    SetDlgItemId(m_pCommandLine, kCommandField);
    m_pCommandLine->SetHostWindow(this);
    layout->addWidget(m_pCommandLine);

    // The size limits: a wide window may lose 100 pixels, a narrower one keeps 504; the
    // height stays below the screen's less 40.
    const int width = this->width();
    setMinimumSize(width >= 604 ? width - 100 : 504, kMinimumTrackHeight);
    if (QScreen* screen = this->screen()) {
        int height = screen->geometry().height();
        height = std::max(height, screen->virtualGeometry().height());
        setMaximumHeight(height - 40);
    }
    BindControlHandler(kCommandField, [this] { OnExecute(); });
}

bool CDebugWindow::OnInitDialog() {
    const bool result = CToolWindow::OnInitDialog();
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    RestorePosition();
    return result;
}

void CDebugWindow::showEvent(QShowEvent* event) {
    CToolWindow::showEvent(event);
    if (!m_bLaidOut) {
        m_bLaidOut = true;
        if (QLayout* own = layout())
            own->activate();
    }
}

void CDebugWindow::RestorePosition() {
    const std::string path = BuildUserLinksIniPathIfReady();
    int left = 0, top = 0, right = 0, bottom = 0, state = kShow;
    if (!path.empty()) {
        CIniLock lock;
        OzkIniFile ini(path.c_str(), false);
        if (ini.Load(nullptr)) {
            left = ini.GetInt(kConsoleSection, kConsoleLeftKey, 0);
            top = ini.GetInt(kConsoleSection, kConsoleTopKey, 0);
            right = ini.GetInt(kConsoleSection, kConsoleRightKey, 0);
            bottom = ini.GetInt(kConsoleSection, kConsoleBottomKey, 0);
            state = ini.GetInt(kConsoleSection, kConsoleShowStateKey, kShow);
        }
    }
    if (state == kShowMinimized)
        state = kRestore;
    int desktopWidth = 0, desktopHeight = 0;
    GetDesktopSize(desktopWidth, desktopHeight);
    if (left < desktopWidth && top < desktopHeight) {
        move(std::max(50, left), std::max(50, top));
        resize(std::max(std::abs(right - left), this->width()), std::max(std::abs(bottom - top), this->height()));
    }
    if (state == kShowMaximized) {
        showMaximized();
    } else if (state == kRestore) {
        showNormal();
        if (QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    } else {
        show();
    }
}

void CDebugWindow::SavePosition() {
    m_bPositionSaved = true;
    const std::string path = BuildUserLinksIniPathIfReady();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return;
    const QRect frame = geometry();
    ini.SetInt(kConsoleSection, kConsoleLeftKey, frame.left());
    ini.SetInt(kConsoleSection, kConsoleTopKey, frame.top());
    ini.SetInt(kConsoleSection, kConsoleRightKey, frame.left() + frame.width());
    ini.SetInt(kConsoleSection, kConsoleBottomKey, frame.top() + frame.height());
    const int state = isMinimized() ? kShowMinimized : isMaximized() ? kShowMaximized : kShowNormal;
    ini.SetInt(kConsoleSection, kConsoleShowStateKey, state);
}

void CDebugWindow::Drain() {
    CDebugManager* manager = GetDebugManager();
    if (!manager || !m_pOutput || IsAppQuitting())
        return;
    bool added = false;
    for (int index = manager->PopPendingLine(); index >= 0; index = manager->PopPendingLine()) {
        m_pOutput->AddLine(Utf8StringToWide(GetDebugLogLine(index)));
        added = true;
    }
    if (!added || m_pOutput->count() == 0)
        return;
    const int last = m_pOutput->count() - 1;
    m_pOutput->setCurrentRow(last);
    m_pOutput->scrollToItem(m_pOutput->item(last), QAbstractItemView::EnsureVisible);
}

void CDebugWindow::OnExecute() {
    if (!m_pCommandLine || m_pCommandLine->IsChangingOwnText())
        return;
    QString text = m_pCommandLine->text();
    if (!text.startsWith(kDebugCommandPrompt))
        text.prepend(kDebugCommandPrompt);
    text.remove(kDebugCommandPrompt);
    CDebugManager* manager = GetDebugManager();
    if (manager && !text.isEmpty()) {
        const std::u16string typed = text.toStdU16String();
        manager->AddLogLine(typed);
        // Only the ASCII letters are lower-cased: the other bytes of a UTF-8 line stay whole.
        const std::string line = LowerAsciiLetters(WideToUtf8String(typed));
        if (m_runCommand)
            m_runCommand(line);
        else
            ExecuteDebugCommand(line);
        m_pCommandLine->GetHistory().Push(typed);
    }
    m_pCommandLine->setText(kDebugCommandPrompt);
}

QString CDebugWindow::ChooseFile(int buttonId) {
    if (m_chooseFile)
        return m_chooseFile(buttonId);
    const QString keyFilter = QStringLiteral("Debug key file (*.xml)|*.xml|All Files (*.*)|*.*||");
    const struct {
        int id;
        bool open;
        const char* name;
        const char* extension;
        int location;
        const char* title;
    } kDialogs[] = {
        {kSaveKeysButton, false, "QVDebugKeys", ".xml", 33, "Choose location for debug key file"},
        {kLoadKeysButton, true, "QVDebugKeys", ".xml", 32, "Select debug key file"},
        {kSaveLogButton, false, "QVDebugLog", ".txt", 34, "Choose location for debug log"},
    };
    for (const auto& d : kDialogs) {
        if (d.id != buttonId)
            continue;
        const QString filter = buttonId == kSaveLogButton ? QStringLiteral("Text files (*.txt)|*.txt|All Files (*.*)|*.*||")
                                                          : keyFilter;
        std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(QString::fromLatin1(d.name), d.open, QString::fromLatin1(d.extension),
                                                               kFileDialogFlags, filter, this, d.location,
                                                               QString::fromLatin1(d.title)));
        if (dialog && RunModalDialog(dialog.get()) == 1)
            return dialog->GetPathName();
    }
    return {};
}

void CDebugWindow::OnClearLog() {
    if (CDebugManager* manager = GetDebugManager()) {
        // The manager logs the clearing itself.
        manager->ClearLog();
    }
    if (m_pOutput)
        m_pOutput->DeleteAll();
}

void CDebugWindow::OnSaveKeys() {
    CDebugManager* manager = GetDebugManager();
    if (!manager)
        return;
    const QString path = ChooseFile(kSaveKeysButton);
    if (!path.isEmpty())
        manager->SaveKeys(SpecOfChosenPath(path));
}

void CDebugWindow::OnLoadKeys() {
    CDebugManager* manager = GetDebugManager();
    if (!manager)
        return;
    const QString path = ChooseFile(kLoadKeysButton);
    std::error_code error;
    if (!path.isEmpty() && std::filesystem::is_regular_file(path.toStdString(), error))
        manager->LoadKeys(SpecOfChosenPath(path), true);
}

void CDebugWindow::OnSaveLog() {
    CDebugManager* manager = GetDebugManager();
    if (!manager)
        return;
    const QString path = ChooseFile(kSaveLogButton);
    if (!path.isEmpty())
        manager->SaveLog(SpecOfChosenPath(path), false);
}

void CDebugWindow::OnDebugValues() {
    if (m_runDebugValues) {
        m_runDebugValues();
        return;
    }
    if (IAppLink* app = GetAppLink())
        app->OnDebugValues();
}

void CDebugWindow::OnCloseCommand() {
    PostCloseAndRaiseMainWindow(this);
}

std::intptr_t CDebugWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                       bool& handled) {
    if (message == kWmCommand && static_cast<int>(wParam & 0xFFFF) == kCloseCommand) {
        handled = true;
        OnCloseCommand();
        return 0;
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

void InstallDebugConsole(IAppLink& app) {
    app.SetDebugWindowFactory([](IPreviewViewLink* view) -> IDebugWindowLink* {
        auto* console = new CDebugWindow(view);
        console->Create(CDebugWindow::kTemplateId, nullptr);
        return console;
    });
}
