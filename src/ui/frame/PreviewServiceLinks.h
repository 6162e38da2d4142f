// The service windows and dialogs the preview window opens, which the service windows' folder
// makes: the device list and the camera-system update, the calibration dialogs, the colour
// temperature panel of camera systems, the deletion question, the capture log, the batch
// error list, the custom setup menu and the setup compare window. The base offers none of
// them (its questions answer Cancel); the program library installs the service folder's
// links, tests their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFileSpec;
class CImageCorrection;
class CImageData;
class CImageDescription;
class CScannerSCSI;
class CSetupListHandler;
class IPreviewDeviceNeighbours;
class QString;
class QWidget;

// Deletion modes: to the desktop's Trash, and permanently.
inline constexpr int kRecycleModeTrash = 2;
inline constexpr int kRecycleModePermanent = 8;

// The service dialogs of the calibration commands.
class IPreviewCalibrationDialogs {
public:
    // The options of the focus dialog: measurements on; a second option (preset with the
    // service bit); for scanner type 2 the first set (level 0) and the second set (level 5).
    struct SFocusOptions {
        bool measure = false;
        bool second = false;
        bool firstSet = true;
        bool secondSet = false;
    };
    virtual ~IPreviewCalibrationDialogs() = default;
    // True for OK.
    virtual bool RunFocusDialog(bool typeTwo, SFocusOptions& options) = 0;
    // The end code (1318 store the option, 1319 calibrate); `option` in and out.
    virtual int RunImprintDialog(bool& option, bool faultTableFull) = 0;
    virtual void ShowMotorPositions() = 0;
    virtual void ShowFocusInfo(int focusKind, const std::array<int, 8>& values,
                               const std::array<std::array<std::uint8_t, 20>, 8>& records) = 0;
    // True for OK with the chosen entry and value.
    virtual bool SelectWhiteCalibration(int& entry, std::uint16_t& value) = 0;
    virtual bool RunExternalWhiteDialog(const QString& title, const QString& message) = 0;
};

// The colour temperature and exposure panel on the preview window's form; its neutral-point
// pick button has this control id.
inline constexpr int kNeutralPickButtonId = 1735;

class IColorTempPanelLink {
public:
    virtual ~IColorTempPanelLink() = default;
    // The panel's exposure scale (the exposure window sets it too).
    virtual QWidget* GetExposureMeter() const = 0;
    // The panel shows the correction's values, or the current image data's.
    virtual void UpdateFromCorrection(CImageCorrection* correction) = 0;
    virtual void UpdateFromCurrentCorrection() = 0;
};

// What the setup compare window needs of the preview window and the setup list.
class ISetupCompareLinks {
public:
    virtual ~ISetupCompareLinks() = default;
    // False when the main frame has no live preview window.
    virtual bool HasPreviewWindow() = 0;
    virtual CImageData* GetImageData() = 0;
    // The preview window's current setup index, -1 for none.
    virtual std::int32_t GetCurrentSetupIndex() = 0;
    virtual std::string GetSetupName(std::int32_t index) = 0;
    // CSetupHandler::LoadSetup of the index: true when it loaded.
    virtual bool LoadSetup(std::int32_t index, CImageCorrection* correction, CImageDescription* description) = 0;
    // Whether the Shift key is down now.
    virtual bool IsShiftDown();
};

// The setup compare window as the preview window keeps it.
class ISetupCompareWindow {
public:
    virtual ~ISetupCompareWindow() = default;
    // Lists the setups' parameters again.
    virtual void FillCompareList() = 0;
    // Column 2 takes the current setup's name.
    virtual void UpdateSetupColumnTitle() = 0;
    // The current setup index and the one the image data recorded.
    virtual void UpdateSetupNumbers() = 0;
    virtual void ShowWindow() = 0;
};

// The window's refresh: the rows, the setup column's title and the setup numbers, in that
// order (its refresh button, and the preview window when it is asked to open it again).
void RefreshSetupCompare(ISetupCompareWindow* compare);

class IPreviewServiceLinks {
public:
    virtual ~IPreviewServiceLinks() = default;
    // The device list dialog and the camera-system update; null: none.
    virtual IPreviewDeviceNeighbours* GetDeviceNeighbours() { return nullptr; }
    // The calibration dialogs over the film scanner, parented to `parent`; null: none.
    virtual std::unique_ptr<IPreviewCalibrationDialogs> CreateCalibrationDialogs(CScannerSCSI* scanner,
                                                                                 QWidget* parent) {
        return (void)scanner, (void)parent, nullptr;
    }
    // The colour temperature panel as a child of `parent` (it implements IColorTempPanelLink);
    // null: none.
    virtual QWidget* CreateColorTempPanel(QWidget* parent) { return (void)parent, nullptr; }
    // The deletion question for the file the window shows: true for OK. The mode it leaves
    // (the preview window's remembered one, permanent at start) is the one to delete by.
    virtual bool ShowRecycleFilesDialog(const std::vector<std::u16string>& paths, QWidget* parent) {
        return (void)paths, (void)parent, false;
    }
    virtual int GetPreviewRecycleMode() { return kRecycleModePermanent; }
    // A line of the capture log (with the scanned file's thumbnail, 8-bit RGB, when given),
    // and its end.
    virtual void BeginLogEntry(int kind, const std::string& text, int width, int height, const std::uint8_t* pixels) {
        (void)kind, (void)text, (void)width, (void)height, (void)pixels;
    }
    virtual void CommitLogEntry() {}
    // The open line's kind, its text (line 0) or second text (line 1), the file it names and
    // its thumbnail.
    virtual void SetLogEntryKind(int kind) { (void)kind; }
    virtual void SetLogEntryText(const std::string& text, int line) { (void)text, (void)line; }
    virtual void SetLogEntryFile(const CFileSpec* file) { (void)file; }
    virtual void SetLogEntryThumbnail(int width, int height, const std::uint8_t* pixels) {
        (void)width, (void)height, (void)pixels;
    }
    // The collected errors of a batch run (UTF-8), shown once; true when shown.
    virtual bool ShowRuvoBatchErrors(const std::string& errors) { return (void)errors, false; }
    // The custom setup menu over the handler, modal: 1 after OK, else 0.
    virtual int ShowCustomSetupMenu(CSetupListHandler* handler, std::int32_t currentSetupIndex, QWidget* parent) {
        return (void)handler, (void)currentSetupIndex, (void)parent, 0;
    }
    // The setup compare window over the links (not owned), made as a child of `parent`;
    // null when it could not be made.
    virtual std::unique_ptr<ISetupCompareWindow> CreateSetupCompare(ISetupCompareLinks* links, QWidget* parent) {
        return (void)links, (void)parent, nullptr;
    }
};

// The installed links, else the base's; not owned.
IPreviewServiceLinks& GetPreviewServiceLinks();
void SetPreviewServiceLinks(IPreviewServiceLinks* links);
