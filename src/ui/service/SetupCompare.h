// CSetupCompare: the diagnostic window that lists, parameter by parameter, the setup in force
// for the preview's image beside the setup stored under the preview window's current setup
// index. By default only the parameters that differ are listed; Shift at the check box (or at
// construction) adds the parameters of the all-parameters list. The row adders are the
// program's text form of a setup: every value goes through a default narrow string stream.
#pragma once

#include <cstdint>
#include <string>

#include "ui/frame/PreviewServiceLinks.h"
#include "ui/kit/Dialog.h"

class CImageCorrection;
class CImageData;
class CImageDescription;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class CSetupCompare : public CDialog, public ISetupCompareWindow {
public:
    static constexpr int kTemplateId = 469;
    static constexpr int kListId = 2030;
    static constexpr int kOnlyDifferencesId = 2031;
    static constexpr int kRefreshId = 2014;
    static constexpr int kCurrentNumberId = 2078;
    static constexpr int kRecordedNumberId = 2079;
    static constexpr int kHeaderBitmap = 470;
    static constexpr int kMaxCellLength = 255;
    // The margin around and between the window's rows.
    static constexpr int kLayoutMargin = 7;

    // The all-parameters flag comes from the Shift key now. Without links the list stays empty.
    explicit CSetupCompare(ISetupCompareLinks* links, QWidget* parent = nullptr);
    ~CSetupCompare() override;

    bool OnInitDialog() override;
    bool OnCommand(int id, int notifyCode) override;

    void FillCompareList() override;
    void ShowWindow() override { show(); }
    void UpdateSetupColumnTitle() override;
    void UpdateSetupNumbers() override;
    // Inserts a new row (column 0, at `row`) or sets a cell; the text is UTF-8, cut to 255
    // characters. The row index, -1 when it failed.
    int AddCompareItem(const std::string& text, int column, int row, bool insert);

    bool IsOnlyDifferences() const { return m_onlyDifferences; }
    void SetOnlyDifferences(bool on) { m_onlyDifferences = on; }
    bool IsAllParameters() const { return m_allParameters; }
    void SetAllParameters(bool on) { m_allParameters = on; }
    QTableWidget* GetList() const { return m_list; }
    QCheckBox* GetCheckBox() const { return m_check; }
    // The three texts of a row.
    QString GetCell(int row, int column) const;
    int GetRowCount() const;

    // One row: added unless only differences is set and both value texts are equal; the
    // index of the new row, else -1.
    int AddRowTexts(const std::string& label, const std::string& first, const std::string& second);
    int AddSectionRow(const std::string& label);

private:
    void OnCheckBox();
    void UpdateCheckBoxText();
    void AddSetupRows(CImageCorrection* current, CImageDescription* currentDescription, CImageCorrection* stored,
                      CImageDescription* storedDescription);

    ISetupCompareLinks* m_links;
    QTableWidget* m_list = nullptr;
    QCheckBox* m_check = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_currentNumber = nullptr;
    QLabel* m_recordedNumber = nullptr;
    bool m_onlyDifferences = true;
    bool m_allParameters = false;
    bool m_titleDoubleClicked = false;
};

// The row adders: (first value, dialog, label, second value) → row index or -1.
int AddCompareRow(const char* first, CSetupCompare* dialog, const std::string& label, const char* second);
int AddCompareRow(const std::string& first, CSetupCompare* dialog, const std::string& label, const std::string& second);
int AddCompareRow(bool first, CSetupCompare* dialog, const std::string& label, bool second);
int AddCompareRow(std::int16_t first, CSetupCompare* dialog, const std::string& label, std::int16_t second);
int AddCompareRow(std::uint16_t first, CSetupCompare* dialog, const std::string& label, std::uint16_t second);
int AddCompareRow(int first, CSetupCompare* dialog, const std::string& label, int second);
int AddCompareRow(long first, CSetupCompare* dialog, const std::string& label, long second);
int AddCompareRow(float first, CSetupCompare* dialog, const std::string& label, float second);
int AddCompareRow(double first, CSetupCompare* dialog, const std::string& label, double second);
int AddCompareSection(CSetupCompare* dialog, const std::string& label);
int AddExposureLevelRow(double first, CSetupCompare* dialog, double second);
int AddColorTemperatureLevelRow(long first, CSetupCompare* dialog, long second);
int AddColorNoiseLevelRow(long first, CSetupCompare* dialog, long second);
int AddTintLevelRow(double first, CSetupCompare* dialog, double second);
