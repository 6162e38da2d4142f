// The names a screen reader reads of a window's controls: each control that Qt leaves
// nameless is named from the static text beside it, its tip or its window once it is shown,
// and the walk through Qt's accessibility finds every control and list line still nameless.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>

#include "ui/kit/ControlNames.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/GenericListBox.h"
#include "ui/kit/QtPlatform.h"

namespace control_names_test {

// The name a screen reader reads of the window's item.
std::string ReadName(QWidget* window, int id) {
    return AccessibleNameOf(QAccessible::queryAccessibleInterface(GetDlgItem(window, id))).toStdString();
}

template <class Control>
Control* Place(QWidget* window, int id, int x, int y, int w = 100, int h = 22) {
    auto* control = new Control(window);
    SetDlgItemId(control, id);
    control->setGeometry(x, y, w, h);
    return control;
}

QLabel* Text(QWidget* window, const char* text, int x, int y, int w = 90) {
    auto* label = new QLabel(QString::fromUtf8(text), window);
    label->setGeometry(x, y, w, 22);
    return label;
}

std::vector<std::string> Nameless(QWidget* window) {
    std::vector<std::string> out;
    for (const CNamelessControl& control : FindNamelessControls(window))
        out.push_back((control.m_id + u' ' + control.m_role + (control.m_item.isEmpty() ? QString() : u' ' + control.m_item))
                          .toStdString());
    return out;
}

// A list that draws its lines itself from its own data, and reads them out the same way.
class CReadList : public CListBoxLines {
public:
    using CListBoxLines::CListBoxLines;
    QString GetLineText(int index) const override { return index < static_cast<int>(m_texts.size()) ? m_texts[index] : QString(); }
    std::vector<QString> m_texts;
};

class ControlNamesTest : public testing::Test {
protected:
    void SetUp() override {
        InstallQtPlatformInterfaces();
        m_window.setWindowTitle(QStringLiteral("Devices"));
        m_window.resize(600, 400);
    }
    void Show() {
        m_window.show();
        QApplication::processEvents();
    }

    QWidget m_window;
};

TEST_F(ControlNamesTest, EachControlIsNamedFromWhatStandsBesideItAsAPersonReadsIt) {
    // A row "Width: [field]", a caption above a combo box, a field after another field on the
    // row of a text (the text is the first one's), a value before a slider, a picture button
    // with a tip, a field whose window named it, a combo box the window named.
    Text(&m_window, "&Width:", 10, 10, 60);
    Place<QLineEdit>(&m_window, 1001, 80, 10);
    Text(&m_window, "Output color mode", 10, 50, 140);
    auto* mode = Place<QComboBox>(&m_window, 1002, 10, 74);
    mode->addItem(QStringLiteral("RGB"));
    Text(&m_window, "Height", 10, 110, 60);
    Place<QLineEdit>(&m_window, 1003, 80, 110);
    Place<QLineEdit>(&m_window, 1004, 190, 110);
    Text(&m_window, "300", 10, 150, 60);
    Place<QSlider>(&m_window, 1005, 80, 150)->setOrientation(Qt::Horizontal);
    auto* zoom = Place<QPushButton>(&m_window, 1006, 10, 190, 24, 24);
    zoom->setAccessibleDescription(QStringLiteral("Zoom in"));
    Place<QLineEdit>(&m_window, 1007, 300, 10)->setAccessibleName(QStringLiteral("Own name"));
    auto* sort = Place<QComboBox>(&m_window, 1008, 300, 190);
    sort->addItem(QStringLiteral("Date"));
    sort->setAccessibleName(QStringLiteral("Sort by"));
    Show();

    const struct {
        int id;
        std::string name;
    } cases[] = {{1001, "Width:"}, {1002, "Output color mode"}, {1003, "Height"}, {1004, ""},
                 {1005, ""},      {1006, "Zoom in"},           {1007, "Own name"}, {1008, "Sort by"}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadName(&m_window, c.id), c.name) << c.id;
    // The text beside a field becomes its label, so that its mnemonic moves the focus there
    // and Qt's own relations hold; a combo box keeps its value as its value.
    EXPECT_EQ(m_window.findChildren<QLabel*>().front()->buddy(), GetDlgItem(&m_window, 1001));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(mode)->text(QAccessible::Value).toStdString(), "RGB");
    EXPECT_EQ(Nameless(&m_window), (std::vector<std::string>{"1004 field", "1005 slider"}));
}

TEST_F(ControlNamesTest, ANameFollowsItsTipAndAControlShownLaterIsNamedThen) {
    auto* button = Place<QPushButton>(&m_window, 1001, 10, 10, 24, 24);
    button->setToolTip(QStringLiteral("<b>Rotate</b> right"));
    auto* later = Place<QLineEdit>(&m_window, 1002, 80, 40);
    later->hide();
    Show();
    EXPECT_EQ(ReadName(&m_window, 1001), "Rotate right");
    button->setToolTip(QStringLiteral("Rotate left"));
    EXPECT_EQ(ReadName(&m_window, 1001), "Rotate left");
    // A section that opens: its text and its field appear together.
    Text(&m_window, "Amount", 10, 40, 60)->show();
    later->show();
    EXPECT_EQ(ReadName(&m_window, 1002), "Amount");
}

TEST_F(ControlNamesTest, FocusableFillersAndNamelessLinesAreFoundAndALineReadsWhatItDraws) {
    // A plain pane that takes the focus is met by the keyboard; one that does not is decoration.
    auto* focusable = Place<QWidget>(&m_window, 1010, 10, 10, 50, 50);
    focusable->setFocusPolicy(Qt::StrongFocus);
    Place<QWidget>(&m_window, 1011, 70, 10, 50, 50);
    // A tab sheet hands its focus to its tab bar: it is no nameless control that takes it.
    auto* sheet = Place<QTabWidget>(&m_window, 1012, 300, 200, 200, 150);
    sheet->addTab(new QWidget, QStringLiteral("Scanner"));
    auto* unnamed = Place<CListBoxLines>(&m_window, 1043, 10, 80, 200, 100);
    unnamed->AddLine();
    auto* read = Place<CReadList>(&m_window, 1044, 220, 80, 200, 100);
    read->AddLine();
    read->AddLine();
    read->m_texts = {QStringLiteral("0-2 Sindral 530"), QStringLiteral("0-3 Back")};
    Show();
    EXPECT_EQ(Nameless(&m_window), (std::vector<std::string>{"1010 filler", "1043 list row 1"}));
    EXPECT_EQ(sheet->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(sheet->tabBar()->focusPolicy(), Qt::TabFocus) << "the tab bar still takes the focus";
    // A line reads what its list says of it now, and a list nothing labels goes by its window.
    read->m_texts[1] = QStringLiteral("0-3 Back, current");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(read);
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->cellAt(1, 0)->text(QAccessible::Name).toStdString(), "0-3 Back, current");
    EXPECT_EQ(ReadName(&m_window, 1044), "Devices");
}

} // namespace control_names_test
