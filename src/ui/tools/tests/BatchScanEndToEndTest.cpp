// A batch run end to end: the real run, target check and batch entries over the real SCSI
// scanner object on the simulated film scanner, the real image data and the application's
// save road; the files are read back by tiffinfo.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "color/ColorManager.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "platform/StringConversions.h"
#include "film/FrameManager.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/SetupCopy.h"
#include "scanner/Scanner.h"
#include "scanner/ScannerSCSIPC.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "testing/DeviceImageData.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "tiff/ImageFileDirectory.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/SaveScan.h"
#include "ui/tools/BatchScanRun.h"
#include "ui/tools/BatchTargetCheck.h"

namespace batch_e2e {

namespace fs = std::filesystem;

class CQuietMessages : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t, int) override { return {}; }
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

class CPlainSaveLinks : public ISaveScanLinks {
public:
    bool IsCameraMode() override { return false; }
    bool IsCurrentDeviceCamera() override { return false; }
    int GetSaveFileType() override { return eSaveFileTIFF; }
    void SetSaveFileType(int) override {}
    int GetJpegQuality() override { return 80; }
    void SetJpegQuality(int) override {}
    void ShowSaveStatus(unsigned) override {}
    void RefreshAfterFileSave() override {}
    void RefreshScanStatus() override {}
    void EnableScanFileWindow(bool) override {}
    int AskJpegQuality(int value) override { return value; }
    bool RunSaveDialog(const SSaveScanDialog&, std::u16string&) override { return false; }
    bool CanConvertToCMYK() override { return true; }
    bool HasCaptureFlow() override { return false; }
    int GetCaptureSourceKind() override { return 0; }
    std::u16string GetCurrentFilePath() override { return {}; }
    int ExportCurrentShot(const CFileSpec&, int) override { return 0; }
    void AddShotMetadata(CImageFileDirectory&) override {}
    void WriteSettingToFile(const std::u16string&) override {}
    bool ConvertTIFFToJPEG(const CFileSpec&, const CFileSpec&, int) override { return false; }
};

// The application's side of the run, reduced to the image data and the save road.
class CEndToEndHost : public IBatchRunHost, public IBatchTargetSource {
public:
    explicit CEndToEndHost(CDeviceImageData* image, CSaveScanContext* context) : m_image(image), m_context(context) {}
    bool CanStart() override { return true; }
    bool CheckTargets(const std::vector<CBatchItem*>& entries) override {
        std::vector<std::unique_ptr<CEntry>> owned;
        std::vector<IBatchTargetEntry*> list;
        for (CBatchItem* item : entries) {
            owned.push_back(std::make_unique<CEntry>(item));
            list.push_back(owned.back().get());
        }
        return CheckBatchTargets(list, *this);
    }
    EBatchReplace AskReplace(IBatchTargetEntry&) override { return EBatchReplace::eReplace; }
    void ReportCheckFailed() override { ++checkFailures; }
    std::uint64_t GetFreeBytes(const std::u16string&) override { return 1ull << 40; }

    void SaveSetup(bool) override {}
    void RestoreSetup(bool) override {}
    bool GetAutoFocus() override { return false; }
    void SetAutoFocus(bool) override {}
    bool UseLink() override { return false; }
    bool RepeatForever() override { return false; }
    void ShowRemaining(int) override {}
    void ShowTotals() override {}
    int ApplyEntry(CBatchItem& entry, bool) override {
        CopySetupViaStream(&m_image->m_record, entry.GetDescription(), &m_image->m_imageDescription,
                           entry.GetCorrection());
        m_image->GetDeviceScanner()->SetImageDescription(&m_image->m_imageDescription);
        m_image->PrepareCorrection();
        return -1;
    }
    void BeginScan() override {}
    void EndScan() override {}
    int ScanEntry(const std::u16string& path) override { return SaveScanWith(*m_context, path); }
    void ReportScanError(const std::string& what) override { ADD_FAILURE() << what; }
    std::uint64_t GetTickCount() override { return 0; }
    void Pause(int) override {}
    bool AskContinue(const std::u16string&) override { return false; }
    void OpenInLinkedApp(const std::u16string&) override {}

    int checkFailures = 0;

private:
    class CEntry : public IBatchTargetEntry {
    public:
        explicit CEntry(CBatchItem* item) : m_item(item) {}
        bool IsPending() override { return m_item->GetState() == CBatchItem::eWaiting; }
        bool IsFailed() override { return m_item->GetState() == CBatchItem::eFailed; }
        std::u16string GetTargetPath() override { return m_item->GetDestination(); }
        bool WasAddedInWindow() override { return true; }
        std::uint64_t GetByteSize() override { return m_item->GetByteSize(); }
        void MarkFailed(int cause) override {
            m_item->SetState(CBatchItem::eFailed);
            m_item->SetErrorCause(static_cast<std::int16_t>(cause));
        }
        bool ChooseNewTarget() override { return false; }

    private:
        CBatchItem* m_item;
    };

    CDeviceImageData* m_image;
    CSaveScanContext* m_context;
};

std::string Tiffinfo(const fs::path& file) {
    std::string text;
    if (FILE* pipe = popen(("tiffinfo '" + file.string() + "' 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            text += buffer;
        pclose(pipe);
    }
    return text;
}

TEST(BatchScanEndToEnd, TwoEntriesBecomeTiffsOfTheirCropsAndAMissingFolderFails) {
    const fs::path folder = fs::temp_directory_path() / ("vantrel-batch-e2e-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    CFileSpec prefs;
    prefs.SetPath(folder.string());
    CFrameManager frames(prefs);
    CFrameManager* previousFrames = GetFrameManager();
    CMessageFactory* previousMessages = GetMessageFactory();
    CDebugManager* previousDebug = GetDebugManager();
    CQuietMessages messages;
    CDebugManager debug;
    SetFrameManager(&frames);
    SetMessageFactory(&messages);
    SetDebugManager(&debug);
    ResetScanAbort();
    SetFileSpecSeparator('/');

    auto sim = std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral 530", "R123");
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 3), sim);
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 3));
    transport.SetConnected(true);
    std::vector<std::uint8_t> page = CSimulatedFilmScanner::Page(0x20, 25);
    for (int i = 0; i < 4; ++i)
        page[static_cast<std::size_t>(19 + i)] = static_cast<std::uint8_t>(50000u >> (8 * i));
    sim->pages[{0x20, 1}] = page;
    sim->darkConstant = 400;
    sim->whiteConstant = 12000;
    sim->filmConstant = 6200;
    CManualClock clock{1000};
    auto scanner = std::make_unique<CScannerSCSIPC>(&clock);
    scanner->SetAllowedModels(0xFFFF);
    scanner->SetInterface(&transport);
    scanner->SetFolder(prefs);
    {
        CDeviceImageData image(scanner.release());
        CImageDescription& d = image.m_imageDescription;
        d.m_frame = 1;
        d.m_framePosition = 255;
        d.m_resizeLevel = 1;
        d.m_resolution = 1600;
        d.m_zoom = 100.0f;
        d.m_cropLeft = 0.0f;
        d.m_cropTop = 1.0f;
        d.m_cropBottom = 1.254f;
        image.GetDeviceScanner()->SetImageDescription(&d);
        image.m_record.m_mode = eColorModeRGB16;
        image.PrepareCorrection();

        CPlainSaveLinks links;
        unsigned nameCounter = 0;
        int temporaryCounter = 0;
        CSaveScanContext context;
        context.imageData = &image;
        context.links = &links;
        context.freeSpace = [](const std::u16string&) { return std::uint64_t{1} << 40; };
        context.openInLinkedApp = [](const std::u16string&) {};
        context.nameCounter = &nameCounter;
        context.temporaryCounter = &temporaryCounter;

        std::vector<std::unique_ptr<CBatchItem>> items;
        const fs::path wide = folder / "wide.tif";
        const fs::path square = folder / "square.tif";
        const fs::path lost = folder / "missing" / "lost.tif";
        for (auto [path, right] : {std::pair{wide, 0.508f}, std::pair{square, 0.254f}, std::pair{lost, 0.254f}}) {
            d.m_cropRight = right;
            items.push_back(std::make_unique<CBatchItem>(path.u16string(), &image.m_record, &d, &image));
        }
        d.m_cropRight = 0.1f; // the global setup differs from every entry
        std::vector<CBatchItem*> entries;
        for (auto& item : items)
            entries.push_back(item.get());

        CEndToEndHost host(&image, &context);
        int current = 0;
        RunBatch(entries, host, true, current);

        EXPECT_EQ(items[0]->GetState(), CBatchItem::eDone);
        EXPECT_EQ(items[1]->GetState(), CBatchItem::eDone);
        EXPECT_EQ(items[2]->GetState(), CBatchItem::eFailed);
        EXPECT_FALSE(fs::exists(folder / "missing"));
        ASSERT_TRUE(fs::exists(wide));
        ASSERT_TRUE(fs::exists(square));
        if (std::system("command -v tiffinfo >/dev/null 2>&1") == 0) {
            const std::string a = Tiffinfo(wide);
            const std::string b = Tiffinfo(square);
            EXPECT_NE(a.find("Image Width: 320 Image Length: 160"), std::string::npos) << a;
            EXPECT_NE(b.find("Image Width: 160 Image Length: 160"), std::string::npos) << b;
            EXPECT_NE(a.find("Bits/Sample: 16"), std::string::npos) << a;
            EXPECT_NE(b.find("Bits/Sample: 16"), std::string::npos) << b;
        }
    }
    SetFrameManager(previousFrames);
    SetMessageFactory(previousMessages);
    SetDebugManager(previousDebug);
    ResetScanAbort();
    fs::remove_all(folder);
}

} // namespace batch_e2e
