// Support records: a diagnostic note about one camera shot or black shot (the operation
// that made it, the image, the back, the capture data and the results of the column
// detection on the shot's pre-image), and the history of the newest 50 of them that the
// camera keeps in "Support/Conversion.xml".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/Streamable.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "pipeline/XPoint.h"

class CSupportInfo : public CStreamable {
public:
    // Reset("Constructor", 0, 0, "").
    CSupportInfo();
    CSupportInfo(const CSupportInfo&) = default;
    CSupportInfo& operator=(const CSupportInfo&) = default;
    ~CSupportInfo() override = default;

    // Stores the four values and clears the time, the capture data, the pre-image
    // numbers and both column lists.
    void Reset(const std::string& infoId, std::int32_t backSerial, std::int32_t imageId,
               const std::string& imageName);
    // Copies the capture data; nothing for null.
    void SetCapture(const CK40_ImageCaptureData* data);
    // A detected column of the pre-image and its detection value.
    void AddPreImageColumn(std::int32_t column, std::int32_t value);
    // A CCD column known to the back's calibration.
    void AddCCDColumn(std::int32_t column);

    // "streamableVersion", "Info ID", "ImageName", "ImageID", "BackSerial", "Capture",
    // the four pre-image numbers, then each column list as its count and, when it is not
    // empty, its points. Both return 0; a failure keeps what was written or read so far.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    std::string m_infoId;
    std::string m_imageName;
    std::int32_t m_imageId = 0;
    std::int32_t m_backSerial = 0;
    // Not stored in the keyed form.
    CDateTime m_time;
    CK40_ImageCaptureData m_capture;
    std::int32_t m_preImageVar = 0;
    std::int32_t m_preImageThreshold = 0;
    std::int32_t m_preImageDetectCount = 0;
    std::int32_t m_preImageStatus = 0;
    // x the column, y its detection value.
    std::vector<CXPoint> m_preImageColumns;
    // x the column, y 0.
    std::vector<CXPoint> m_ccdColumns;
};

class CSupportInfoHistory : public CStreamable {
public:
    static constexpr std::size_t kMaxRecords = 50;

    CSupportInfoHistory() = default;
    ~CSupportInfoHistory() override = default;

    // Appends a copy; the oldest record goes when there are more than 50.
    void Add(const CSupportInfo& record);
    const std::vector<CSupportInfo>& GetRecords() const { return m_records; }
    void Clear() { m_records.clear(); }

    // "streamableVersion", "HistoryCount" and, when there are records, "Histroy": the
    // newest 50 records, newest first.
    int Encode(CKeyCoder* coder) override;
    // Appends the records of the document (at most 50, and no more than its array holds)
    // after those already held, keeping the newest 50; a damaged array empties the
    // history. Returns 0.
    int Decode(CKeyCoder* coder) override;

private:
    // Oldest first.
    std::vector<CSupportInfo> m_records;
};
