#include "ui/preview/BuddyUpDown.h"

#include <algorithm>

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

CBuddyUpDown::CBuddyUpDown(QLineEdit* buddy, QWidget* parent) : QWidget(parent), m_pBuddy(buddy) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const int direction : {1, -1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(direction > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(16, 11);
        arrow->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(arrow);
        connect(arrow, &QToolButton::clicked, this, [this, direction] { Step(direction); });
    }
}

void CBuddyUpDown::SetRange32(int lower, int upper) {
    m_nLower = lower;
    m_nUpper = upper;
}

int CBuddyUpDown::Step(int direction) {
    const int low = std::min(m_nLower, m_nUpper);
    const int high = std::max(m_nLower, m_nUpper);
    bool ok = false;
    long long value = m_pBuddy ? m_pBuddy->text().trimmed().toLongLong(&ok) : 0;
    if (!ok)
        value = low;
    value = std::clamp<long long>(value + direction, low, high);
    if (m_pBuddy)
        m_pBuddy->setText(QString::number(value));
    return static_cast<int>(value);
}
