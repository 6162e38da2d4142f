// The debug settings sheet loaded as the main library loads it (dlopen of the built
// library) and driven from a timer while it runs modally.
#include <dlfcn.h>

#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "settings/CameraPreferences.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

using ShowSheet = int (*)(CCameraPreferences*, QWidget*);

class DiagSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = dlopen(TestPath("VANTREL_DIAGSHEET_FILE"), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        show_ = reinterpret_cast<ShowSheet>(dlsym(library_, "ShowDebugPropertySheet"));
        ASSERT_NE(show_, nullptr);
        prefs_.fColorMethod = 5;
        prefs_.fOutputColors = 2;
        prefs_.fGammaLow = 1.5f;
        prefs_.fGammaHigh = 2.5f;
        prefs_.fGammaGamma = 3.5f;
        prefs_.fSaturation = 1.25f;
        prefs_.fColumnDetectLevel = 200;
        prefs_.fBadColumnMethod = 3;
        prefs_.fUseBlackShot = 1;
        prefs_.fMarkBadColumns = 0;
    }

    // Runs the sheet; `drive` gets the sheet once it is showing and must close it.
    int Run(const std::function<void(QDialog*)>& drive) {
        QTimer::singleShot(0, [drive] {
            auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!sheet) {
                ADD_FAILURE() << "no sheet";
                return;
            }
            drive(sheet);
        });
        return show_(&prefs_, nullptr);
    }

    template <typename Widget>
    static Widget* Control(QDialog* sheet, const char* page, int id) {
        QWidget* pageWidget = sheet->findChild<QWidget*>(QString::fromLatin1(page));
        return pageWidget ? pageWidget->findChild<Widget*>(QString::number(id)) : nullptr;
    }
    static QStringList CurveFields(QDialog* sheet) {
        QStringList texts;
        for (int id : {26022, 26023, 26024})
            texts << Control<QLineEdit>(sheet, "Color", id)->text();
        return texts;
    }
    static void Press(QDialog* sheet, const char* button) {
        sheet->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    }

    void* library_ = nullptr;
    ShowSheet show_ = nullptr;
    CCameraPreferences prefs_;
};

TEST_F(DiagSheetTest, MethodChangesSetTheFilmCurveAndTheEnabledControlsAndStayOnCancel) {
    QStringList toNormal, toOldCalvex;
    QList<bool> enabledOnNoCorrection;
    bool reuseOnOldCalvex = true, reuseOnNormal = false;
    const int result = Run([&](QDialog* sheet) {
        auto* method = Control<QComboBox>(sheet, "Color", 26003);
        auto* reuse = Control<QCheckBox>(sheet, "Color", 26000);
        reuseOnOldCalvex = reuse->isEnabled();
        method->setCurrentIndex(0);
        toNormal = CurveFields(sheet);
        reuseOnNormal = reuse->isEnabled();
        method->setCurrentIndex(5);
        toOldCalvex = CurveFields(sheet);
        method->setCurrentIndex(4);
        for (int id : {26022, 26023, 26024, 26029})
            enabledOnNoCorrection << Control<QLineEdit>(sheet, "Color", id)->isEnabled();
        for (int id : {26026, 26027})
            enabledOnNoCorrection << Control<QPushButton>(sheet, "Color", id)->isEnabled();
        Press(sheet, "2");
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(toNormal, (QStringList{"0.76", "4.10", "48.00"}));
    EXPECT_EQ(toOldCalvex, (QStringList{"2.02", "13.10", "1.00"}));
    EXPECT_EQ(enabledOnNoCorrection, (QList<bool>{false, false, false, false, false, false}));
    EXPECT_FALSE(reuseOnOldCalvex);
    EXPECT_TRUE(reuseOnNormal);
    // The selection was stored at once; the typed fields were not.
    EXPECT_EQ(prefs_.fColorMethod, 4);
    EXPECT_FLOAT_EQ(prefs_.fGammaLow, 1.5f);
}

TEST_F(DiagSheetTest, UseLinearDependsOnTheMethodAndOkStoresTheFields) {
    QStringList onOldCalvex, onNormal;
    const int result = Run([&](QDialog* sheet) {
        // Only pages that were shown store their values.
        sheet->findChild<QTabWidget*>()->setCurrentIndex(1);
        Press(sheet, "26027");
        onOldCalvex = CurveFields(sheet);
        Control<QComboBox>(sheet, "Color", 26003)->setCurrentIndex(6);
        Press(sheet, "26027");
        onNormal = CurveFields(sheet);
        Control<QLineEdit>(sheet, "Color", 26029)->setText("0.5");
        Control<QComboBox>(sheet, "Color", 26005)->setCurrentIndex(1);
        Press(sheet, "1");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(onOldCalvex, (QStringList{"2.20", "2.20", "1.00"}));
    EXPECT_EQ(onNormal, (QStringList{"2.20", "1.00", "0.00"}));
    EXPECT_EQ(prefs_.fColorMethod, 6);
    EXPECT_EQ(prefs_.fOutputColors, 1);
    EXPECT_FLOAT_EQ(prefs_.fGammaLow, 2.2f);
    EXPECT_FLOAT_EQ(prefs_.fGammaHigh, 1.0f);
    EXPECT_FLOAT_EQ(prefs_.fGammaGamma, 0.0f);
    EXPECT_FLOAT_EQ(prefs_.fSaturation, 0.5f);
}

TEST_F(DiagSheetTest, TheColumnDetectLevelTakesOnly0To1000) {
    struct Attempt {
        const char* text;
        bool refused;
    };
    const Attempt attempts[] = {{"1001", true}, {"abc", true}, {"0", false}};
    for (const Attempt& attempt : attempts) {
        QString message;
        bool stillOpen = false;
        const int result = Run([&](QDialog* sheet) {
            auto* tabs = sheet->findChild<QTabWidget*>();
            tabs->setCurrentIndex(2);
            Control<QLineEdit>(sheet, "Calibration", 26017)->setText(attempt.text);
            Control<QCheckBox>(sheet, "Calibration", 26030)->setChecked(true);
            QTimer::singleShot(0, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    message = box->text();
                    box->accept();
                }
            });
            Press(sheet, "1");
            stillOpen = sheet->isVisible();
            if (stillOpen) {
                Control<QLineEdit>(sheet, "Calibration", 26017)->setText("1000");
                Press(sheet, "1");
            }
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(stillOpen, attempt.refused) << attempt.text;
        EXPECT_EQ(message.contains("between 0 and 1000"), attempt.refused) << attempt.text;
        EXPECT_EQ(prefs_.fColumnDetectLevel, attempt.refused ? 1000 : 0) << attempt.text;
        EXPECT_EQ(prefs_.fMarkBadColumns, 1);
        EXPECT_EQ(prefs_.fBadColumnMethod, 3);
        EXPECT_EQ(prefs_.fUseBlackShot, 1);
    }
}

TEST_F(DiagSheetTest, TheAboutBoxIsExportedUnderItsDecoratedNameAndClosesWithOk) {
    // Not under the plain name: only the sheet is exported that way.
    EXPECT_EQ(dlsym(library_, "ShowDebugAboutBox"), nullptr);
    auto about = reinterpret_cast<int (*)()>(dlsym(library_, "_Z17ShowDebugAboutBoxv"));
    ASSERT_NE(about, nullptr);
    QString title;
    QTimer::singleShot(0, [&title] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no about box";
            return;
        }
        title = box->windowTitle();
        box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(about(), 1);
    EXPECT_EQ(title, QStringLiteral("About"));
}

TEST_F(DiagSheetTest, WithoutSettingsTheSheetStoresNothing) {
    const int result = Run([&](QDialog* sheet) {
        EXPECT_EQ(Control<QComboBox>(sheet, "Color", 26003)->count(), 7);
        EXPECT_EQ(Control<QComboBox>(sheet, "Calibration", 26032)->count(), 6);
        Press(sheet, "1");
    });
    EXPECT_EQ(result, 1);
    QTimer::singleShot(0, [] {
        if (auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            sheet->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    EXPECT_EQ(show_(nullptr, nullptr), 1);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
