#include "ui/tools/BatchScanRun.h"

#include <exception>

#include "ui/frame/BatchItem.h"

namespace {

// A list with done and not-done entries resumes with the not-done ones; any other list is
// scanned again from the start.
void PrepareBatchEntries(const std::vector<CBatchItem*>& entries, const BatchStateSetter& setState) {
    bool hasDone = false;
    bool hasPending = false;
    for (CBatchItem* entry : entries) {
        if (!entry)
            continue;
        (entry->GetState() == CBatchItem::eDone ? hasDone : hasPending) = true;
        if (hasDone && hasPending)
            break;
    }
    const bool resume = hasDone && hasPending;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        CBatchItem* entry = entries[i];
        if (!entry || (resume && entry->GetState() == CBatchItem::eDone))
            continue;
        setState(i, CBatchItem::eWaiting);
        entry->SetErrorCause(0);
    }
}

// Scans one entry; an exception is reported and fails the entry (it is never counted as
// written).
int ScanBatchEntry(CBatchItem& entry, std::size_t index, IBatchRunHost& host,
                   const BatchStateSetter& setState) {
    setState(index, CBatchItem::eScanning);
    const std::u16string path = entry.GetDestination();
    host.BeginScan();
    const std::uint64_t start = host.GetTickCount();
    int result = kBatchScanThrew;
    try {
        result = host.ScanEntry(path);
    } catch (const std::exception& error) {
        host.ReportScanError(error.what());
        result = kBatchScanThrew;
    } catch (...) {
        host.ReportScanError("unknown error");
        result = kBatchScanThrew;
    }
    entry.SetElapsedMs(static_cast<std::uint32_t>(host.GetTickCount() - start));
    host.EndScan();
    return result;
}

} // namespace

int RunBatch(const std::vector<CBatchItem*>& entries, IBatchRunHost& host, bool previewOff, int& currentIndex,
             const BatchStateSetter& listStates) {
    currentIndex = -1;
    if (!host.CanStart())
        return 0;
    const BatchStateSetter setState =
        listStates ? listStates : [&entries](std::size_t i, std::int32_t state) { entries[i]->SetState(state); };
    PrepareBatchEntries(entries, setState);
    host.RepaintEntries();
    if (!host.CheckTargets(entries)) {
        host.RepaintEntries();
        return 0;
    }

    host.SaveSetup(previewOff);
    host.OpenLoopLog();
    const bool useLink = host.UseLink();
    const bool repeat = host.RepeatForever();
    std::vector<CBatchItem*> doneFiles;
    host.ShowRunStatus();
    const bool autoFocus = host.GetAutoFocus();
    host.SetAutoFocus(false);

    int result = -1;
    std::size_t index = 0;
    while (result == -1 && index < entries.size()) {
        CBatchItem* entry = entries[index];
        if (entry && entry->GetState() == CBatchItem::eWaiting) {
            currentIndex = static_cast<int>(index);
            host.ShowRemaining(currentIndex);
            result = host.ApplyEntry(*entry, previewOff);
            if (result == -1) {
                result = ScanBatchEntry(*entry, index, host, setState);
                if (result == -1) {
                    setState(index, CBatchItem::eDone);
                    if (useLink && !repeat)
                        doneFiles.push_back(entry);
                    host.RepaintEntries();
                    host.Pause(kBatchPauseMs);
                }
            }
            if (result == 1) {
                setState(index, CBatchItem::eWaiting);
                host.RepaintEntries();
                if (index + 1 < entries.size()) {
                    if (host.AskContinue(entry->GetDestination()))
                        result = -1;
                } else {
                    host.Pause(kBatchPauseMs);
                }
            } else if (result != -1) {
                setState(index, CBatchItem::eFailed);
                host.RepaintEntries();
                host.Pause(kBatchPauseMs);
            }
            host.LogLoopStep();
        }
        ++index;
        if (repeat && result == -1 && index >= entries.size()) {
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i] && entries[i]->GetState() != CBatchItem::eWaiting)
                    setState(i, CBatchItem::eWaiting);
            host.RepaintEntries();
            index = 0;
        }
    }

    host.ShowRemaining(0);
    host.ShowTotals();
    host.SetAutoFocus(autoFocus);
    host.RestoreSetup(previewOff);
    if (useLink && !repeat)
        for (CBatchItem* done : doneFiles)
            host.OpenInLinkedApp(done->GetDestination());
    host.CloseLoopLog();
    currentIndex = -1;
    return result;
}

SBatchRemaining ComputeBatchRemaining(std::uint64_t pendingBytes, std::int64_t pendingSeconds,
                                      std::uint64_t entryBytes, std::int64_t entrySeconds, std::int32_t position,
                                      std::int32_t minimum, std::int32_t maximum) {
    double fraction = 0.0;
    if (maximum > minimum && position > minimum) {
        const auto span = static_cast<std::uint32_t>(maximum) - static_cast<std::uint32_t>(minimum);
        const auto done = static_cast<std::uint32_t>(position) - static_cast<std::uint32_t>(minimum);
        fraction = done >= span ? 1.0 : static_cast<double>(done) / static_cast<double>(span);
    }
    const auto doneBytes = static_cast<std::uint64_t>(static_cast<double>(entryBytes) * fraction);
    const auto doneSeconds = static_cast<std::int64_t>(static_cast<double>(entrySeconds) * fraction);
    SBatchRemaining remaining;
    remaining.bytes = pendingBytes > doneBytes ? pendingBytes - doneBytes : 0;
    remaining.seconds = pendingSeconds > doneSeconds ? pendingSeconds - doneSeconds : 0;
    return remaining;
}
