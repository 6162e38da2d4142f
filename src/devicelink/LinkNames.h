// Names of the device link's shared objects. Shared memory names carry the user id and are kept
// per session, so each session of a user has a link of its own; the server marker lives in the
// session's private runtime folder.
// VANTREL_DEVICELINK_SUFFIX (letters, digits, '-' and '_', at most 32) is appended to every name
// so that test runs keep apart from each other and from a link in use.
#pragma once

#include <string>

// "/<prefix><name>-<uid><suffix>", the name of a shared object (SessionObjectName gives the
// session's system name for it).
std::string LinkObjectName(const std::string& prefix, const std::string& name);
// The folder of the server marker, and the marker's file name.
std::string LinkMarkerFolder();
std::string LinkMarkerName();

inline constexpr const char* kServerMarkerName = "2C4D0CB5-8360-4458-89CE-57DB06591EBD-Server";
inline constexpr const char* kSemaphorePrefix = "ED565342-7EB1-4f02-9D43-4943E0FDA78E-";
inline constexpr const char* kMappingPrefix = "16C89D6A-89B7-4502-80DF-8E550456CEF0-";
inline constexpr const char* kCommandSyncName = "CommandSync";
inline constexpr const char* kReplySyncName = "ReplySync";
inline constexpr const char* kCmdMemMapName = "CmdMemMap";
