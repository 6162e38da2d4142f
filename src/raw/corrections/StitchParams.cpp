#include "raw/corrections/StitchParams.h"

#include <algorithm>

#include "core/Stream.h"
#include "settings/DebugManager.h"

bool WriteStitchParams(CStream* stream, const StitchParams& record) {
    if (!stream)
        return false;
    WriteByte(stream, record.kind);
    switch (record.kind) {
    case 1:
        for (double value : record.values)
            WriteDouble(stream, value);
        return true;
    case 2:
    case 3: {
        WriteByte(stream, record.count);
        const int stored = std::min<int>(record.count, 3) + 1;
        for (int i = 0; i < stored; ++i)
            WriteDouble(stream, record.values[i]);
        for (int i = record.count + 1; i < 3; ++i)
            WriteDouble(stream, 0.0);
        // A count above 3 announces more doubles than the record holds.
        for (int i = stored; i < record.count + 1; ++i)
            WriteDouble(stream, 0.0);
        return true;
    }
    default:
        return false;
    }
}

bool ReadStitchParams(StitchParams& record, CStream* stream, int captureVersion) {
    record = StitchParams();
    if (captureVersion < 14)
        return true;
    if (!stream)
        return false;
    record.kind = ReadByte(stream);
    switch (record.kind) {
    case 25:
        return false;
    case 1:
        for (double& value : record.values)
            value = ReadDouble(stream);
        return true;
    case 2:
    case 3: {
        record.count = ReadByte(stream);
        const int total = std::max(record.count + 1, 3);
        for (int i = 0; i < total; ++i) {
            const double value = ReadDouble(stream);
            if (i <= record.count && i < 4)
                record.values[i] = value;
        }
        return true;
    }
    default:
        return true;
    }
}

void FreeStitchParams(StitchParams*& record) {
    delete record;
    record = nullptr;
}

bool IsStitchCorrectionSkipped(const StitchState& state) {
    return IsDebugKeySet("nostitchCorrection") || IsDebugKeySet("MarkStitch") || state.notCarriedOut != 0;
}
