// The batch scan window the program makes (no run host given) installs the application's
// batch links while it lives: an entry's feeder type and time estimate come from the film
// scanner behind its image data (a simulated scanner behind the real transport).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/FileSpec.h"
#include "film/FrameManager.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedFilmScanner.h"
#include "ui/frame/BatchLinks.h"
#include "ui/tools/BatchScanWindow.h"

namespace {

// Image data whose device scanner is the given one (owned by the test).
class CScannerImageData : public CImageDataPC {
public:
    explicit CScannerImageData(CScanner* scanner) {
        m_owned = m_deviceScanner;
        m_deviceScanner = scanner;
    }
    ~CScannerImageData() override { m_deviceScanner = m_owned; }

private:
    CScanner* m_owned = nullptr;
};

TEST(BatchScanLinks, TheProgramsWindowAsksTheImageDatasScanner) {
    const auto folder = std::filesystem::temp_directory_path() / ("vantrel-batchlinks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    CFileSpec prefs;
    prefs.SetPath(folder.string());
    CFrameManager frames(prefs);
    SetFrameManager(&frames);

    CImageDescription description;
    description.m_frame = 1;
    description.m_framePosition = 255;
    description.m_zoom = 100.0f;
    description.m_resizeLevel = 1;
    description.m_resolution = 1000;
    description.m_cropBottom = 2.54f;
    auto sim = std::make_shared<CSimulatedFilmScanner>("Quorax", "Sindral 540", "R123");
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 3), sim);
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 3));
    transport.SetConnected(true);
    CScannerSCSI scanner;
    scanner.SetInterface(&transport);
    scanner.SetImageDescription(&description);
    CScannerImageData data(&scanner);

    IBatchLinks* const defaults = &GetBatchLinks();
    EXPECT_EQ(defaults->EstimateScanSeconds(&data, &description, 0), 0);
    {
        // The window as the program makes it: no run host given.
        CDlgToolBatchScan program(nullptr, nullptr);
        IBatchLinks& links = GetBatchLinks();
        ASSERT_NE(&links, defaults);
        const std::int32_t expected = scanner.EstimateScanSeconds(&description, 0);
        EXPECT_GT(expected, 0);
        EXPECT_EQ(links.EstimateScanSeconds(&data, &description, 0), expected);
        EXPECT_EQ(links.GetFeederType(&data), scanner.GetFeederType());
        EXPECT_EQ(links.EstimateScanSeconds(nullptr, &description, 0), 0);
        EXPECT_EQ(links.GetFeederType(nullptr), 0);
        EXPECT_FALSE(links.HasPreviewWindow());
    }
    EXPECT_EQ(&GetBatchLinks(), defaults) << "closing the window restores the defaults";

    SetFrameManager(nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace
