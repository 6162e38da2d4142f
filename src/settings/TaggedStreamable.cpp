#include "settings/TaggedStreamable.h"

#include <memory>

#include "core/Stream.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/PointCurve.h"

CStreamable* ReadTaggedStreamable(CStream* stream) {
    std::unique_ptr<CStreamable> object;
    switch (::ReadShort(stream)) {
    case eClassTagImageDescription:
        object = std::make_unique<CImageDescription>();
        break;
    case eClassTagImageCorrection:
        object = std::make_unique<CImageCorrection>();
        break;
    case eClassTagPointCurve:
        object = std::make_unique<CPointCurve>();
        break;
    default:
        return nullptr;
    }
    if (!object->ReadFromStream(stream))
        return nullptr;
    return object.release();
}
