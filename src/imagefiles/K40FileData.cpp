#include "imagefiles/K40FileData.h"

#include <algorithm>
#include <cstring>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "imagefiles/K40RecordLayout.h"
#include "tables/K40RecordKeys.h"

bool CK40_FileData::ReadFromStream(CStream* stream) {
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    return true;
}

void CK40_FileData::WriteToStream(CStream* stream) {
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
}

int CK40_FileData::Encode(CKeyCoder* coder) {
    try {
        coder->WriteLong(kStreamableVersionKey, GetVersion());
        coder->WriteLong(kK40FileDataVersionKey, static_cast<long>(m_version));
        coder->WriteLong(kK40FileDataSequenceKey, m_sequence);
        coder->WriteLong(kK40FileDataDirIDKey, static_cast<std::int32_t>(m_dirID));
        coder->WriteLong(kK40FileDataImageIDKey, static_cast<std::int32_t>(m_imageID));
        coder->WriteLong(kK40FileDataDataLocKey, static_cast<std::int32_t>(m_dataLoc));
        coder->WriteLong(kK40FileDataShotIndexKey, m_shotIndex);
        coder->WriteObject(kK40FileDataDateKey, &m_date);
        coder->WriteString(kK40FileDataImageNameKey, GetImageName());
        coder->WriteLong(kK40FileDataCtrlSNKey, static_cast<std::int32_t>(m_ctrlSN));
        coder->WriteLong(kK40FileDataBackSNKey, static_cast<std::int32_t>(m_backSN));
        coder->WriteLong(kK40FileDataCCDSNKey, static_cast<std::int32_t>(m_ccdSN));
    } catch (...) {
        // What was written stays written.
    }
    return 0;
}

int CK40_FileData::Decode(CKeyCoder* coder) {
    try {
        m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
        m_version = static_cast<std::uint8_t>(coder->ReadLong(kK40FileDataVersionKey));
        m_sequence = static_cast<std::int32_t>(coder->ReadLong(kK40FileDataSequenceKey));
        m_dirID = static_cast<std::uint32_t>(coder->ReadLong(kK40FileDataDirIDKey));
        m_imageID = static_cast<std::uint32_t>(coder->ReadLong(kK40FileDataImageIDKey));
        m_dataLoc = static_cast<std::uint32_t>(coder->ReadLong(kK40FileDataDataLocKey));
        m_shotIndex = static_cast<std::uint8_t>(coder->ReadLong(kK40FileDataShotIndexKey));
        coder->ReadObject(kK40FileDataDateKey, &m_date);
        SetImageName(coder->ReadString(kK40FileDataImageNameKey));
        m_ctrlSN = static_cast<std::uint32_t>(coder->ReadLong(kK40FileDataCtrlSNKey));
        m_backSN = static_cast<std::uint32_t>(coder->ReadLong(kK40FileDataBackSNKey));
        m_ccdSN = static_cast<std::uint32_t>(coder->ReadLong(kK40FileDataCCDSNKey));
    } catch (...) {
        // The fields read so far keep their new values.
    }
    return 0;
}

std::string CK40_FileData::GetImageName() const {
    const auto end = std::find(m_imageName.begin(), m_imageName.end(), '\0');
    return std::string(m_imageName.begin(), end);
}

void CK40_FileData::SetImageName(const std::string& name) {
    m_imageName.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), m_imageName.size()), m_imageName.begin());
}

bool IsSameShot(const CK40_FileData* a, const CK40_FileData* b) {
    return a != nullptr && b != nullptr && a->m_dirID == b->m_dirID && a->m_imageID == b->m_imageID &&
           a->m_dataLoc == b->m_dataLoc && a->m_backSN == b->m_backSN;
}

bool IsModelThreeSerial(const CK40_FileData& record) {
    return record.m_backSN / 1000 % 10 == 3;
}

std::string PlainShotBaseName(const std::string& name) {
    std::string plain = name;
    for (char& c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    for (std::size_t at = plain.find(".."); at != std::string::npos; at = plain.find("..", at))
        plain.replace(at, 2, "__");
    if (!plain.empty() && plain.front() == '.')
        plain.front() = '_';
    return plain;
}

bool DecodeRecordHeader(CK40_FileData& record, const CK40RecordReader& bytes) {
    if (!bytes.Fits(0, kK40RecordHeaderSize))
        return false;
    record.m_version = bytes.Byte(0);
    record.m_sequence = bytes.Byte(1);
    record.m_dirID = bytes.Long(2);
    record.m_imageID = bytes.Long(6);
    record.m_dataLoc = bytes.Long(10);
    record.m_shotIndex = bytes.Byte(14);
    std::size_t position = 15;
    record.m_date.ReadRecord(bytes, position);
    for (std::size_t i = 0; i < CK40_FileData::kImageNameSize; ++i)
        record.m_imageName[i] = static_cast<char>(bytes.Byte(22 + i));
    record.m_ctrlSN = bytes.Long(54);
    record.m_backSN = bytes.Long(58);
    record.m_ccdSN = bytes.Long(62);
    return true;
}

bool EncodeRecordHeader(const CK40_FileData& record, CK40RecordWriter& bytes) {
    if (!bytes.Fits(0, kK40RecordHeaderSize))
        return false;
    bytes.SetByte(0, static_cast<std::uint8_t>(record.m_version));
    bytes.SetByte(1, static_cast<std::uint8_t>(record.m_sequence));
    bytes.SetLong(2, record.m_dirID);
    bytes.SetLong(6, record.m_imageID);
    bytes.SetLong(10, record.m_dataLoc);
    bytes.SetByte(14, record.m_shotIndex);
    std::size_t position = 15;
    record.m_date.WriteRecord(bytes, position);
    for (std::size_t i = 0; i < CK40_FileData::kImageNameSize; ++i)
        bytes.SetByte(22 + i, static_cast<std::uint8_t>(record.m_imageName[i]));
    bytes.SetLong(54, record.m_ctrlSN);
    bytes.SetLong(58, record.m_backSN);
    bytes.SetLong(62, record.m_ccdSN);
    return true;
}

CK40_DirectoryData::CK40_DirectoryData(std::uint8_t versionByte, std::uint16_t year, std::uint8_t month,
                                       std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                                       std::uint8_t second, std::uint32_t imageID, const char* name) {
    m_date.SetStoredVersion(static_cast<std::int8_t>(versionByte));
    m_date.Set(year, month, day, hour, minute, second);
    m_imageID = imageID;
    if (name != nullptr)
        std::memcpy(m_imageName.data(), name, strnlen(name, kImageNameSize));
    m_sequence = 0;
    m_dirID = 0;
}
