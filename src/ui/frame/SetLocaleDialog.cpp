#include "ui/frame/SetLocaleDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLocale>
#include <QVBoxLayout>

#include "core/ResourceText.h"

CSetLocaleDialog::CSetLocaleDialog(QWidget* parent, int choice, unsigned applicationLanguage)
    : QDialog(parent), m_nChoice(choice) {
    auto* layout = new QVBoxLayout(this);
    m_list = new QComboBox(this);
    m_list->setObjectName(QString::number(kLocaleList));
    const QString application =
        QString::fromStdU16String(GetLanguageDisplayName(MapToSupportedLanguage(applicationLanguage)));
    const QLocale user = QLocale();
    const QLocale system = QLocale::system();
    auto name = [](const QLocale& locale) {
        const QString native = locale.nativeLanguageName();
        const QString english = QLocale::languageToString(locale.language());
        return native == english || native.isEmpty() ? english : native + QStringLiteral(" (") + english + QLatin1Char(')');
    };
    m_list->addItem(QStringLiteral("Application : ") + application);
    m_list->addItem(QStringLiteral("User profile: ") + name(user));
    m_list->addItem(QStringLiteral("System      : ") + name(system));
    m_list->setCurrentIndex(choice - 1 < 0 || choice - 1 > 2 ? 0 : choice - 1);
    m_list->setToolTip(QString::fromStdU16String(LoadResourceText("Choose the locale for numbers and dates", 41957)));
    connect(m_list, qOverload<int>(&QComboBox::activated), this, [this](int entry) { m_nChoice = entry + 1; });
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
