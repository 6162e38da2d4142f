// A batch entry applied to the preview through the preview side of the batch links: the
// preview window's rotation commands, its no-update bit held only while the entry is applied,
// the prescan asked of the window, the setup controls refreshed with the '/' mark, the view's
// image flag, and the batch scan window's feeder position field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>

#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/preview/Preview.h"
#include "ui/tools/BatchPreviewLinks.h"
#include "ui/tools/BatchScanRun.h"
#include "ui/tools/BatchScanWindow.h"
#include "ui/tools/tests/IdleBatchRunHost.h"

namespace {

class CLinksImageData : public CImageData {
public:
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        return destination;
    }
    void Refresh() override {}
};

// The preview window: records what the links ask of it, with the flag word at each command.
class CRecordingPreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 0; }
    std::uint32_t GetStateWord() override { return word; }
    void SetStateWord(std::uint32_t value) override { word = value; }
    void RunCommand(int command) override {
        calls.push_back("command " + std::to_string(command));
        wordsAtCommands.push_back(word);
    }
    bool NeedsPrescan() override { return needsPrescan; }
    int StartPrescanIfNeeded(bool force) override {
        calls.push_back(std::string("prescan ") + (force ? "forced" : "if needed"));
        return force || needsPrescan ? 0 : -1;
    }
    void UpdateSetupControls(unsigned mask) override { calls.push_back("setup controls " + std::to_string(mask)); }
    void StopPreviewRender() override { calls.push_back("stop render"); }

    std::uint32_t word = 0;
    bool needsPrescan = false;
    std::vector<std::string> calls;
    std::vector<std::uint32_t> wordsAtCommands;
};


class CTestBatchLinks : public CPreviewBatchLinks {
public:
    CTestBatchLinks() {
        description.SetDefaults();
        description.m_cropRight = 1.0f;
        description.m_cropBottom = 1.0f;
        data.SetCorrection(&correction);
        data.SetDescription(&description);
    }
    CImageData* GetImageData() override { return &data; }
    int GetFeederType(CImageData*) override { return feederType; }
    IPreviewWindowLink* GetPreviewWindowLink() override { return withWindow ? &window : nullptr; }
    CPreview* GetPreviewView() override { return view; }
    CDlgToolBatchScan* GetBatchScanWindow() override { return batchWindow; }

    bool withWindow = true;
    int feederType = 0;
    CRecordingPreviewWindow window;
    CPreview* view = nullptr;
    CDlgToolBatchScan* batchWindow = nullptr;
    CImageCorrection correction;
    CImageDescription description;
    CLinksImageData data;
};

class BatchPreviewLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBatchLinks(&links);
        view = std::make_unique<CPreview>(nullptr);
        links.view = view.get();
    }
    void TearDown() override {
        links.view = nullptr;
        view.reset();
        SetBatchLinks(nullptr);
    }
    std::unique_ptr<CBatchItem> Entry(int rotation, int feederPosition = 1) {
        CImageDescription description = links.description;
        description.m_rotation = static_cast<std::int16_t>(rotation);
        description.m_feederPosition = static_cast<std::int16_t>(feederPosition);
        CImageCorrection correction;
        return std::make_unique<CBatchItem>(u"/tmp/x.tif", &correction, &description, &links.data);
    }
    CTestBatchLinks links;
    std::unique_ptr<CPreview> view;
};

TEST_F(BatchPreviewLinksTest, RotationsGoThroughThePreviewWindowsCommandsUnderTheNoUpdateBit) {
    struct Case {
        int current;
        int entry;
        bool shown;
        bool needsPrescan;
        std::vector<std::string> calls;
        bool imageFlagAfter;
    };
    const std::string setup = "setup controls " + std::to_string('/');
    // The window's render is stopped before the entry's setup is copied in.
    const std::string stop = "stop render";
    const Case cases[] = {
        // A shown image is turned by the window's commands; no prescan is asked for.
        {0, 90, true, false, {stop, "command 32921", setup}, true},
        {0, 180, true, false, {stop, "command 32921", "command 32921", setup}, true},
        {0, 270, true, false, {stop, "command 1067", setup}, true},
        // Nothing shown: the view loses its image and a new preview is forced.
        {0, 90, false, false, {stop, "prescan forced", setup}, false},
        // A new preview is due anyway: no turning, the shown image is dropped.
        {0, 90, true, true, {stop, "prescan forced", setup}, false},
        // Same rotation: the window decides whether a prescan is needed.
        {90, 90, true, false, {stop, "prescan if needed", setup}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " -> " + std::to_string(c.entry));
        links.description.m_rotation = static_cast<std::int16_t>(c.current);
        std::unique_ptr<CBatchItem> entry = Entry(c.entry);
        view->SetHasImage(c.shown);
        links.window.needsPrescan = c.needsPrescan;
        links.window.calls.clear();
        links.window.wordsAtCommands.clear();
        links.window.word = 0x10000;
        EXPECT_EQ(entry->PrepareAndApply(false), -1);
        EXPECT_EQ(links.window.calls, c.calls);
        for (std::uint32_t word : links.window.wordsAtCommands)
            EXPECT_EQ(word, 0x10000u | CPreviewBatchLinks::kNoUpdateBit) << "held while the preview turns";
        EXPECT_EQ(links.window.word, 0x10000u) << "the bit is given back, the others left alone";
        EXPECT_EQ(view->ShowsImage(), c.imageFlagAfter);
    }

    // A window that had the bit set keeps it.
    links.description.m_rotation = 0;
    links.window.word = CPreviewBatchLinks::kNoUpdateBit;
    EXPECT_EQ(Entry(0)->PrepareAndApply(false), -1);
    EXPECT_EQ(links.window.word, CPreviewBatchLinks::kNoUpdateBit);

    // Without the preview window nothing is applied.
    links.withWindow = false;
    links.window.calls.clear();
    EXPECT_EQ(Entry(90)->PrepareAndApply(false), 0);
    EXPECT_TRUE(links.window.calls.empty());
}

TEST_F(BatchPreviewLinksTest, TheEntrysFeederPositionReachesTheBatchWindowAndForcesAPreview) {
    CDlgToolBatchScan window(nullptr, nullptr, std::make_unique<CIdleRunHost>());
    links.batchWindow = &window;
    auto* field = qobject_cast<QLineEdit*>(GetDlgItem(&window, CDlgToolBatchScan::kFeederFieldId));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("1"));
    links.description.m_rotation = 0;
    view->SetHasImage(true);

    struct Case {
        int feederType;
        int position;
        const char* prescan;
    };
    const Case cases[] = {{1, 7, "prescan forced"}, {1, 7, "prescan if needed"}, {0, 3, "prescan if needed"}};
    for (const Case& c : cases) {
        links.feederType = c.feederType;
        links.window.calls.clear();
        EXPECT_EQ(Entry(0, c.position)->PrepareAndApply(false), -1);
        EXPECT_EQ(field->text().toInt(), c.position);
        EXPECT_EQ(window.GetFeederPosition(), c.position);
        ASSERT_GE(links.window.calls.size(), 2u);
        EXPECT_EQ(links.window.calls[1], c.prescan) << c.feederType << " " << c.position;
    }
    links.batchWindow = nullptr;
}

} // namespace
