// The part of the image host's file-format plug-in interface that the raw scan file
// plug-in uses: the format record, the host's buffer, handle, progress and advance-state
// procedures and the basic suite. Declared here in our own words; a host loads the
// plug-in, fills one FormatRecord and calls PluginMain once per step (selector).
#pragma once

#include <cstdint>

extern "C" {

using HostError = std::int16_t;
using HostBufferId = void*;
using HostHandle = void*;

// Result codes of the host.
enum : HostError {
    kHostNoError = 0,
    kHostReadError = -19,
    kHostWriteError = -20,
    kHostOpenError = -23,
    kHostFileNotFound = -43,
    kHostOutOfMemory = -108,
    kHostUserCancelled = -128,
    kHostBadParameters = -30500,
    kHostCannotReadFormat = -30501,
};

// Steps of the file-format protocol.
enum : std::int16_t {
    kSelectorAbout = 0,
    kSelectorReadPrepare = 1,
    kSelectorReadStart = 2,
    kSelectorReadContinue = 3,
    kSelectorReadFinish = 4,
    kSelectorOptionsPrepare = 5,
    kSelectorOptionsStart = 6,
    kSelectorOptionsContinue = 7,
    kSelectorOptionsFinish = 8,
    kSelectorEstimatePrepare = 9,
    kSelectorEstimateStart = 10,
    kSelectorEstimateContinue = 11,
    kSelectorEstimateFinish = 12,
    kSelectorWritePrepare = 13,
    kSelectorWriteStart = 14,
    kSelectorWriteContinue = 15,
    kSelectorWriteFinish = 16,
    kSelectorFilterFile = 17,
};

// Image modes of the host.
enum : std::int16_t {
    kModeGrayscale = 1,
    kModeIndexed = 2,
    kModeRGB = 3,
    kModeCMYK = 4,
    kModeLab = 9,
};

struct HostBufferProcs {
    HostError (*allocateProc)(std::int32_t size, HostBufferId* id);
    void* (*lockProc)(HostBufferId id, std::uint8_t moveHigh);
    void (*unlockProc)(HostBufferId id);
    void (*freeProc)(HostBufferId id);
    std::int32_t (*spaceProc)();
};

struct HostHandleProcs {
    HostHandle (*newProc)(std::int32_t size);
    void (*disposeProc)(HostHandle h);
    void* (*lockProc)(HostHandle h, std::uint8_t moveHigh);
    void (*unlockProc)(HostHandle h);
};

struct HostBasicSuite {
    std::int32_t (*acquireSuite)(const char* name, std::int32_t version, const void** suite);
    std::int32_t (*releaseSuite)(const char* name, std::int32_t version);
};

// What the host tells of its windows: the titles of the visible document windows below
// its main window, front-most first; its main window (an X11 window id, 0 when it has
// none) and the X display it runs on (null: the one $DISPLAY names).
struct HostPlatformData {
    const char* const* windowTitles;
    std::int32_t windowTitleCount;
    std::uintptr_t hostWindow;
    const char* displayName;
};

// The host record with the document's own full path (a C string), when the host has it.
struct HostDocumentRecord {
    const char* fullPath;
};

struct HostRect {
    std::int16_t top, left, bottom, right;
};

struct HostPoint {
    std::int16_t v, h;
};

struct FormatRecord {
    std::int32_t maxData;
    std::int32_t minDataBytes;
    std::int32_t maxDataBytes;
    // The document file: its name as a length-prefixed string (first byte the length) and
    // the host's open file as a POSIX descriptor; rsrcFork is unused on this platform.
    unsigned char fileSpec[256];
    std::int32_t dataFork;
    std::int32_t rsrcFork;

    std::int16_t imageMode;
    HostPoint imageSize;
    std::int16_t depth;
    std::int16_t planes;
    std::int32_t imageHRes; // 16.16 fixed point
    std::int32_t imageVRes;
    std::int16_t loPlane;
    std::int16_t hiPlane;
    std::int16_t colBytes;
    std::int32_t rowBytes;
    std::int32_t planeBytes;
    HostRect theRect;
    void* data;

    HostHandle imageRsrcData;
    std::int32_t imageRsrcSize;

    HostBufferProcs* bufferProcs;
    HostHandleProcs* handleProcs;
    void (*progressProc)(std::int32_t done, std::int32_t total);
    HostError (*advanceState)();
    HostPlatformData* platformData;
    HostDocumentRecord* documentRecord;
    // A further field that the read setup and the estimate clear.
    std::int32_t clearedField;
    HostBasicSuite* basicSuite;
};

struct AboutRecord {
    HostPlatformData* platformData;
    HostBasicSuite* basicSuite;
};

// The plug-in's property list (the host's plug-in resource 16000), which the host reads
// from the loaded file before it calls anything: what kind of plug-in it is, the name of its
// entry point, the files it reads and writes and the largest document it takes. Four-
// character codes are four characters and a terminating zero.
struct PluginPropertyList {
    std::int32_t resourceId;
    char kind[5];
    const char* name;
    std::int16_t versionMajor;
    std::int16_t versionMinor;
    const char* entryPoint;
    // Scripting terminology: class, event, terminology resource and scope.
    char scriptClass[5];
    char scriptEvent[5];
    std::int32_t terminologyId;
    const char* scope;
    const char* terminologyText;
    std::uint8_t supportedModes[2];
    const char* enable;
    char fileType[5];
    char fileCreator[5];
    char readType[5];
    char readCreator[5];
    // The extension the plug-in reads, writes and filters.
    char extension[5];
    std::uint8_t formatFlags;
    std::int16_t maxRows;
    std::int16_t maxColumns;
    // Channels per mode: bitmap first, then the eleven other modes.
    std::int16_t maxChannels[12];
    std::uint8_t formatICCFlags;
};
using PluginPropertiesProc = const PluginPropertyList* (*)();

// The entry point: selector, the format record (an AboutRecord for selector 0), the
// plug-in's data handle kept by the host between calls and the host's result.
using PluginEntry = void (*)(std::int16_t selector, void* record, std::intptr_t* data, std::int16_t* result);

// Where the plug-in's messages go: the caption ("<module> Warning") and the text. The
// default writes them to standard error.
using PluginWarningSink = void (*)(const char* caption, const char* text);
using PluginSetWarningSinkProc = void (*)(PluginWarningSink sink);
}
