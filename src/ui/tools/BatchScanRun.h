// The batch run: the pending entries of the batch list are scanned one after another, each
// with its own setup and target, with a pause between entries, a question when a scan was
// cancelled and a stop at the first failure. What the run needs of the program goes through
// IBatchRunHost, so the sequence is the same with the application and with a test's fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CBatchItem;

class IBatchRunHost {
public:
    virtual ~IBatchRunHost() = default;

    // The preview window, its device and the image data are there and the device is real;
    // reports the reason itself when not.
    virtual bool CanStart() = 0;
    // The targets and free space of the pending entries; false ends the run before it starts.
    virtual bool CheckTargets(const std::vector<CBatchItem*>& entries) = 0;
    // Takes a copy of the global setup, the source type and the file kind; with the preview
    // toggle off the source becomes the scanner and the file kind a scan.
    virtual void SaveSetup(bool previewOff) = 0;
    // Gives back what SaveSetup took when the preview toggle was off.
    virtual void RestoreSetup(bool previewOff) = 0;
    virtual bool GetAutoFocus() = 0;
    // Sets the preview window's auto focus toggle, the description and what follows them.
    virtual void SetAutoFocus(bool on) = 0;
    // The preference to hand the written files to the linked application.
    virtual bool UseLink() = 0;
    // The debug value that repeats the list until a scan fails or is cancelled.
    virtual bool RepeatForever() = 0;
    virtual void ShowRunStatus() {}
    // The pending size and time from `from` on; the totals of the whole list.
    virtual void ShowRemaining(int from) = 0;
    virtual void ShowTotals() = 0;
    virtual void RepaintEntries() {}
    // Applies the entry to the preview: -1 when applied.
    virtual int ApplyEntry(CBatchItem& entry, bool noPreview) = 0;
    // Around the scan: the imaging count and the monitor-profile poll.
    virtual void BeginScan() = 0;
    virtual void EndScan() = 0;
    // Scans into the path: -1 written, 1 cancelled, another value failed. May throw.
    virtual int ScanEntry(const std::u16string& path) = 0;
    // Reports the exception a scan threw; called inside the catch block.
    virtual void ReportScanError(const std::string& what) = 0;
    virtual std::uint64_t GetTickCount() = 0;
    virtual void Pause(int milliseconds) = 0;
    // The cancel question with the entry's path: true to go on with the following entries.
    virtual bool AskContinue(const std::u16string& path) = 0;
    virtual void OpenInLinkedApp(const std::u16string& path) = 0;
    // The loop log of the debug key "loopforever": opened when the run is set up, one step
    // counted after each entry worked on, closed when the run ends.
    virtual void OpenLoopLog() {}
    virtual void LogLoopStep() {}
    virtual void CloseLoopLog() {}
};

// The pause between entries.
inline constexpr int kBatchPauseMs = 3000;
// The result a scan that threw leaves: the entry failed and the run stops.
inline constexpr int kBatchScanThrew = 3;

// Sets the state of the entry at an index of the list (the batch list's own setter, which
// also redraws the list); without one each entry takes its state itself.
using BatchStateSetter = std::function<void(std::size_t index, std::int32_t state)>;

// Runs the list. `previewOff`: the preview toggle was off at the start, so the entries are
// scanned without new previews and the global setup comes back afterwards. `currentIndex`
// is the entry in work while the run goes on and -1 before and after it. Answers the last
// result (-1 when every pending entry was written, 0 when the run did not start).
int RunBatch(const std::vector<CBatchItem*>& entries, IBatchRunHost& host, bool previewOff, int& currentIndex,
             const BatchStateSetter& listStates = {});

// The remaining figures while an entry scans: the pending bytes and seconds less the part of
// the current entry that the progress (position between minimum and maximum) says is done.
// A progress without range or with a position below its minimum counts nothing done; one
// beyond its maximum counts the whole entry.
struct SBatchRemaining {
    std::uint64_t bytes = 0;
    std::int64_t seconds = 0;
};
SBatchRemaining ComputeBatchRemaining(std::uint64_t pendingBytes, std::int64_t pendingSeconds,
                                      std::uint64_t entryBytes, std::int64_t entrySeconds, std::int32_t position,
                                      std::int32_t minimum, std::int32_t maximum);
