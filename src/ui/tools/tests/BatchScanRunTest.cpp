// The batch run over a recording host: which entries are scanned, what a cancel, a failure
// and an exception do, what comes back after the run, and the remaining figures of the
// progress.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/BatchItem.h"
#include "ui/tools/BatchScanRun.h"

namespace {

using State = CBatchItem::EState;

class CRecordingRunHost : public IBatchRunHost {
public:
    bool CanStart() override { return canStart; }
    bool CheckTargets(const std::vector<CBatchItem*>&) override { return targetsOk; }
    void SaveSetup(bool previewOff) override {
        if (previewOff)
            savedGamma = gamma;
    }
    void RestoreSetup(bool previewOff) override {
        if (previewOff)
            gamma = savedGamma;
    }
    bool GetAutoFocus() override { return autoFocus; }
    void SetAutoFocus(bool on) override { autoFocus = on; }
    bool UseLink() override { return useLink; }
    bool RepeatForever() override { return repeat; }
    void ShowRemaining(int) override {}
    void ShowTotals() override {}
    int ApplyEntry(CBatchItem& entry, bool) override {
        gamma = entry.GetCorrection()->m_gamma;
        return -1;
    }
    void BeginScan() override { ++imaging; }
    void EndScan() override { --imaging; }
    int ScanEntry(const std::u16string& path) override {
        EXPECT_TRUE(autoFocus == false) << "auto focus is off while scanning";
        scanned.push_back(path);
        ticks += 250;
        if (static_cast<int>(scanned.size()) == failAtScan)
            return 3;
        auto found = results.find(path);
        if (found == results.end())
            return -1;
        if (found->second == 99)
            throw std::runtime_error("device gone");
        return found->second;
    }
    void ReportScanError(const std::string& what) override { errors.push_back(what); }
    std::uint64_t GetTickCount() override { return ticks; }
    void Pause(int ms) override { pauses.push_back(ms); }
    bool AskContinue(const std::u16string& path) override {
        asked.push_back(path);
        return continueAfterCancel;
    }
    void OpenInLinkedApp(const std::u16string& path) override { linked.push_back(path); }
    void OpenLoopLog() override { loopLog.push_back("open"); }
    void LogLoopStep() override { loopLog.push_back("step " + std::to_string(scanned.size())); }
    void CloseLoopLog() override { loopLog.push_back("close"); }

    bool canStart = true;
    bool targetsOk = true;
    bool autoFocus = true;
    bool useLink = false;
    bool continueAfterCancel = true;
    bool repeat = false;
    int failAtScan = 0; // the scan (counted from 1) that fails
    float gamma = 1.0f;
    float savedGamma = 0.0f;
    int imaging = 0;
    std::uint64_t ticks = 1000;
    std::map<std::u16string, int> results; // path -> scan result (99 throws)
    std::vector<std::u16string> scanned, asked, linked;
    std::vector<std::string> errors, loopLog;
    std::vector<int> pauses;
};

class BatchScanRunTest : public ::testing::Test {
protected:
    void Add(const std::u16string& path, State state, float gamma = 1.5f) {
        CImageCorrection correction;
        correction.m_gamma = gamma;
        CImageDescription description;
        description.SetDefaults();
        description.m_cropRight = 1.0f;
        description.m_cropBottom = 1.0f;
        m_items.push_back(std::make_unique<CBatchItem>(path, &correction, &description, nullptr));
        m_items.back()->SetState(state);
    }
    std::vector<CBatchItem*> Entries() {
        std::vector<CBatchItem*> out;
        for (auto& item : m_items)
            out.push_back(item.get());
        return out;
    }
    std::vector<int> States() {
        std::vector<int> out;
        for (auto& item : m_items)
            out.push_back(item->GetState());
        return out;
    }
    int Run(bool previewOff = true) {
        int current = 7;
        const int result = RunBatch(Entries(), host, previewOff, current);
        EXPECT_EQ(current, -1);
        EXPECT_EQ(host.imaging, 0);
        EXPECT_TRUE(host.autoFocus) << "auto focus comes back";
        return result;
    }

    CRecordingRunHost host;
    std::vector<std::unique_ptr<CBatchItem>> m_items;
};

TEST_F(BatchScanRunTest, WhichEntriesAreScanned) {
    struct Case {
        std::vector<State> before;
        std::vector<std::u16string> scanned;
    };
    const std::vector<Case> cases = {
        {{State::eDone, State::eWaiting, State::eFailed}, {u"/1", u"/2"}}, // resume: pending and failed
        {{State::eDone, State::eDone}, {u"/0", u"/1"}},                     // all done: all again
        {{State::eWaiting, State::eWaiting}, {u"/0", u"/1"}},
    };
    for (const Case& c : cases) {
        m_items.clear();
        host = CRecordingRunHost();
        for (std::size_t i = 0; i < c.before.size(); ++i)
            Add(u"/" + std::u16string(1, char16_t(u'0' + i)), c.before[i]);
        EXPECT_EQ(Run(), -1);
        EXPECT_EQ(host.scanned, c.scanned);
        EXPECT_EQ(States(), std::vector<int>(c.before.size(), State::eDone));
        EXPECT_EQ(host.pauses, std::vector<int>(c.scanned.size(), kBatchPauseMs));
        EXPECT_EQ(m_items.back()->GetElapsedMs(), 250u);
    }
}

TEST_F(BatchScanRunTest, CancelFailureAndExceptionEndings) {
    // Cancel on the last entry: no question, a pause, the entry stays pending.
    Add(u"/a", State::eWaiting);
    Add(u"/b", State::eWaiting);
    host.results[u"/b"] = 1;
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(States(), (std::vector<int>{State::eDone, State::eWaiting}));
    EXPECT_EQ(host.pauses.size(), 2u);

    // Cancel with OK continues; the cancelled entry stays pending for a later run.
    m_items.clear();
    host = CRecordingRunHost();
    Add(u"/a", State::eWaiting);
    Add(u"/b", State::eWaiting);
    host.results[u"/a"] = 1;
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(host.asked, std::vector<std::u16string>{u"/a"});
    EXPECT_EQ(States(), (std::vector<int>{State::eWaiting, State::eDone}));

    // Cancel and stop: nothing after it is scanned.
    m_items.clear();
    host = CRecordingRunHost();
    host.continueAfterCancel = false;
    Add(u"/a", State::eWaiting);
    Add(u"/b", State::eWaiting);
    host.results[u"/a"] = 1;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(host.scanned, std::vector<std::u16string>{u"/a"});

    // A failure and an exception both stop the run, fail the entry and leave the rest pending.
    for (int failure : {2, 99}) {
        m_items.clear();
        host = CRecordingRunHost();
        host.useLink = true;
        Add(u"/a", State::eWaiting);
        Add(u"/b", State::eWaiting);
        Add(u"/c", State::eWaiting);
        host.results[u"/b"] = failure;
        EXPECT_NE(Run(), -1);
        EXPECT_EQ(States(), (std::vector<int>{State::eDone, State::eFailed, State::eWaiting}));
        EXPECT_EQ(host.linked, std::vector<std::u16string>{u"/a"}) << "a failed entry is never handed on";
        EXPECT_EQ(host.errors.size(), failure == 99 ? 1u : 0u);
    }
}

TEST_F(BatchScanRunTest, TheRepeatingDebugValueScansTheListAgainUntilAScanFails) {
    // Two entries, the fifth scan fails: /a, /b, /a, /b, /a; every entry worked on is one
    // step of the loop log; nothing goes to the linked application while repeating.
    host.repeat = true;
    host.useLink = true;
    host.failAtScan = 5;
    Add(u"/a", State::eWaiting);
    Add(u"/b", State::eWaiting);
    EXPECT_EQ(Run(), 3);
    EXPECT_EQ(host.scanned, (std::vector<std::u16string>{u"/a", u"/b", u"/a", u"/b", u"/a"}));
    EXPECT_EQ(States(), (std::vector<int>{State::eFailed, State::eWaiting}));
    EXPECT_TRUE(host.linked.empty());
    EXPECT_EQ(host.loopLog,
              (std::vector<std::string>{"open", "step 1", "step 2", "step 3", "step 4", "step 5", "close"}));

    // Without it the list runs once; a run that does not start opens no log.
    m_items.clear();
    host = CRecordingRunHost();
    Add(u"/a", State::eWaiting);
    Add(u"/b", State::eWaiting);
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(host.scanned.size(), 2u);
    host.loopLog.clear();
    host.canStart = false;
    Run();
    EXPECT_TRUE(host.loopLog.empty());
}

TEST_F(BatchScanRunTest, GlobalSetupComesBackOnlyWithThePreviewToggleOff) {
    Add(u"/a", State::eWaiting, 2.2f);
    host.gamma = 1.0f;
    Run(true);
    EXPECT_FLOAT_EQ(host.gamma, 1.0f);
    m_items.front()->SetState(State::eWaiting);
    Run(false);
    EXPECT_FLOAT_EQ(host.gamma, 2.2f);
}

TEST_F(BatchScanRunTest, NothingRunsWhenTheStartOrTheTargetCheckFails) {
    Add(u"/a", State::eFailed);
    host.canStart = false;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(m_items[0]->GetState(), State::eFailed) << "the list is untouched without a device";
    host.canStart = true;
    host.targetsOk = false;
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(host.scanned.empty());
    EXPECT_EQ(m_items[0]->GetState(), State::eWaiting);
}

TEST(BatchRemainingTest, ProgressFractionNeverDividesByZeroOrWraps) {
    struct Case {
        std::int32_t position, minimum, maximum;
        std::uint64_t bytes;
        std::int64_t seconds;
    };
    // Pending 1000 bytes / 100 s, the current entry 400 bytes / 40 s.
    const Case cases[] = {
        {50, 0, 100, 800, 80},       // half done
        {5, 5, 5, 1000, 100},        // maximum = minimum
        {2, 5, 10, 1000, 100},       // position below minimum
        {-10, -20, 0, 800, 80},      // negative range
        {300, 0, 100, 600, 60},      // beyond maximum: the whole entry
        {1, 0, 3, 867, 87},          // floors
    };
    for (const Case& c : cases) {
        const SBatchRemaining r = ComputeBatchRemaining(1000, 100, 400, 40, c.position, c.minimum, c.maximum);
        EXPECT_EQ(r.bytes, c.bytes) << c.position << " " << c.minimum << " " << c.maximum;
        EXPECT_EQ(r.seconds, c.seconds) << c.position << " " << c.minimum << " " << c.maximum;
    }
    EXPECT_EQ(ComputeBatchRemaining(100, 10, 400, 40, 100, 0, 100).bytes, 0u) << "never below zero";
}

} // namespace
