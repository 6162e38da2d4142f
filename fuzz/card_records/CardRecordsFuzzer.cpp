// Reads a card file header from an arbitrary input, in both byte orders, and then the data
// block it points to the way the capture folder's loader does, from a stream of exactly the
// input's size. Then decodes the input as a capture data record in back form and as record
// image, as a small record in both forms, as a shot record (plain and cropped), as a colour
// calibration record (back form and stream form), and as the body exposure record of a raw
// file, writing what it read back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "camera/storage/K40CardFileHeader.h"
#include "camera/storage/K40ColorCalibration.h"
#include "camera/storage/K40ShotRecord.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "imagefiles/K40ImageData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const bool bigEndian : {true, false}) {
        fuzz::CInputStream stream(data, size);
        stream->SetBigEndian(bigEndian);
        CK40_CardFileHeader header;
        if (!header.Read(stream.get()))
            continue;
        const std::uint64_t start = std::uint64_t(CK40_CardFileHeader::kHeaderBlockSize) + header.dataOffset;
        if (start + header.dataLength > static_cast<std::uint64_t>(stream.size()))
            continue;
        std::vector<std::uint8_t> block(header.dataLength);
        stream->Seek(static_cast<int>(start));
        stream->Read(block.data(), static_cast<int>(block.size()));
    }
    for (const bool backForm : {true, false}) {
        CK40_ImageCaptureData capture;
        capture.DecodeImageCaptureData(data, size, backForm);
        std::uint8_t body[48];
        WriteBodyExposureRecord(body, sizeof body, capture.m_body);
    }
    for (const bool backForm : {true, false}) {
        CK40_ImageData image;
        if (image.DecodeSmallRecord(data, size, false, backForm) &&
            image.GetPreview().size() > size)
            __builtin_trap();
    }
    CheckShotHeader(data, size);
    ShotHeaderSerial(data, size);
    static std::vector<std::uint16_t> samples(std::size_t{1} << 16);
    for (const bool crop : {false, true}) {
        CK40ShotRecord shot;
        shot.samples = samples.data();
        shot.sampleCapacity = samples.size();
        if (DecodeShotHeader(shot, data, size))
            DecodeShotRecord(shot, data, size, crop);
    }
    {
        static std::vector<std::uint16_t> tables(4096);
        CK40ColorCalibrationRecord colour;
        colour.tables = tables.data();
        colour.tableCapacity = tables.size();
        colour.samples = samples.data();
        colour.sampleCapacity = samples.size();
        DecodeColorCalibrationRecord(colour, data, size);
        for (const bool bigEndian : {true, false}) {
            fuzz::CInputStream stream(data, size);
            stream->SetBigEndian(bigEndian);
            CK40ColorCalibrationRecord fromStream;
            fromStream.tables = tables.data();
            fromStream.tableCapacity = tables.size();
            fromStream.samples = samples.data();
            fromStream.sampleCapacity = samples.size();
            ReadColorCalibrationFromStream(stream.get(), fromStream);
        }
    }
    CK40BodyExposureRecord body;
    if (ReadBodyExposureRecord(body, data, size) != 0) {
        std::uint8_t out[48];
        if (WriteBodyExposureRecord(out, sizeof out, body) == 0)
            __builtin_trap();
    }
    return 0;
}
