// The custom frame window over a frame manager in a temporary preferences folder, a fake
// scanner of model 3 with a 4000-pixel sensor, a recording host, and a window whose prompts
// are scripted and recorded.
#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "film/FrameScanner.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/tools/CustomFrameLinks.h"
#include "ui/tools/CustomFrameList.h"
#include "ui/tools/CustomFrameWindow.h"

namespace custom_frame_test_support {

class CFakeFrameScanner : public CFrameScanner {
public:
    int GetModelIndex() const override { return 3; }
    std::uint32_t GetModelMask() const override { return 0x4; }
    int GetCCDSetting() const override { return 1; }
    int GetWidthVariant() const override { return 1; } // a variable-width sensor
    int GetGeneration() const override { return 1; }
    std::uint32_t GetCapabilityBits() const override { return 0; }
    int GetFeederType() const override { return 0; }
    int GetStatusFeederType() const override { return 0; }
    int GetFeederVariant() const override { return 0; }
};

class CFakeScanner : public ICustomFrameScanner {
public:
    CFrameScanner* GetFrameScanner() override { return &m_frameScanner; }
    int GetModelNumber() override { return m_model; }
    std::string GetModelName() override { return m_model == 3 ? "Model three" : "Model " + std::to_string(m_model); }
    int GetSensorPixels() override { return 4000; }
    double GetWidthAtMaxResolution(int) override { return m_widthAtMax; }
    double GetWidthAtMinResolution(int) override { return 10.0; }
    bool CanMeasureFrames() override { return m_canMeasure; }
    int MeasureFrames(std::vector<SDetectedFrame>& records) override {
        ++m_measurements;
        if (m_throwOnMeasure)
            throw std::runtime_error("holder jammed");
        records = m_records;
        return m_measureResult;
    }

    CFakeFrameScanner m_frameScanner;
    int m_model = 3;
    double m_widthAtMax = 0.5;
    bool m_canMeasure = false;
    int m_measureResult = 0;
    int m_measurements = 0;
    bool m_throwOnMeasure = false;
    std::vector<SDetectedFrame> m_records;
};

class CFakeHost : public ICustomFrameHost {
public:
    CFrameManager* GetFrameManager() override { return m_manager; }
    bool HasPreviewWindow() override { return m_preview; }
    int GetDescriptionFrame() override { return m_descriptionFrame; }
    void RefillFrameFormatCombo() override {
        ++m_frameRefills;
        if (m_onFrameRefill)
            m_onFrameRefill();
    }
    void RefillResolutionCombo() override { ++m_resolutionRefills; }
    bool IsAppClosing() override { return false; }
    bool IsWideFramesMode() override { return false; }
    bool ArePreferencesLoaded() override { return m_prefsLoaded; }
    ICustomFrameScanner* GetCurrentScanner() override { return m_scanner; }

    CFrameManager* m_manager = nullptr;
    ICustomFrameScanner* m_scanner = nullptr;
    bool m_preview = true;
    int m_descriptionFrame = 1;
    int m_frameRefills = 0;
    // What the preview window's frame combo does on a refill, when the test wants it.
    std::function<void()> m_onFrameRefill;
    int m_resolutionRefills = 0;
    bool m_prefsLoaded = false;
};

// The window with recorded error boxes and scripted answers.
class CTestFrameWindow : public CFrameWindow {
public:
    using CFrameWindow::CFrameWindow;

    std::vector<std::pair<int, int>> m_errors; // (section, number)
    std::deque<bool> m_answers;                // OK/Cancel answers; OK when none left
    int m_questions = 0;
    std::deque<SNewFrameChoice> m_newFrameAnswers; // each OK with this choice; Cancel when none
    std::vector<SNewFrameChoice> m_newFrameOffers;
    int m_splitCount = 0; // 0: cancel
    int m_splitMaximum = -1;

protected:
    void ShowErrorMessage(std::int16_t section, int number, const std::u16string&) override {
        m_errors.emplace_back(section, number);
    }
    bool AskOkCancelQuestion(const std::u16string&) override {
        ++m_questions;
        if (m_answers.empty())
            return true;
        const bool answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    bool RunNewFrameDialog(SNewFrameChoice& choice) override {
        m_newFrameOffers.push_back(choice);
        if (m_newFrameAnswers.empty())
            return false;
        choice.name = m_newFrameAnswers.front().name;
        choice.measure = m_newFrameAnswers.front().measure;
        m_newFrameAnswers.pop_front();
        return true;
    }
    bool RunSplitDialog(int maximum, const std::u16string&, int& count) override {
        m_splitMaximum = maximum;
        count = m_splitCount;
        return m_splitCount > 0;
    }
};

class CustomFrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetFileSpecSeparator('/');
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/customframesXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        CFileSpec spec;
        spec.SetPath(m_folder);
        m_manager = std::make_unique<CFrameManager>(spec);
        m_manager->SetScanner(&m_scanner.m_frameScanner);
        m_host.m_manager = m_manager.get();
        m_host.m_scanner = &m_scanner;
        CFrameWindow::ResetDisclosureApplied();
        CFrameWindow::SetMeasureChoice(-1);
        m_window = std::make_unique<CTestFrameWindow>(nullptr, nullptr, &m_host);
        ASSERT_TRUE(m_window->Create(CFrameWindow::kTemplateId, nullptr));
        m_window->SetScanner(&m_scanner);
    }
    void TearDown() override {
        m_window.reset();
        std::filesystem::remove_all(m_folder);
    }

    // A custom frame copied from the frame of type 13 (the scanner's whole-area type, whose
    // width the user gives on this sensor), made current.
    int MakeCustomFrame(const std::string& name, float height = 4.0f, float offset = 0.0f, int type = 13) {
        const int id = m_manager->SetCustomFrame(-1, type, offset, 3.6f, height, name);
        m_window->GetList()->RefillList(false);
        m_window->SetCurrentFrame(id);
        return id;
    }
    QLineEdit* Field(int id) const { return qobject_cast<QLineEdit*>(GetDlgItem(m_window.get(), id)); }
    // Types the text into the field and leaves it.
    void Type(int id, const QString& text) {
        Field(id)->setText(text);
        QFocusEvent left(QEvent::FocusOut);
        QCoreApplication::sendEvent(Field(id), &left);
    }
    // Presses a button or the check box of the window, as a person does.
    void Press(int id) { qobject_cast<QAbstractButton*>(GetDlgItem(m_window.get(), id))->click(); }
    // A key pressed in the frame list.
    void PressKeyInList(Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window->GetList(), &press);
    }
    const CFrame* Frame(int id) const { return m_manager->FindFrame(id, false); }
    int StoredWidthUm(int id) const { return static_cast<int>(m_manager->GetFrameWidth(id, 255) * 10000.0); }
    int StoredHeightUm(int id) const { return static_cast<int>(Frame(id)->fHeight * 10000.0); }
    // Selects the lines of the list (no signals, as a program would).
    void SelectLines(const std::vector<int>& lines) {
        m_window->GetList()->ClearSelection();
        m_window->GetList()->SelectIndices(lines);
    }

    std::string m_folder;
    CFakeScanner m_scanner;
    CFakeHost m_host;
    std::unique_ptr<CFrameManager> m_manager;
    std::unique_ptr<CTestFrameWindow> m_window;
};

} // namespace custom_frame_test_support
