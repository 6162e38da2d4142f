// The names the capture flow gives the files it creates in the capture folder and beside a
// raw file: numbered capture files ("Scan 001.ruv"), "Final TIFFs" names, clone names with
// their letter suffix, preview TIFF names, and the IPTC datasets stamped into a new raw file.
// Pure text operations; the flow (CaptureFlow.h) applies them to the file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CDateTime;
class CTagIPTC;

// The sequence number of a capture file's display name (without extension) for a base name:
// the name begins with the base, is at least 4 characters longer, and holds three digits right
// after the one character that follows the base; all digits from there on are the number.
// -1 when the name is no capture file name of that base or its digits pass 31 bits.
std::int32_t CaptureSequenceNumber(const std::string& displayName, const std::string& base);

// Base name, the number printed with " %03d" and ".ruv".
std::string MakeCaptureFileName(const std::string& base, std::int32_t number);

// The focus series' versioned name: the display name, " v%02d" of the version and ".ruv".
std::string MakeVersionedFileName(const std::string& displayName, std::int32_t version);

// Whether a base name is a plain file name: not empty, no separator, no "..", no control
// character. Others would leave the capture folder.
bool IsPlainBaseName(const std::string& name);

// The next clone name to try after `name` is taken: "a" appended when the last character is
// below 'a' or is 'z', otherwise the last character raised by one.
std::string NextCloneName(const std::string& name);
// Clone names (without extension) stay below this many characters.
inline constexpr std::size_t kCloneNameLimit = 27;

// The "Final TIFFs" file name of a name: the name loses its extension when a '.' stands
// exactly four characters from its end, and ".tif" is added.
std::string MakeFinalTIFFName(const std::string& name);

// The preview TIFF's name text: the prefix (the target's own name text), the raw file's base
// name and "_prv.tif".
std::string MakePreviewFileName(const std::string& prefix, const std::string& baseName);

// The default IPTC datasets of a new raw file, in the order 0, 116, 80, 120, 55, 56; 56 only
// when the zone offset (seconds) is not -1.
std::vector<CTagIPTC> MakeDefaultIPTCDatasets(const std::string& copyright, const std::string& byline,
                                              const std::string& caption, const CDateTime& date,
                                              std::int32_t zoneOffset);
