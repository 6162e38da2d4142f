// The texts of a crash report mail: the fault reason taken from the crash log, the subject
// and the body. The crash log is outside input (any bytes): the extract reads at most
// kMaxCrashLogLines lines and kMaxCrashLogBytes bytes and cuts every line at
// kMaxCrashLogLineLength bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t kMaxCrashLogLines = 10000;
constexpr std::size_t kMaxCrashLogBytes = 1u << 20;
constexpr std::size_t kMaxCrashLogLineLength = 1024;

// From the first line holding "fault reason:" (letter case ignored) up to the line holding
// "register infomation:": each trimmed, non-empty line after "\n\r". Empty when the log has
// no fault reason.
std::u16string ExtractCrashFaultReason(std::string_view logBytes);
// The same read from the file (at most kMaxCrashLogBytes of it); empty when it cannot be read.
std::u16string ExtractCrashFaultReasonFromFile(const std::string& path);

// "<product>[ <version>] PC crashlog send by <user>".
std::u16string MakeCrashMailSubject(const std::u16string& product, const std::u16string& version,
                                    const std::u16string& user);
// The body: the extract (and the remarks after "User feedback:") and the version, or the
// request to describe the crash when there is no extract.
std::u16string MakeCrashMailBody(const std::u16string& extract, const std::u16string& remarks,
                                 const std::u16string& version);
// "Vantrel <version> PC crash log.txt", or "Vantrel PC crash log.txt" without a version.
std::u16string MakeCrashLogAttachmentName(const std::u16string& version);
