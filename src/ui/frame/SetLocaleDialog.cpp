#include "ui/frame/SetLocaleDialog.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QVBoxLayout>

#include "core/ResourceText.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"

namespace {

// A locale's name as the system gives it: the native name with the English one after it.
QString LocaleDisplayName(const QLocale& locale) {
    const QString native = locale.nativeLanguageName();
    const QString english = QLocale::languageToString(locale.language());
    return native == english || native.isEmpty() ? english : native + QStringLiteral(" (") + english + QLatin1Char(')');
}

} // namespace

CSetLocaleDialog::CSetLocaleDialog(QWidget* parent, int choice, unsigned applicationLanguage)
    : QDialog(parent), m_nChoice(choice), m_theme(std::make_unique<CThemeHelperST>()) {
    setWindowTitle(QStringLiteral("Locale"));
    auto* layout = new QVBoxLayout(this);
    m_list = new CThemeComboBox(kComboSeparatorMarker, this);
    m_list->setObjectName(QString::number(kLocaleList));
    const QString application =
        QString::fromStdU16String(GetLanguageDisplayName(MapToSupportedLanguage(applicationLanguage)));
    m_list->AddItem(QStringLiteral("Application : ") + application);
    m_list->AddItem(QStringLiteral("User profile: ") + LocaleDisplayName(QLocale()));
    m_list->AddItem(QStringLiteral("System      : ") + LocaleDisplayName(QLocale::system()));
    // A choice of none yet shows the first entry; the choice itself stays until the user picks.
    m_list->SetCurSel(choice - 1 < 0 ? 0 : choice - 1);
    m_list->setToolTip(QString::fromStdU16String(LoadResourceText("Choose the locale for numbers and dates",
                                                                   kLocaleToolTip)));
    // Wide enough for the longest entry and the drop-down button.
    int widest = 0;
    for (int entry = 0; entry < m_list->count(); ++entry)
        widest = std::max(widest, m_list->fontMetrics().horizontalAdvance(m_list->itemText(entry)));
    m_list->setMinimumWidth(widest + m_list->height() + 12);
    connect(m_list, qOverload<int>(&QComboBox::activated), this, [this](int entry) {
        m_nChoice = entry + 1;
        m_list->SetCurSel(entry);
    });
    layout->addWidget(m_list);

    auto* row = new QHBoxLayout;
    row->addStretch();
    m_ok = new CXPStyleButtonST(this);
    m_ok->setText(QStringLiteral("OK"));
    m_ok->setObjectName(QString::number(kIdOk));
    m_ok->setDefault(true);
    m_cancel = new CXPStyleButtonST(this);
    m_cancel->setText(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QString::number(kIdCancel));
    for (CXPStyleButtonST* button : {m_ok, m_cancel}) {
        button->SetThemeHelper(m_theme.get());
        row->addWidget(button);
    }
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(row);

    const QPixmap icon = LoadResourceIcon(kSmallIconId);
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
}

CSetLocaleDialog::~CSetLocaleDialog() = default;
