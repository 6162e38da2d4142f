// The process-wide diagnostic settings read once from the hand-edited QV.ini, the values that
// the debug pages keep beside them at run time, and the small helpers that live with them: the
// cached desktop size, the folder of a loaded module and the user ini (UserLinks.ini) access.
#pragma once

#include <cstdint>
#include <string>

// Ini sections and keys of QV.ini.
inline constexpr const char* kDebugSection = "Debug";
inline constexpr const char* kMemorySection = "Memory";
inline constexpr const char* kShowLogMessageDialogKey = "ShowLogMessageDialog";
inline constexpr const char* kShowSplashDialogKey = "ShowSplashDialog";
inline constexpr const char* kHardCoreDebuggingKey = "HardCoreDebugging";
inline constexpr const char* kShowNetworkActivityWindowKey = "ShowNetworkActivityWindow";
inline constexpr const char* kShowDebugWindowKey = "ShowDebugWindow";
inline constexpr const char* kDebugMessageLevelsKey = "DebugMessageLevels";
inline constexpr const char* kLogEventKey = "LogEvent";
inline constexpr const char* kTraceEventKey = "TraceEvent";
inline constexpr const char* kReportEventKey = "ReportEvent";
inline constexpr const char* kUseSTIManagerKey = "UseSTIManager";
inline constexpr const char* kSimulateWin98SEKey = "SimulateWin98SE";
inline constexpr const char* kSCSIMaskKey = "SCSIMask";
inline constexpr const char* kRunLocalServerKey = "RunLocalServer";
inline constexpr const char* kLoopPreviewKey = "LoopPreview";
inline constexpr const char* kLoopFinalScanKey = "LoopFinalScan";
inline constexpr const char* kBitmapXKey = "BitmapX";
inline constexpr const char* kBitmapYKey = "BitmapY";

// Bits of CDebugSettings::m_LoopFlags.
inline constexpr std::int32_t kLoopCameraBit = 1;
inline constexpr std::int32_t kLoopPreviewBit = 2;
inline constexpr std::int32_t kLoopFinalScanBit = 4;

// The record. Fields without a key belong to the parts that set and read them (application
// core, preview, debug pages); this file only keeps them with their defaults.
struct CDebugSettings {
    char m_DeviceDescription[256];
    char m_TransportName[256]; // "ASPI", "IOCtl" or "FireWire"
    std::int32_t m_ScannerDebugValue;
    std::int32_t m_CameraDebugValue;
    std::int32_t m_DebugMessageLevels;
    std::int32_t m_TransportKind; // 1 ASPI, 2 device driver
    bool m_AspiAvailable;
    bool m_DriverAvailable;
    std::int32_t m_LoopFlags;
    std::int32_t m_BitmapX;
    std::int32_t m_BitmapY;
    bool m_ShowSplashDialog;
    bool m_HardCoreDebugging;
    bool m_ShowNetworkActivityWindow;
    bool m_ShowDebugWindow;
    bool m_ShowLogMessageDialog;
    bool m_PreviewSwitch1;
    bool m_Loaded;
    bool m_LogEvent;
    bool m_TraceEvent;
    bool m_ReportEvent;
    bool m_PreviewSwitch2;
    bool m_PreviewSwitch3;
    bool m_PreviewSwitch4;
    bool m_DeviceSwitch;
    bool m_UseSTIManager;
    bool m_SimulateWin98SE;
    bool m_SCSIMask;
    bool m_RunLocalServer;
    // The device record's largest transfers of the two transports, and whether a device
    // record has been filled.
    std::uint32_t m_AspiMaxTransfer;
    std::uint32_t m_IoctlMaxTransfer;
    bool m_DeviceRecordValid;
    // Drawing and image-buffer switches of the debug pages (not in QV.ini): image drawing
    // takes its source rectangle from the image; the preview's off-screen buffer is resized
    // even when nothing changed; images are drawn in bands of rows; image bitmaps are
    // bottom-up; image buffers come from the heap.
    bool m_ClampDrawSource;
    bool m_AlwaysResizeOffscreen;
    bool m_BandedDraw;
    bool m_BottomUpDIBs;
    bool m_HeapImageBuffers;
    // Diagnostic values of the debug pages, 0 in normal use: the preview's high-resolution
    // redraw method (6 renders a capture area straight away, 7 hands the area to the
    // converter itself; the idle-time driver does nothing while it is not 0), and the pixel
    // read-out switch (100 switches the read-out under the mouse off).
    std::int16_t m_HiresRedrawMethod;
    std::int16_t m_PixelReadoutSwitch;
};

// Empty base of the debug preference pages.
class CDebugable {
public:
    virtual ~CDebugable() = default;
};

// The process-wide record, created and loaded on the first call.
CDebugSettings* GetDebugSettings();
// The record's loop keys (m_LoopFlags), or a spare zero when the record cannot be created.
std::int32_t& GetDebugLoopFlags();
// Whether the event-log switch (LogEvent of QV.ini, changeable at run time) is on; false
// when the record cannot be created. Read without a lock from any thread.
bool IsDeviceLoggingEnabled();
void ResetDebugSettings();
void LoadDebugSettings();
void FreeDebugSettings();
// The path of QV.ini (UTF-8); "QV.ini" until start-up stores the real one.
void SetDebugSettingsPath(const std::string& path);
std::string GetDebugSettingsPath();

// What the screens report; the user interface installs a provider at start-up.
struct CScreenMetrics {
    int m_primaryWidth = 0;
    int m_primaryHeight = 0;
    int m_virtualLeft = 0;
    int m_virtualTop = 0;
    int m_virtualWidth = 0;
    int m_virtualHeight = 0;
    int m_monitorCount = 1;
};
using ScreenMetricsProvider = CScreenMetrics (*)();
// Installs the provider; null restores the headless default (one 1280 by 1024 screen).
void SetScreenMetricsProvider(ScreenMetricsProvider provider);
// What the installed provider (or the headless default) reports now.
CScreenMetrics GetScreenMetrics();
// The desktop size for the given metrics: with several monitors each side is the larger of
// the primary and the virtual screen's.
void ComputeDesktopSize(const CScreenMetrics& metrics, int& width, int& height);
// Computed once per process and cached.
void GetDesktopSize(int& width, int& height);

// The folder (with a trailing separator) of the loaded module that holds the given address; the
// program itself for null. Empty when the path cannot be obtained.
std::string GetModuleFolder(const void* addressInModule);

// The path of UserLinks.ini: in the preferences folder once that is set, else in the per-user
// application data folder (created when missing). Empty when no data folder is known.
std::string GetUserLinksIniPath();

// UserLinks.ini access; none of them creates the file. A missing file, or a null or empty
// section or key, gives the default (the setters give 0).
int ReadUserIniInt(const char* section, const char* key, int defaultValue);
int WriteUserIniInt(const char* section, const char* key, int value);
std::string ReadUserIniString(const std::string& defaultValue, const char* section, const char* key);
int WriteUserIniString(const std::string& value, const char* section, const char* key);
