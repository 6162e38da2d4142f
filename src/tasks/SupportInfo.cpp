#include "tasks/SupportInfo.h"

#include <algorithm>
#include <memory>

#include "core/KeyCoder.h"
#include "tables/SupportInfoKeys.h"

namespace {

void WritePoints(CKeyCoder* coder, const char* countKey, const char* pointsKey,
                 std::vector<CXPoint>& points) {
    coder->WriteLong(countKey, static_cast<long>(points.size()));
    if (points.empty())
        return;
    std::vector<CStreamable*> objects;
    objects.reserve(points.size());
    for (CXPoint& point : points)
        objects.push_back(&point);
    coder->WriteObjectList(pointsKey, objects.data(), static_cast<int>(objects.size()));
}

// The stored count, bounded by what the stored array holds, so that a damaged count can
// neither make up points nor ask for a huge list.
void ReadPoints(CKeyCoder* coder, const char* countKey, const char* pointsKey, std::vector<CXPoint>& points) {
    const long count = coder->ReadLong(countKey);
    points.clear();
    if (count <= 0)
        return;
    unsigned stored = 0;
    coder->ReadObjectList(pointsKey, nullptr, &stored);
    unsigned filled = static_cast<unsigned>(std::min<long>(count, stored));
    if (filled == 0)
        return;
    points.resize(filled);
    std::vector<CStreamable*> objects;
    objects.reserve(points.size());
    for (CXPoint& point : points)
        objects.push_back(&point);
    coder->ReadObjectList(pointsKey, objects.data(), &filled);
    points.resize(std::min<std::size_t>(filled, points.size()));
}

} // namespace

// ---------------------------------------------------------------------------------------
// CSupportInfo

CSupportInfo::CSupportInfo() {
    Reset("Constructor", 0, 0, "");
}

void CSupportInfo::Reset(const std::string& infoId, std::int32_t backSerial, std::int32_t imageId,
                         const std::string& imageName) {
    m_infoId = infoId;
    m_backSerial = backSerial;
    m_imageId = imageId;
    m_imageName = imageName;
    m_time = CDateTime();
    m_capture.ClearImageCaptureData();
    m_preImageVar = 0;
    m_preImageThreshold = 0;
    m_preImageDetectCount = 0;
    m_preImageStatus = 0;
    m_preImageColumns.clear();
    m_ccdColumns.clear();
}

void CSupportInfo::SetCapture(const CK40_ImageCaptureData* data) {
    if (data != nullptr)
        m_capture = *data;
}

void CSupportInfo::AddPreImageColumn(std::int32_t column, std::int32_t value) {
    m_preImageColumns.emplace_back(column, value);
}

void CSupportInfo::AddCCDColumn(std::int32_t column) {
    m_ccdColumns.emplace_back(column, 0);
}

int CSupportInfo::Encode(CKeyCoder* coder) {
    try {
        coder->WriteLong(kStreamableVersionKey, GetVersion());
        coder->WriteString(kSupportInfoIdKey, m_infoId);
        coder->WriteString(kSupportImageNameKey, m_imageName);
        coder->WriteLong(kSupportImageIDKey, m_imageId);
        coder->WriteLong(kSupportBackSerialKey, m_backSerial);
        coder->WriteObject(kSupportCaptureKey, &m_capture);
        coder->WriteLong(kSupportPreImageVarKey, m_preImageVar);
        coder->WriteLong(kSupportPreImageThresholdKey, m_preImageThreshold);
        coder->WriteLong(kSupportPreImageDetectCountKey, m_preImageDetectCount);
        coder->WriteLong(kSupportPreImageStatusKey, m_preImageStatus);
        WritePoints(coder, kSupportPreImageColCountKey, kSupportPreImageColPointsKey, m_preImageColumns);
        WritePoints(coder, kSupportCCDColCountKey, kSupportCCDColPointsKey, m_ccdColumns);
    } catch (...) {
        // What was written stays written.
    }
    return 0;
}

int CSupportInfo::Decode(CKeyCoder* coder) {
    try {
        m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
        m_infoId = coder->ReadString(kSupportInfoIdKey);
        m_imageName = coder->ReadString(kSupportImageNameKey);
        m_imageId = static_cast<std::int32_t>(coder->ReadLong(kSupportImageIDKey));
        m_backSerial = static_cast<std::int32_t>(coder->ReadLong(kSupportBackSerialKey));
        coder->ReadObject(kSupportCaptureKey, &m_capture);
        m_preImageVar = static_cast<std::int32_t>(coder->ReadLong(kSupportPreImageVarKey));
        m_preImageThreshold = static_cast<std::int32_t>(coder->ReadLong(kSupportPreImageThresholdKey));
        m_preImageDetectCount = static_cast<std::int32_t>(coder->ReadLong(kSupportPreImageDetectCountKey));
        m_preImageStatus = static_cast<std::int32_t>(coder->ReadLong(kSupportPreImageStatusKey));
        ReadPoints(coder, kSupportPreImageColCountKey, kSupportPreImageColPointsKey, m_preImageColumns);
        ReadPoints(coder, kSupportCCDColCountKey, kSupportCCDColPointsKey, m_ccdColumns);
    } catch (...) {
        // Decoding ends with the fields read so far.
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// CSupportInfoHistory

void CSupportInfoHistory::Add(const CSupportInfo& record) {
    m_records.push_back(record);
    if (m_records.size() > kMaxRecords)
        m_records.erase(m_records.begin(), m_records.end() - kMaxRecords);
}

int CSupportInfoHistory::Encode(CKeyCoder* coder) {
    try {
        coder->WriteLong(kStreamableVersionKey, GetVersion());
        const std::size_t count = std::min(m_records.size(), kMaxRecords);
        coder->WriteLong(kSupportHistoryCountKey, static_cast<long>(count));
        if (count == 0)
            return 0;
        std::vector<CStreamable*> newestFirst;
        newestFirst.reserve(count);
        for (auto it = m_records.rbegin(); newestFirst.size() < count; ++it)
            newestFirst.push_back(&*it);
        coder->WriteObjectList(kSupportHistoryKey, newestFirst.data(), static_cast<int>(count));
    } catch (...) {
        // What was written stays written.
    }
    return 0;
}

int CSupportInfoHistory::Decode(CKeyCoder* coder) {
    try {
        m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
        long count = coder->ReadLong(kSupportHistoryCountKey);
        if (count < 0 || count >= static_cast<long>(kMaxRecords))
            count = static_cast<long>(kMaxRecords);
        if (count == 0)
            return 0;
        std::vector<CSupportInfo> read(static_cast<std::size_t>(count));
        std::vector<CStreamable*> objects;
        objects.reserve(read.size());
        for (CSupportInfo& record : read)
            objects.push_back(&record);
        unsigned filled = static_cast<unsigned>(read.size());
        coder->ReadObjectList(kSupportHistoryKey, objects.data(), &filled);
        read.resize(std::min<std::size_t>(filled, read.size()));
        // The file holds the newest first; the history keeps the newest last.
        for (auto it = read.rbegin(); it != read.rend(); ++it)
            Add(*it);
    } catch (...) {
        m_records.clear();
    }
    return 0;
}
