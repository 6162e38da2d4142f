// The fields that lead both kinds of calibration record kept on a back's card, shot records
// and colour calibration records: total size, file id, version, parameter, date, flags, width
// and height, at bytes 0 to 24 of the record image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Stream.h"
#include "imagefiles/K40RecordLayout.h"

// Reads the leading fields; a version above 255 marks a record found in host byte order, and
// is turned back. The caller has checked that the 25 bytes fit.
template <class Record>
void ReadCalibrationRecordLead(Record& record, const CK40RecordReader& r) {
    record.totalSize = r.Long(0);
    record.fileId = r.Long(4);
    record.version = r.Word(8);
    record.parameter = r.Word(10);
    std::size_t position = 12;
    record.date.ReadRecord(r, position);
    record.flags = r.Word(19);
    record.width = r.Word(21);
    record.height = r.Word(23);
    record.hostOrder = record.version >= 256;
    if (record.hostOrder)
        record.version = static_cast<std::uint16_t>((record.version << 8) | (record.version >> 8));
}

// Writes the leading fields; the caller has checked that the 25 bytes fit.
template <class Record>
void WriteCalibrationRecordLead(const Record& record, CK40RecordWriter& w) {
    w.SetLong(0, record.totalSize);
    w.SetLong(4, record.fileId);
    w.SetWord(8, record.version);
    w.SetWord(10, record.parameter);
    std::size_t position = 12;
    record.date.WriteRecord(w, position);
    w.SetWord(19, record.flags);
    w.SetWord(21, record.width);
    w.SetWord(23, record.height);
}

// The stream form of the leading fields (the date in its stream form), read and written in the
// stream's byte order; the caller checks what the stream holds.
template <class Record>
void ReadCalibrationRecordLeadFromStream(Record& record, CStream* stream) {
    record.totalSize = static_cast<std::uint32_t>(ReadLong(stream));
    record.fileId = static_cast<std::uint32_t>(ReadLong(stream));
    record.version = static_cast<std::uint16_t>(ReadShort(stream));
    record.parameter = static_cast<std::uint16_t>(ReadShort(stream));
    record.date.ReadFromStream(stream);
    record.flags = static_cast<std::uint16_t>(ReadShort(stream));
    record.width = static_cast<std::uint16_t>(ReadShort(stream));
    record.height = static_cast<std::uint16_t>(ReadShort(stream));
}

template <class Record>
void WriteCalibrationRecordLeadToStream(const Record& record, CStream* stream) {
    WriteLong(stream, static_cast<std::int32_t>(record.totalSize));
    WriteLong(stream, static_cast<std::int32_t>(record.fileId));
    WriteShort(stream, static_cast<std::int16_t>(record.version));
    WriteShort(stream, static_cast<std::int16_t>(record.parameter));
    auto date = record.date;
    date.WriteToStream(stream);
    WriteShort(stream, static_cast<std::int16_t>(record.flags));
    WriteShort(stream, static_cast<std::int16_t>(record.width));
    WriteShort(stream, static_cast<std::int16_t>(record.height));
}
