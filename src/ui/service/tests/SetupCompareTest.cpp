// The setup comparison: how one row's values become text and when a row is left out, the
// rows of two whole setups (sections only for equal setups, curve points up to the shorter
// curve, histogram values in 0..255), the setup numbers and the Shift switch at the check box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QTableWidget>
#include <QLabel>
#include <QWidget>

#include "CorrectionTestSupport.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PointCurve.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/service/SetupCompare.h"

namespace {

class CFakeCompareLinks : public ISetupCompareLinks {
public:
    CFakeCompareLinks() {
        description.SetDefaults();
        storedDescription.SetDefaults();
        data.SetCorrection(&correction);
        data.SetDescription(&description);
    }
    bool HasPreviewWindow() override { return true; }
    CImageData* GetImageData() override { return &data; }
    std::int32_t GetCurrentSetupIndex() override { return index; }
    std::string GetSetupName(std::int32_t) override { return "Stored one"; }
    bool LoadSetup(std::int32_t, CImageCorrection* c, CImageDescription* d) override {
        if (!loads)
            return false;
        *c = stored;
        *d = storedDescription;
        return true;
    }
    bool IsShiftDown() override { return shift; }

    CImageCorrection correction;
    CImageDescription description;
    CImageCorrection stored;
    CImageDescription storedDescription;
    CRecordsOnlyImageData data;
    std::int32_t index = 4;
    bool loads = true;
    bool shift = false;
};

struct CompareFixture : ::testing::Test {
    std::vector<std::string> Labels(const CSetupCompare& dialog) const {
        std::vector<std::string> labels;
        for (int row = 0; row < dialog.GetRowCount(); ++row)
            labels.push_back(dialog.GetCell(row, 0).toStdString());
        return labels;
    }
    int CountRows(const CSetupCompare& dialog, const std::string& prefix) const {
        int n = 0;
        for (const std::string& label : Labels(dialog))
            n += label.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    int FindRow(const CSetupCompare& dialog, const std::string& label) const {
        const std::vector<std::string> labels = Labels(dialog);
        for (int row = 0; row < static_cast<int>(labels.size()); ++row)
            if (labels[row] == label)
                return row;
        return -1;
    }
    CFakeCompareLinks links;
    QWidget preview;
};

TEST_F(CompareFixture, RowTextsAndDifferencesOnly) {
    CSetupCompare dialog(nullptr, &preview);
    EXPECT_EQ(AddCompareRow(1.2f, &dialog, "Gamma", 1.2f), -1);
    EXPECT_EQ(AddCompareRow(1.2f, &dialog, "Gamma", 1.25f), 0);
    EXPECT_EQ(AddCompareSection(&dialog, "GENERAL PARAMETERS"), 1);
    EXPECT_EQ(AddCompareRow(true, &dialog, "Mirror", false), 2);
    EXPECT_EQ(AddCompareRow(1.0f, &dialog, "Zoom", 1234567.0f), 3);
    EXPECT_EQ(AddCompareRow(std::string(300, 'v'), &dialog, "Long", std::string("w")), 4);
    EXPECT_EQ(AddCompareRow(std::int16_t(-3), &dialog, "Short", std::int16_t(3)), 5);
    EXPECT_EQ(AddTintLevelRow(0.333333333, &dialog, 100.0), 6);
    struct Cell {
        int row;
        const char* label;
        const char* first;
        const char* second;
    };
    const Cell cells[] = {{0, "Gamma", "1.2", "1.25"},   {1, "GENERAL PARAMETERS", "", ""}, {2, "Mirror", "1", "0"},
                          {3, "Zoom", "1", "1.23457e+06"}, {5, "Short", "-3", "3"},             {6, "Tint Level", "0.333333", "100"}};
    for (const Cell& cell : cells) {
        EXPECT_EQ(dialog.GetCell(cell.row, 0).toStdString(), cell.label);
        EXPECT_EQ(dialog.GetCell(cell.row, 1).toStdString(), cell.first) << cell.label;
        EXPECT_EQ(dialog.GetCell(cell.row, 2).toStdString(), cell.second) << cell.label;
    }
    EXPECT_EQ(dialog.GetCell(4, 1), QString(255, QLatin1Char('v')));
    dialog.SetOnlyDifferences(false);
    EXPECT_EQ(AddCompareRow(1.2f, &dialog, "Gamma", 1.2f), 7);
}

TEST_F(CompareFixture, EqualSetupsShowOnlyTheSectionLines) {
    CSetupCompare dialog(&links, &preview);
    ASSERT_TRUE(dialog.Create(&preview));
    const std::vector<std::string> sections = {"GENERAL PARAMETERS", "CONTRAST PARAMETERS", "TEXTURE PARAMETERS",
                                               "CC PARAMETERS",      "AUTO PARAMETERS",     "DOT PARAMETERS",
                                               "ICM PARAMETERS",     "GRADATION PARAMETERS", "MISC. PARAMETERS"};
    EXPECT_EQ(Labels(dialog), sections);
    EXPECT_EQ(FindRow(dialog, "Extended White"), -1);

    links.stored.m_gamma = links.correction.m_gamma + 0.5f;
    links.stored.m_ev = 1.5;
    dialog.SendMessage(kWmCommand, CSetupCompare::kRefreshId, 0);
    const int gamma = FindRow(dialog, "Gamma");
    ASSERT_GE(gamma, 0);
    EXPECT_EQ(dialog.GetCell(gamma, 2).toStdString(), std::to_string(links.stored.m_gamma).substr(0, 3));
    EXPECT_EQ(Labels(dialog).back(), "Exposure level");

    links.loads = false; // only the level rows, against a new correction
    links.correction.m_ev = 2.0;
    dialog.SendMessage(kWmCommand, CSetupCompare::kRefreshId, 0);
    EXPECT_EQ(Labels(dialog), std::vector<std::string>{"Exposure level"});
}

TEST_F(CompareFixture, CurvesCompareUpToTheShorterOneAndHistogramValuesAreBytes) {
    links.shift = true; // all parameters
    CPointCurve* current = links.correction.GetGradation(1);
    CPointCurve* stored = links.stored.GetGradation(1);
    current->Reset();
    stored->Reset();
    for (int i = current->GetPointCount(); i < 5; ++i)
        current->AddPoint(static_cast<std::uint8_t>(40 + i * 20), static_cast<std::uint8_t>(30 + i * 20));
    while (stored->GetPointCount() > 3)
        stored->RemovePoint(1);
    for (int i = stored->GetPointCount(); i < 3; ++i)
        stored->AddPoint(static_cast<std::uint8_t>(50 + i * 20), static_cast<std::uint8_t>(60 + i * 20));
    ASSERT_EQ(current->GetPointCount(), 5);
    ASSERT_EQ(stored->GetPointCount(), 3);
    links.correction.m_highlight[2] = 0x3FC0;
    CSetupCompare dialog(&links, &preview);
    dialog.SetOnlyDifferences(false);
    ASSERT_TRUE(dialog.Create(&preview));
    dialog.SetOnlyDifferences(false);
    dialog.FillCompareList();
    EXPECT_EQ(CountRows(dialog, "Gradation CurvePoints x [R]"), 3);
    EXPECT_EQ(CountRows(dialog, "Gradation CurvePoints y [R]"), 3);
    EXPECT_EQ(CountRows(dialog, "Gradation CurvePoints dy [R]"), 3);
    EXPECT_EQ(CountRows(dialog, "Color Correction "), 36);
    EXPECT_EQ(dialog.GetCell(FindRow(dialog, "Color Correction [R][R]"), 0).toStdString(), "Color Correction [R][R]");
    EXPECT_GE(FindRow(dialog, "Color Correction [Y][Y]"), 0);
    const int highlight = FindRow(dialog, "Highlight [G]");
    ASSERT_GE(highlight, 0);
    EXPECT_EQ(dialog.GetCell(highlight, 1).toStdString(), "255");
    const int white = FindRow(dialog, "Extended White");
    ASSERT_GE(white, 0);
    EXPECT_EQ(dialog.GetCell(white, 1).toStdString(), "1");
    EXPECT_EQ(dialog.GetCell(white, 2).toStdString(), "1");
}

TEST_F(CompareFixture, SetupNumbersAndTheShiftSwitch) {
    CSetupCompare dialog(&links, &preview);
    ASSERT_TRUE(dialog.Create(&preview));
    EXPECT_EQ(dynamic_cast<QLabel*>(GetDlgItem(&dialog, 2078))->text(), QStringLiteral("4"));
    EXPECT_EQ(dynamic_cast<QLabel*>(GetDlgItem(&dialog, 2079))->text(), QStringLiteral("4294967295"));
    EXPECT_TRUE(dialog.GetCheckBox()->isChecked());

    dialog.GetCheckBox()->setChecked(false);
    links.shift = true;
    dialog.SendMessage(kWmCommand, CSetupCompare::kOnlyDifferencesId, 0);
    EXPECT_TRUE(dialog.IsAllParameters());
    EXPECT_FALSE(dialog.IsOnlyDifferences());
    EXPECT_GE(FindRow(dialog, "Image Correction Version"), 0);
    EXPECT_GE(FindRow(dialog, "HISTOGRAM PARAMETERS"), 0);
    const QString allText = dialog.GetCheckBox()->text();

    links.shift = false;
    dialog.SendMessage(kWmCommand, CSetupCompare::kOnlyDifferencesId, 0);
    EXPECT_FALSE(dialog.IsAllParameters());
    EXPECT_EQ(FindRow(dialog, "Image Correction Version"), -1);
    EXPECT_EQ(FindRow(dialog, "HISTOGRAM PARAMETERS"), -1);
    EXPECT_GE(FindRow(dialog, "Gamma"), 0);
    EXPECT_NE(dialog.GetCheckBox()->text(), allText);
}

TEST_F(CompareFixture, TheListKeepsSevenPixelsToTheEdgesAndTheButtonsStandBelowIt) {
    CSetupCompare dialog(&links, &preview);
    ASSERT_TRUE(dialog.Create(&preview));
    for (const QSize size : {QSize(600, 500), QSize(420, 330)}) {
        dialog.resize(size);
        dialog.show();
        QCoreApplication::processEvents();
        const QRect list = dialog.GetList()->geometry();
        const QRect check = dialog.GetCheckBox()->geometry();
        const QRect refresh = GetDlgItem(&dialog, CSetupCompare::kRefreshId)->geometry();
        EXPECT_EQ(list.left(), 7);
        EXPECT_EQ(dialog.width() - 1 - list.right(), 7);
        EXPECT_EQ(list.top(), 7 + check.height() + 7) << "the numbers' strip is as high as the check box";
        EXPECT_EQ(check.left(), 7);
        EXPECT_GE(check.top(), list.bottom() + 1 + 7);
        EXPECT_EQ(refresh.top(), list.bottom() + 1 + 7);
        EXPECT_EQ(refresh.right(), list.right());
        EXPECT_EQ(dialog.height() - 1 - refresh.bottom(), 7);
    }
}

TEST_F(CompareFixture, WithoutACurrentSetupTheWindowStaysEmpty) {
    links.index = -1;
    CSetupCompare dialog(&links, &preview);
    ASSERT_TRUE(dialog.Create(&preview));
    EXPECT_EQ(dialog.GetRowCount(), 0);
}

} // namespace
