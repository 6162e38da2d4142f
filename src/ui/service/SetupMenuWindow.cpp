#include "ui/service/SetupMenuWindow.h"

#include <algorithm>
#include <utility>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "core/IniFile.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupListHandler.h"
#include "ui/frame/PreserveListState.h"
#include "ui/frame/WindowRedrawLock.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/WindowPlacement.h"

namespace {

constexpr char kSetupMenuSection[] = "CustomSetupMenuSection";
constexpr char kSetupMenuLeftKey[] = "CustomSetupMenuLeft";
constexpr char kSetupMenuTopKey[] = "CustomSetupMenuTopKey";
constexpr char kSetupMenuRightKey[] = "CustomSetupMenuRightKey";
constexpr char kSetupMenuBottomKey[] = "CustomSetupMenuBottomKey";
constexpr int kSetupMenuMargin = 6;

CSetupListHandler* g_setupMenuHandler = nullptr;

CXPStyleButtonST* MakeSetupMenuButton(QWidget* parent, int id, const QString& caption, CThemeHelperST* theme) {
    auto* button = new CXPStyleButtonST(parent);
    button->setText(caption);
    button->SetThemeHelper(theme);
    SetDlgItemId(button, id);
    return button;
}

} // namespace

CSetupMenuWindow::CSetupMenuWindow(CSetupListHandler* handler, std::int32_t currentSetupId, QWidget* parent)
    : CToolWindow(kTemplateId, parent), m_currentSetupId(currentSetupId), m_handler(handler) {
    g_setupMenuHandler = handler;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSetupMenuMargin, kSetupMenuMargin, kSetupMenuMargin, kSetupMenuMargin);
    m_list = new CCustomSetupList(this);
    SetDlgItemId(m_list, kListId);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    m_include = MakeSetupMenuButton(this, kIncludeId, QString(), &m_theme);
    m_default = MakeSetupMenuButton(this, kDefaultId, QStringLiteral("Default"), &m_theme);
    m_ok = MakeSetupMenuButton(this, kIdOk, QStringLiteral("OK"), &m_theme);
    m_cancel = MakeSetupMenuButton(this, kIdCancel, QStringLiteral("Cancel"), &m_theme);
    buttons->addWidget(m_include);
    buttons->addWidget(m_default);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    // The include button takes either of its two captions whole.
    m_include->setText(QString::fromStdU16String(LocalizeMessage(kButtonSection, kIncludeMessage, u"")));
    const int includeWidth = m_include->sizeHint().width();
    m_include->setText(QString::fromStdU16String(LocalizeMessage(kButtonSection, kExcludeMessage, u"")));
    m_include->setMinimumWidth(std::max(includeWidth, m_include->sizeHint().width()));
    setWindowTitle(QStringLiteral("Customize Setup Menu"));
    connect(m_include, &QPushButton::clicked, this, [this] { OnInclude(); });
    connect(m_default, &QPushButton::clicked, this, [this] { OnDefault(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // At least as wide as the buttons' row needs: its width becomes the window's least.
    resize(std::max(300, layout->totalMinimumSize().width()), 400);
}

CSetupMenuWindow::~CSetupMenuWindow() {
    g_setupMenuHandler = nullptr;
    if (m_list)
        m_list->SetOwner(nullptr);
}

CSetupListHandler* CSetupMenuWindow::GetActiveHandler() { return g_setupMenuHandler; }

void CSetupMenuWindow::FillMap() {
    MapCode(MakeControlCode('i', 'n', 'c', 'l'), kIncludeId);
    MapCode(MakeControlCode('d', 'e', 'f', 'a'), kDefaultId);
}

void CSetupMenuWindow::InitControls() {
    CToolWindow::InitControls();
    m_list->SetOwner(this);
    m_minimumWidth = std::max(width(), 100);
}

bool CSetupMenuWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    SetOwner(this);
    FillMap();
    setMinimumSize(m_minimumWidth, kMinimumHeight);
    // The tallest the window may become: the screen height less 40 (the whole desktop's when
    // several monitors make it taller).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        int screenHeight = screen->geometry().height();
        if (QGuiApplication::screens().size() > 1)
            screenHeight = std::max(screenHeight, screen->virtualGeometry().height());
        setMaximumHeight(std::max(kMinimumHeight, screenHeight - 40));
    }
    RestoreWindowRect();
    m_toolTip = new CPPToolTip();
    m_toolTip->setParent(this);
    m_toolTip->Create(this);
    m_toolTip->SetColorBk(0xFFFFFF, 0xFFF7F0, 0xD0C0C0);
    m_toolTip->AddTool(m_list, QString::fromLatin1(kDynamicTipPlaceholder));
    if (m_list)
        m_list->FillList(false);
    UpdateIncludeButton();
    return true;
}

std::intptr_t CSetupMenuWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                           bool& handled) {
    if (message == kWmNotify && lParam != 0 && m_list) {
        auto* display = reinterpret_cast<CPPToolTipDisplay*>(lParam);
        if (display->hdr.m_nCode == kPPToolTipDisplayCode && display->ti && display->pt &&
            display->ti->m_hWnd == m_list) {
            handled = true;
            display->ti->m_sTooltip.clear();
            const QPoint local = m_list->viewport()->mapFromGlobal(*display->pt);
            const int line = m_list->ItemFromPoint(local);
            const CCustomSetupEntry* entry = line >= 0 && line < m_list->GetCount() ? m_list->GetEntry(line) : nullptr;
            if (entry && !entry->m_name.empty()) {
                const QString name = QString::fromUtf8(entry->m_name.c_str());
                if (QFontMetrics(m_list->font()).horizontalAdvance(name) >= CCustomSetupList::kNameRight) {
                    display->ti->m_sTooltip = name;
                    const QRect rect = m_list->visualItemRect(m_list->item(line)).translated(32, 0);
                    *display->pt = m_list->viewport()->mapToGlobal(rect.topLeft());
                }
            }
            return 0;
        }
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

void CSetupMenuWindow::UpdateIncludeButton() {
    const bool noneOrListed = m_list->GetFirstSelected() < 0 || m_list->IsIdListed(m_list->GetFirstSelectedId());
    m_include->setText(QString::fromStdU16String(
        LocalizeMessage(kButtonSection, noneOrListed ? kExcludeMessage : kIncludeMessage, u"")));
}

void CSetupMenuWindow::UpdateDefaultButton() { m_default->setEnabled(!m_list->IsAllDefault()); }

void CSetupMenuWindow::OnDefault() {
    CWindowRedrawLock lock(this);
    CPreserveListTopIndex<short> top(m_list);
    m_list->FillList(true);
}

void CSetupMenuWindow::OnInclude() {
    CPreserveListTopIndex<short> top(m_list);
    m_list->ToggleSelectedSetups();
}

void CSetupMenuWindow::OnOK() {
    SaveWindowRect();
    m_list->ApplyToHandler();
    done(kIdOk);
}

void CSetupMenuWindow::OnCancel() {
    SaveWindowRect();
    done(kIdCancel);
}

std::string CSetupMenuWindow::GetRectIniPath() const { return BuildUserLinksIniPathIfReady(); }

void CSetupMenuWindow::SaveWindowRect() {
    const std::string path = GetRectIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return;
    const QRect frame = frameGeometry();
    ini.SetInt(kSetupMenuSection, kSetupMenuLeftKey, frame.left());
    ini.SetInt(kSetupMenuSection, kSetupMenuTopKey, frame.top());
    ini.SetInt(kSetupMenuSection, kSetupMenuRightKey, frame.left() + frame.width());
    ini.SetInt(kSetupMenuSection, kSetupMenuBottomKey, frame.top() + frame.height());
    ini.Write();
}

void CSetupMenuWindow::RestoreWindowRect() {
    const std::string path = GetRectIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return;
    const QRect frame = frameGeometry();
    const int frameRight = frame.left() + frame.width();
    const int frameBottom = frame.top() + frame.height();
    int left = ini.GetInt(kSetupMenuSection, kSetupMenuLeftKey, frame.left());
    int top = ini.GetInt(kSetupMenuSection, kSetupMenuTopKey, frame.top());
    int right = ini.GetInt(kSetupMenuSection, kSetupMenuRightKey, frameRight);
    int bottom = ini.GetInt(kSetupMenuSection, kSetupMenuBottomKey, frameBottom);
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    // Nothing stored yet (or nothing usable): the window opens centred on its owner, as the
    // other dialogs do; a window not yet shown would stand at the screen's corner.
    const bool unstored = left == frame.left() && top == frame.top() && right == frameRight && bottom == frameBottom;
    const bool allZero = left == 0 && top == 0 && right == 0 && bottom == 0;
    if (unstored || allZero || right == left || bottom == top) {
        CenterWindow(this);
        return;
    }
    right = std::max(right, left + m_minimumWidth);
    // The stored rectangle is the frame's: the inside is that less the frame, so that the
    // window keeps its size from one opening to the next.
    PlaceWindowFrame(this, left, top, right, bottom);
}

int ShowCustomSetupMenu(CSetupListHandler* handler, std::int32_t currentSetupIndex, QWidget* parent) {
    CSetupMenuWindow window(handler, currentSetupIndex, parent);
    window.SetLinks(nullptr, nullptr, CSetupMenuWindow::kToolIndex);
    if (!window.Create(CSetupMenuWindow::kTemplateId, parent))
        return 0;
    return RunModalDialog(&window) == kIdOk ? 1 : 0;
}
