// CNewMotorPositionsDialog: the technician's dialog for a film scanner's calibrated motor
// positions and identity strings. Three columns show the positions in use (editable), the
// stored copy and the factory copy; the serial numbers and the model option can be edited;
// positions are imported from and exported to text files, reset to the factory or default
// values, and written back through the scanner's mode pages.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QDialog>

#include "scanner/MotorPositionsText.h"
#include "ui/kit/IDTypeMap.h"
#include "ui/kit/ThemedButton.h"

class CScannerSCSI;
class CThemeComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CNewMotorPositionsDialog : public QDialog, public CIDTypeMap {
public:
    static constexpr int kTemplateId = 341;
    enum EColumn { kCurrentColumn = 0, kStoredColumn = 1, kFactoryColumn = 2 };
    static constexpr int kRows = 8;
    static constexpr int kSingles = 3;
    static constexpr int kEditsPerColumn = kRows * 3 + kSingles;
    // The motor index of each row of three edits, and of the first two single DRUM edits.
    static constexpr std::array<int, kRows> kRowIndexes = {3, 16, 7, 18, 9, 17, 19, 14};
    static constexpr int kUseFactoryId = 1004;
    static constexpr int kWriteId = 1001;
    static constexpr int kImportId = 1005;
    static constexpr int kExportId = 1569;
    static constexpr int kCCDLimitsId = 1006;
    static constexpr int kDefaultsId = 1007;
    static constexpr int kScannerSerialId = 1038;
    static constexpr int kMainBoardSerialId = 1039;
    static constexpr int kCCDSerialId = 1040;
    static constexpr int kModelOptionId = 1571;
    static constexpr int kOptionCheckId = 1573;
    static constexpr int kDustCheckId = 1698;
    static constexpr int kInfoId = 1609;
    static constexpr int kInfo1Id = 1610;
    static constexpr int kModelNameId = 2118;
    static constexpr int kProcessorBoardId = 1730;
    static constexpr int kProcessorBoardLabelId = 1842;
    // The row labels `txt0`..`txt4`: the rows of motor indexes 3, 16, 7, 18; the rows of 9,
    // 17, 19, 14; the single DRUM edits of index 15, of index 1 and the last one.
    static constexpr int kRowLabelCount = 5;
    static constexpr std::array<int, kRowLabelCount> kRowLabelIds = {1575, 1640, 1576, 1577, 1578};
    // The processor boards the Sindral 550's choice offers at least (board numbers from 1).
    static constexpr int kProcessorBoards = 4;
    static constexpr unsigned kUseFactoryText = 41678;
    static constexpr unsigned kUseEditedText = 41679;
    static constexpr unsigned kDefaultsText = 41709;
    static constexpr unsigned kCCDLimitsFilterText = 43025;

    explicit CNewMotorPositionsDialog(CScannerSCSI* scanner, QWidget* parent = nullptr);
    ~CNewMotorPositionsDialog() override;

    void FillMap() override;
    bool OnInitDialog();
    int DoModal();

    // The command handlers.
    void OnOK();
    void OnCancel();
    // Escape and the close box take the Cancel road.
    void reject() override { OnCancel(); }
    void OnUseFactory();
    void OnWriteToScanner();
    void OnImport();
    void OnExport();
    void OnLoadCCDLimits();
    void OnDefaults();
    // Import and export with the file already chosen; false when the file cannot be read or
    // written (nothing changes).
    bool ImportFile(const std::string& path);
    bool ExportFile(const std::string& path);

    void ShowPositions(const MotorPositionSet& set, int column, bool identity, bool valid);
    void ReadPositions(int column, MotorPositionSet& set) const;
    bool CheckSerialModel(bool fromEdit);

    // The edit of a column's row (0..7, value 0..2) or single (8..10, DRUM only).
    static int EditId(int column, int row, int value);
    // The motor index of the last single edit on the scanner's interface class.
    int LastSingleIndex() const;
    // The serial digit the scanner type requires ('\0' when any passes).
    static char RequiredSerialDigit(int scannerType);

    const MotorPositionSet& GetCurrentSet() const { return m_current; }
    bool IsApplyOnOK() const { return m_applyOnOK; }
    bool IsFactoryValid() const { return m_factoryValid; }
    bool IsStoredValid() const { return m_storedValid; }
    // The board number the processor board choice shows (its position + 1).
    int GetSelectedProcessorBoard() const;

private:
    void BuildControls();
    bool IsMotorCommandModel() const;
    int InterfaceClass() const;
    bool IsRowShown(int row) const;
    bool IsSingleShown(int single) const;
    int SingleIndex(int single) const;
    void ReadFactorySet();
    void ReadStoredSet();
    bool ModelOptionFrom(const MotorIdentityStrings& identity) const;
    void StoreModelOption(std::string& flags, bool on) const;
    void StoreSerials();
    void ShowSerials(const MotorIdentityStrings& identity);
    MotorIdentityStrings ScannerIdentity() const;
    bool IsType9() const;
    // Hides the labels of hidden rows and gives the two last their catalogue texts.
    void ShowRowLabels();
    // Reads the motor table page and selects its board number in the choice (type 9).
    void ShowProcessorBoard();
    // Sets bit 2 of the registry byte to the model option, clears bits 3 to 7 and writes the
    // page.
    void WriteRegistryOption(bool on);

    CScannerSCSI* m_scanner;
    std::array<std::array<QLineEdit*, kEditsPerColumn>, 3> m_edits{};
    QLineEdit* m_scannerSerial = nullptr;
    QLineEdit* m_mainBoardSerial = nullptr;
    QLineEdit* m_ccdSerial = nullptr;
    // The buttons and check boxes are themed buttons on the shared theme helper.
    CXPStyleButtonST* MakeThemedButton(int id, int style, const QString& text);
    CThemeHelperST m_theme;
    CXPStyleButtonST* m_modelOption = nullptr;
    CXPStyleButtonST* m_optionCheck = nullptr;
    CXPStyleButtonST* m_dustCheck = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_info1 = nullptr;
    QLabel* m_modelName = nullptr;
    std::array<QLabel*, kRowLabelCount> m_rowLabels{};
    CThemeComboBox* m_processorBoard = nullptr;
    QLabel* m_processorBoardLabel = nullptr;
    QPushButton* m_useFactory = nullptr;
    QPushButton* m_write = nullptr;

    MotorPositionSet m_current{};
    MotorPositionSet m_stored{};
    MotorPositionSet m_factory{};
    MotorPositionSet m_scratch{};
    MotorIdentityStrings m_identityAtOpen;
    std::uint16_t m_identityValueAtOpen = 0;
    MotorIdentityStrings m_imported;
    bool m_hasImported = false;
    bool m_factoryValid = false;
    bool m_storedValid = false;
    bool m_modelOptionState = false;
    bool m_option8Found = false;
    bool m_option8Write = false;
    bool m_applyOnOK = false;
};
