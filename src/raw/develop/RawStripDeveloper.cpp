#include "raw/develop/RawStripDeveloper.h"

#include "raw/corrections/RawDevelopRecord.h"

int CRawImageStripDeveloper::DevelopRawImage(const CDevelopStripArgs& args) {
    try {
        auto* record = static_cast<CRawDevelopRecord*>(const_cast<void*>(args.mosaic));
        if (!record)
            return 0;
        return DevelopRawImageWith(m_settings, static_cast<std::uint16_t*>(args.destination), *record,
                                   static_cast<const CLensInfo*>(args.lensInfo),
                                   static_cast<std::uint16_t>(args.value16), args.first, args.second, args.progress,
                                   static_cast<std::uint32_t>(args.third), args.fourth, args.fifth, args.raw,
                                   args.sixth)
                   ? 1
                   : 0;
    } catch (int) {
        // A green-mismatch map that should exist and does not ends this band only.
        return 0;
    }
}

CDevelopStripArgs MakeDevelopStripArgs(std::uint16_t* output, CRawDevelopRecord& record, const CLensInfo* lens,
                                       std::uint16_t noiseLevel, std::int32_t lineOption, std::int32_t margin,
                                       CTaskQueues* progress, std::uint32_t aberrationFlags, std::int32_t fullWidth,
                                       std::int32_t fullHeight, CRawImageFile* raw, std::int32_t illumination) {
    CDevelopStripArgs args;
    args.destination = output;
    args.mosaic = &record;
    args.lensInfo = lens;
    args.value16 = static_cast<std::int16_t>(noiseLevel);
    args.first = lineOption;
    args.second = margin;
    args.progress = progress;
    args.third = static_cast<std::int32_t>(aberrationFlags);
    args.fourth = fullWidth;
    args.fifth = fullHeight;
    args.raw = raw;
    args.sixth = illumination;
    return args;
}
