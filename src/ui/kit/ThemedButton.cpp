#include "ui/kit/ThemedButton.h"

#include <atomic>

#include <QAbstractButton>
#include <QBitmap>
#include <QLayout>
#include <QPainter>
#include <QStyleOptionButton>

#include "core/Registry.h"
#include "core/WindowsVersion.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"

namespace {
// -1 until decided, then 0 or 1.
std::atomic<int> g_visualStyles{-1};
int g_themeUsers = 0;
bool g_themeLibraryLoaded = false;

// The language pack's bitmap with magenta as the transparent colour.
QPixmap LoadMaskedBitmap(int bitmapId) {
    QPixmap pixmap = LoadResourceBitmap(QString::number(bitmapId));
    if (pixmap.isNull())
        return pixmap;
    pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    return pixmap;
}

// Replaces `old` by `button` in whatever layout of `dialog` holds it; true when found.
bool ReplaceInLayouts(QWidget* dialog, QWidget* old, QWidget* button) {
    if (!dialog->layout())
        return false;
    QLayoutItem* replaced = dialog->layout()->replaceWidget(old, button, Qt::FindChildrenRecursively);
    if (!replaced)
        return false;
    delete replaced;
    return true;
}
} // namespace

bool VisualStylesActive() {
    int active = g_visualStyles.load();
    if (active < 0) {
        // Off only on a system before XP or with the classic theme chosen; a missing key
        // counts as not classic.
        bool styled = IsWindowsXPOrLater();
        std::u16string current;
        if (styled && ReadRegistryString(eRegistryCurrentUser, "Software\\Microsoft\\Plus!\\Themes\\Current", current, "")) {
            const QString theme = QString::fromStdU16String(current);
            styled = !theme.endsWith(QStringLiteral("Windows Classic.theme"), Qt::CaseInsensitive);
        }
        int undecided = -1;
        g_visualStyles.compare_exchange_strong(undecided, styled ? 1 : 0);
        active = g_visualStyles.load();
    }
    return active > 0;
}

void SetVisualStylesActive(bool active) {
    g_visualStyles.store(active ? 1 : 0);
}

void ForgetVisualStylesDecision() {
    g_visualStyles.store(-1);
}

CThemeHelperST::CThemeHelperST() {
    if (g_themeUsers++ == 0)
        g_themeLibraryLoaded = true;
}

CThemeHelperST::~CThemeHelperST() {
    if (--g_themeUsers == 0)
        g_themeLibraryLoaded = false;
}

int CThemeHelperST::GetUserCount() {
    return g_themeUsers;
}

bool CThemeHelperST::IsLibraryLoaded() {
    return g_themeLibraryLoaded;
}

CXPStyleButtonST::CXPStyleButtonST(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
}

CXPStyleButtonST::~CXPStyleButtonST() = default;

void CXPStyleButtonST::SetButtonStyle(int style) {
    m_nStyle = style;
    setCheckable(style == eCheckBox || style == eBitmapCheck);
    update();
}

bool CXPStyleButtonST::SetBitmaps(int bitmapId) {
    QPixmap pixmap = LoadMaskedBitmap(bitmapId);
    if (pixmap.isNull())
        return false;
    SetBitmap(pixmap);
    return true;
}

bool CXPStyleButtonST::SetBitmaps(int bitmapId, int checkedBitmapId) {
    const bool clear = SetBitmaps(bitmapId);
    m_checkedBitmap = LoadMaskedBitmap(checkedBitmapId);
    update();
    return clear && !m_checkedBitmap.isNull();
}

void CXPStyleButtonST::SetBitmap(const QPixmap& pixmap) {
    m_bitmap = pixmap;
    setIcon(QIcon(pixmap));
    if (!pixmap.isNull())
        setIconSize(pixmap.size());
    update();
}

bool CXPStyleButtonST::IsHot() const {
    return m_bHot && isEnabled();
}

void CXPStyleButtonST::SetHot(bool hot) {
    if (m_bHot == hot)
        return;
    m_bHot = hot;
    update();
}

QSize CXPStyleButtonST::sizeHint() const {
    if (m_nStyle != eCheckBox)
        return QPushButton::sizeHint();
    ensurePolished();
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize textSize =
        style()->itemTextRect(fontMetrics(), QRect(), Qt::TextShowMnemonic, false, text()).size();
    return style()->sizeFromContents(QStyle::CT_CheckBox, &option, textSize, this);
}

QSize CXPStyleButtonST::minimumSizeHint() const {
    return m_nStyle == eCheckBox ? sizeHint() : QPushButton::minimumSizeHint();
}

void CXPStyleButtonST::enterEvent(QEnterEvent* event) {
    SetHot(true);
    QPushButton::enterEvent(event);
}

void CXPStyleButtonST::leaveEvent(QEvent* event) {
    SetHot(false);
    QPushButton::leaveEvent(event);
}

void CXPStyleButtonST::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    const bool themed = VisualStylesActive() && (!m_pTheme || m_pTheme->IsAppThemed());
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_MouseOver;
    if (themed && IsHot())
        option.state |= QStyle::State_MouseOver;
    if (m_nStyle == eCheckBox) {
        option.state &= ~(QStyle::State_On | QStyle::State_Off);
        option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
        style()->drawControl(QStyle::CE_CheckBox, &option, &painter, this);
        return;
    }
    if (m_nStyle == eBitmapCheck && isChecked()) {
        option.state |= QStyle::State_Sunken | QStyle::State_On;
        if (!m_checkedBitmap.isNull())
            option.icon = QIcon(m_checkedBitmap);
    }
    if (!themed)
        option.features |= QStyleOptionButton::Flat;
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    const bool sunken = isDown() || (m_nStyle == eBitmapCheck && isChecked());
    // The classic look: a raised (or, when down or checked, sunken) frame; a flat button
    // shows a frame only while it is pressed.
    if (!themed && (!isFlat() || sunken)) {
        const QRect r = rect();
        painter.setPen(sunken ? Qt::black : Qt::white);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(sunken ? Qt::white : Qt::black);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    }
}

bool SetupThemedButton(CXPStyleButtonST& button, int id, QWidget* dialog, int style, bool subclass) {
    return SetupThemedButton(button, id, dialog, style, subclass, button.GetThemeHelper());
}

bool SetupThemedButton(CXPStyleButtonST& button, int id, QWidget* dialog, int style, bool subclass,
                       CThemeHelperST* helper) {
    if (!dialog)
        return false;
    button.SetThemeHelper(helper);
    QWidget* old = GetDlgItem(dialog, id);
    if (old == &button)
        old = nullptr;
    if (subclass && old) {
        QWidget* parent = old->parentWidget() ? old->parentWidget() : dialog;
        button.setParent(parent);
        if (!ReplaceInLayouts(dialog, old, &button))
            button.setGeometry(old->geometry());
        button.setText(GetWindowTextOf(old));
        button.setToolTip(old->toolTip());
        button.setEnabled(old->isEnabled());
        button.SetButtonStyle(style);
        if (auto* oldButton = qobject_cast<QAbstractButton*>(old)) {
            button.setIcon(oldButton->icon());
            button.setIconSize(oldButton->iconSize());
            if (button.isCheckable())
                button.setChecked(oldButton->isChecked());
        }
        button.setVisible(!old->isHidden());
        old->setObjectName(QString());
        delete old;
    } else {
        if (!button.parentWidget())
            button.setParent(dialog);
        button.SetButtonStyle(style);
    }
    SetDlgItemId(&button, id);
    return true;
}
