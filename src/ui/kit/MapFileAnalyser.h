// CMapFileAnaLyser: the service staff's modal tool that resolves a crash address to the
// function, object file and source line through the linker map of the program's library.
#pragma once

#include <string>

#include <QDialog>

class QCheckBox;
class QLineEdit;

class CMapFileAnaLyser : public QDialog {
public:
    static constexpr int kAddressEdit = 1897;
    static constexpr int kLoadAddressEdit = 2107;
    static constexpr int kMapPathEdit = 1905;
    static constexpr int kObjectEdit = 1898;
    static constexpr int kFunctionEdit = 1900;
    static constexpr int kLineEdit = 1899;
    static constexpr int kHexModeBox = 1902;
    static constexpr int kBrowseButton = 1895;
    static constexpr int kClearButton = 1906;
    static constexpr int kAnalyseButton = 1001;

    explicit CMapFileAnaLyser(QWidget* parent = nullptr);

    // Command 1001: validates the address and looks it up in the map.
    void Analyse();
    // Command 1906: empties the address and the map path.
    void Clear();
    // Command 1895: asks for the map file.
    void Browse();

    QLineEdit* Edit(int id) const;
    QCheckBox* GetHexModeBox() const { return m_hexMode; }

private:
    QCheckBox* m_hexMode = nullptr;
};
