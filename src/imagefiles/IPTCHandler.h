// IPTC information of an image as a list of IPTC-IIM datasets (CTagIPTC) kept by a
// CIPTCHandler, read from and written into a TIFF directory: the same block of datasets
// goes into the IPTC entry (33723), its older twin (34152) and, wrapped as an image
// resource, the image-host resource entry (34377), whose other resources are kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CImageFileDirectory;
class CStream;

// The texts of the IPTC datasets are stored in the Windows-1252 code page, which is what the
// information window writes and other programs assume without a coded character set
// dataset. The modify run of older versions stored UTF-8: a text whose bytes include one
// above 0x7F and are all well-formed UTF-8 is read as UTF-8, so those files stay readable.
std::u16string DecodeIPTCText(const std::string& stored);
// The stored form of a text; characters Windows-1252 lacks become '?'.
std::string EncodeIPTCText(const std::u16string& text);
// The stored form of a UTF-8 text (the preferences' and the modify dialog's texts).
std::string Utf8ToIPTCText(const std::string& utf8);

// Dataset numbers of the application record that the program handles.
enum EIPTCDataset : std::uint8_t {
    kIPTCRecordVersion = 0,
    kIPTCKeywords = 25,
    kIPTCDateCreated = 55,
    kIPTCTimeCreated = 56,
    kIPTCByline = 80,
    kIPTCCopyright = 116,
    kIPTCCaption = 120,
};

class CTagIPTC {
public:
    static constexpr std::uint8_t kTagMarker = 28;
    static constexpr std::uint8_t kApplicationRecord = 2;

    CTagIPTC() = default;
    CTagIPTC(std::uint8_t dataset, std::string text, std::uint8_t record = kApplicationRecord);
    CTagIPTC(const CTagIPTC&) = default;
    CTagIPTC& operator=(const CTagIPTC&) = default;
    virtual ~CTagIPTC() = default;

    std::string GetText() const { return m_text; }
    void SetText(const std::string& text) { m_text = text; }
    std::uint8_t GetDatasetNumber() const { return m_dataset; }
    void SetDatasetNumber(std::uint8_t dataset) { m_dataset = dataset; }
    std::uint8_t GetRecordNumber() const { return m_record; }
    bool IsKeyword() const { return m_dataset == kIPTCKeywords; }

    // Marker, record, dataset, 16-bit length in the stream's byte order, data. Texts longer
    // than 65535 bytes are cut there.
    void WriteDataset(CStream* stream) const;
    // False when the first byte is not the marker or the dataset runs past `end`.
    bool ReadDataset(CStream* stream, std::int64_t end);

    bool operator==(const CTagIPTC& other) const {
        return m_record == other.m_record && m_dataset == other.m_dataset && m_text == other.m_text;
    }

private:
    std::uint8_t m_record = kApplicationRecord;
    std::uint8_t m_dataset = 0;
    std::string m_text;
};

class CIPTCHandler {
public:
    // Resource id of the IPTC block among the image-host resources.
    static constexpr std::uint16_t kIPTCResourceId = 1028;

    CIPTCHandler() = default;
    CIPTCHandler(const CIPTCHandler&) = default;
    CIPTCHandler& operator=(const CIPTCHandler&) = default;
    virtual ~CIPTCHandler() = default;

    // Keywords are added unless one showing the same text is there (whichever code page
    // holds it); any other dataset replaces the first one of its number.
    void AddDataset(const CTagIPTC& dataset);
    bool RemoveDataset(std::uint8_t dataset);
    // The index-th dataset of that number, or an empty one of record 2.
    CTagIPTC GetDataset(std::uint8_t dataset, int index) const;
    const std::vector<CTagIPTC>& GetDatasets() const { return m_datasets; }

    void ReadFromDirectory(CImageFileDirectory* directory);
    void WriteToDirectory(CImageFileDirectory* directory);

private:
    std::vector<CTagIPTC> m_datasets;
};
