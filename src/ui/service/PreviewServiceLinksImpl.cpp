#include "ui/service/PreviewServiceLinksImpl.h"

#include "ui/frame/PreviewServiceLinks.h"
#include "ui/service/ColorTempPanel.h"
#include "ui/service/LogProgressWindow.h"
#include "ui/service/PreviewNeighbours.h"
#include "ui/service/RecycleDialogs.h"
#include "ui/service/RuvoBatchErrorDialog.h"
#include "ui/service/ServiceCalibrationDialogs.h"
#include "ui/service/SetupCompare.h"
#include "ui/service/SetupMenuWindow.h"

namespace {

class CServicePreviewLinks : public IPreviewServiceLinks {
public:
    IPreviewDeviceNeighbours* GetDeviceNeighbours() override { return &GetPreviewNeighbours(); }
    std::unique_ptr<IPreviewCalibrationDialogs> CreateCalibrationDialogs(CScannerSCSI* scanner,
                                                                         QWidget* parent) override {
        return std::make_unique<CServiceCalibrationDialogs>(scanner, parent);
    }
    QWidget* CreateColorTempPanel(QWidget* parent) override { return new CColorTempECChildWindow(parent); }
    bool ShowRecycleFilesDialog(const std::vector<std::u16string>& paths, QWidget* parent) override {
        return ::ShowRecycleFilesDialog(paths, parent);
    }
    int GetPreviewRecycleMode() override { return ::GetPreviewRecycleMode(); }
    void BeginLogEntry(int kind, const std::string& text, int width, int height, const std::uint8_t* pixels) override {
        ::BeginLogEntry(kind, text, nullptr, width, height, pixels);
    }
    void CommitLogEntry() override { ::CommitLogEntry(); }
    void SetLogEntryKind(int kind) override { ::SetLogEntryKind(kind); }
    void SetLogEntryText(const std::string& text, int line) override { ::SetLogEntryText(text, line); }
    void SetLogEntryFile(const CFileSpec* file) override { ::SetLogEntryFile(file); }
    void SetLogEntryThumbnail(int width, int height, const std::uint8_t* pixels) override {
        ::SetLogEntryThumbnail(width, height, pixels);
    }
    bool ShowRuvoBatchErrors(const std::string& errors) override { return ::ShowRuvoBatchErrors(errors); }
    int ShowCustomSetupMenu(CSetupListHandler* handler, std::int32_t currentSetupIndex, QWidget* parent) override {
        return ::ShowCustomSetupMenu(handler, currentSetupIndex, parent);
    }
    std::unique_ptr<ISetupCompareWindow> CreateSetupCompare(ISetupCompareLinks* links, QWidget* parent) override {
        auto compare = std::make_unique<CSetupCompare>(links);
        if (!compare->Create(parent))
            return nullptr;
        return compare;
    }
};

} // namespace

void InstallPreviewServiceLinks() {
    static CServicePreviewLinks links;
    SetPreviewServiceLinks(&links);
}
