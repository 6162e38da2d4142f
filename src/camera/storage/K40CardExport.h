// The copy of a type-3 back's card in a folder and the service tools of its FAT.
//
// A folder copy is an index file "fat<serial as 8 hex digits>.ibb" (text lines ended by CR LF:
// "DEVICE=<serial>", "PATH=<the index file's full path>", a "NAME=" and a "FULLPATH=" line per
// shot, an empty last line) beside one file per shot, "im<back id><file id>.ibi" (".ibc" for
// a calibration record), which holds a 64-byte header, the shot's small record and its data.
// The header's 32-bit values are in the stream's byte order: file id, back id, small and
// large location on the card, small part length S, large part length L, the serial of the
// exported back, then zeros up to byte 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CK40_ImageDirectory;
class CStream;
class IK40CardBack;
struct SK40CardLayout;

// One shot of an export, as the card's FAT lists it.
struct SK40ExportItem {
    std::uint32_t backId = 0;
    std::uint32_t fileId = 0;
    std::uint32_t smallLocation = 0;
    std::uint32_t largeLocation = 0;
    std::uint32_t fatIndex = 0;
};

inline constexpr std::size_t kK40ExportHeaderSize = 64;
// Shot data moves in reads of this many bytes through one buffer of at most 64 MiB.
inline constexpr std::uint32_t kK40ExportPiece = 2048000;
inline constexpr std::uint32_t kK40ExportBuffer = 64u << 20;

// "fat%08x.ibb" of the serial; "im%08x%08x.ibi" of back id and file id, ".ibc" for a
// calibration record (file id 0xFFFF0000 or above).
std::string K40ExportIndexName(std::uint32_t serial);
std::string K40ExportShotName(std::uint32_t backId, std::uint32_t fileId);

// The 64-byte header of an exported shot file at the stream's position.
void WriteExportHeader(CStream* stream, const SK40ExportItem& item, std::uint32_t smallLength,
                       std::uint32_t largeLength, std::uint32_t serial);

// Selects the item's file on the back and copies `length` bytes of its data to the stream:
// data buffer 8 once from offset 0, then buffer 9, in pieces of 2,048,000 bytes. False when
// the selection, a read or a write fails.
bool CopyShotData(CK40_ImageDirectory& directory, std::uint32_t length, CStream* stream, const SK40ExportItem& item);

// Writes the FAT (32-byte entries) as tab-separated text to "DebugFAT.xls" in the stream
// factory's firmware folder; nothing when that file cannot be opened.
void DumpFatToText(IK40CardBack* back, const std::uint8_t* fat, std::uint32_t entryCount);

// Refills the free and deleted entries of a FAT of 32-byte entries from the records of the
// card's free slots (slot j: small record at first data sector + j x small length, large
// record at end sector - (j + 1) x large length). The FAT holds layout.fatEntries entries.
void RebuildFatFromRecords(IK40CardBack* back, std::uint8_t* fat, const SK40CardLayout& layout);

// Reads 32 MiB from data buffer 73, starting at the given block, and answers the
// milliseconds the camera's clock counted meanwhile.
std::uint32_t ReadThroughputTest(IK40CardBack* back, std::uint32_t startBlock);
