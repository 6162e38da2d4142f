// CK40_FileData: the base record of the files on a camera back's card and of the shots it
// takes: record version, kind of shot, directory and image ids, where the data lies, the
// date, the image name and the serial numbers of controller, back and sensor.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/Streamable.h"
#include "imagefiles/K40Date.h"
#include "tables/K40RecordKeys.h"

class CK40_FileData : public CStreamable {
public:
    // Length of the name field; the name need not be zero-terminated within it.
    static constexpr std::size_t kImageNameSize = kK40ImageNameFieldSize;

    // The default date, every other field 0.
    CK40_FileData() = default;
    CK40_FileData(const CK40_FileData&) = default;
    CK40_FileData& operator=(const CK40_FileData&) = default;
    ~CK40_FileData() override = default;

    // Binary form of the base: the version byte alone.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return 1; }
    // "streamableVersion", "Version", "Sequence", "DirID", "ImageID", "DataLoc",
    // "ShotIndex", "Date" (an object), "ImageName" (the name up to its first zero byte),
    // "CtrlSN", "BackSN", "CCDSN". Decoding keeps at most 32 bytes of the name.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // The name up to its first zero byte (all 32 bytes when none is zero).
    std::string GetImageName() const;
    // Clears the field and copies the first 32 bytes of the text into it.
    void SetImageName(const std::string& name);

    std::uint32_t GetImageID() const { return m_imageID; }
    std::int32_t GetSequence() const { return m_sequence; }
    void SetSequenceToSingleShot() { m_sequence = 1; }
    std::uint32_t GetCtrlSN() const { return m_ctrlSN; }
    std::uint32_t GetBackSN() const { return m_backSN; }
    std::uint32_t GetCCDSN() const { return m_ccdSN; }

    // Format version of the card record (a byte).
    std::uint32_t m_version = 0;
    // Kind of shot: 1 a single shot, 3 and 4 the first shot of a 4-shot and a 16-shot series.
    std::int32_t m_sequence = 0;
    std::uint32_t m_dirID = 0;
    std::uint32_t m_imageID = 0;
    std::uint32_t m_dataLoc = 0;
    // Letter of a shot within a series.
    std::uint8_t m_shotIndex = 0;
    CK40_Date m_date;
    std::array<char, kImageNameSize> m_imageName{};
    std::uint32_t m_ctrlSN = 0;
    std::uint32_t m_backSN = 0;
    std::uint32_t m_ccdSN = 0;
};

class CK40RecordReader;
class CK40RecordWriter;

// The 66-byte header that starts every image and capture data record, at the record's
// offset 0. False, and the record unchanged, when the buffer ends before the header does.
constexpr std::size_t kK40RecordHeaderSize = 66;
// A name from a card (or a dialog) as a plain file name: path separators, control
// characters, ".." and a leading dot become '_', so the name stays inside its folder.
std::string PlainShotBaseName(const std::string& name);

bool DecodeRecordHeader(CK40_FileData& record, const CK40RecordReader& bytes);
bool EncodeRecordHeader(const CK40_FileData& record, CK40RecordWriter& bytes);

// A directory record: the base record alone.
class CK40_DirectoryData : public CK40_FileData {
public:
    CK40_DirectoryData() = default;
    // The version byte goes to the date's stored version; the name is copied up to its
    // first zero byte; sequence and directory id are 0.
    CK40_DirectoryData(std::uint8_t versionByte, std::uint16_t year, std::uint8_t month, std::uint8_t day,
                       std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint32_t imageID,
                       const char* name);
};

// Both records given, with equal directory id, image id, data location and back serial.
bool IsSameShot(const CK40_FileData* a, const CK40_FileData* b);
// The thousands digit of the back serial number is 3.
bool IsModelThreeSerial(const CK40_FileData& record);
