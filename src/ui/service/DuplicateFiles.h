// CDuplicateFiles: before a batch save, lists the output files that already exist, each
// with an "Overwrite" check box. "Save" removes the checked names from the caller's list, so
// that the list holds the files not to overwrite; Cancel aborts the save.
#pragma once

#include <string>
#include <vector>

#include "ui/service/RecycleFilesDialog.h"

class CDuplicateFiles : public CRecycleFilesDialog {
public:
    static constexpr int kSaveTextId = 104;

    // `names` (not owned) is the caller's list; null: nothing is removed.
    explicit CDuplicateFiles(std::vector<std::u16string>* names, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void UpdateHeaderText() override {}
    bool ApplyChoice() override;
    std::vector<CColumn> GetColumns() const override;

private:
    std::vector<std::u16string>* m_names;
};
