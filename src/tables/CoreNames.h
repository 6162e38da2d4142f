// Fixed names that the core's file, stream, diagnostics, dialog and remote-control code
// share: file names, lock names, sentinel texts and the raw scan file's setting-list keys.
#pragma once

#include <string_view>

// CRawImageFile: its list of image settings (an object list of CImageSetting) and the
// index of the list's current entry.
inline constexpr char kRawImageSettingsKey[] = "ImageSettings";
inline constexpr char kRawCurrentIxKey[] = "CurrentIx";

// Settings file of the remote-control server.
inline constexpr std::u16string_view kRemoteServerIniName = u"TQRPServer.ini";

// Diagnostics settings file.
inline constexpr char kDebugSettingsFileName[] = "QV.ini";

// The names of the two stream locks, which every process of the program shares
// (tables/StreamLocks.h).
inline constexpr char kStreamPCLockName[] = "CStreamPCLock";
inline constexpr char kHandleStreamPCLockName[] = "CHandleStreamPCLock";

// Operating-system name before the first version query.
inline constexpr char kOSUnknownName[] = "OSUnknown";

// A file dialog asked for with this initial file name opens with kNoFileNameFieldInitialName
// and without its file-name field.
inline constexpr std::u16string_view kNoFileNameFieldSentinel = u"NPUZKBGXCXWSTCL_89073671458_FFFEHBQY";
inline constexpr std::u16string_view kNoFileNameFieldInitialName = u"X";
