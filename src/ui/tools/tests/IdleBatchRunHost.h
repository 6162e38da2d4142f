#pragma once

// A batch run host that refuses every run: for the batch window's tests that never scan.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/tools/BatchScanRun.h"

class CIdleRunHost : public IBatchRunHost {
public:
    bool CanStart() override { return false; }
    bool CheckTargets(const std::vector<CBatchItem*>&) override { return false; }
    void SaveSetup(bool) override {}
    void RestoreSetup(bool) override {}
    bool GetAutoFocus() override { return false; }
    void SetAutoFocus(bool) override {}
    bool UseLink() override { return false; }
    bool RepeatForever() override { return false; }
    void ShowRemaining(int) override {}
    void ShowTotals() override {}
    int ApplyEntry(CBatchItem&, bool) override { return -1; }
    void BeginScan() override {}
    void EndScan() override {}
    int ScanEntry(const std::u16string&) override { return -1; }
    void ReportScanError(const std::string&) override {}
    std::uint64_t GetTickCount() override { return 0; }
    void Pause(int) override {}
    bool AskContinue(const std::u16string&) override { return false; }
    void OpenInLinkedApp(const std::u16string&) override {}
};
