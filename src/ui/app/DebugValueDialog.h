// CDebugValueDialog: the modal editor of the first 50 debug values, the process-wide table
// of small numbers that diagnostic and experimental code consults. Edit 1214 + i shows
// entry i; OK stores each edit's text as the C library's decimal conversion gives it, cut
// to its low 16 bits; Cancel changes nothing.
#pragma once

#include <QDialog>

#include "ui/frame/DebugWindowLinks.h"

class QLineEdit;

class CDebugValueDialog : public QDialog, public IDebugValueDialog {
public:
    static constexpr int kFirstEdit = 1214;
    static constexpr int kEditedValues = 50;

    explicit CDebugValueDialog(QWidget* parent = nullptr);

    // Loads the values, runs the dialog and, on OK, stores them.
    int DoModal() override;
    // Loading (false) or saving (true) the values through the edits.
    void DoDataExchange(bool save);
    QLineEdit* GetEdit(int index) const;
};
