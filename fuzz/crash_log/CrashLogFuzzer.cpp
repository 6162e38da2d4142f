// The crash log's fault-reason extract on any bytes: the extract stays within its bounds and
// the mail body built from it keeps its fixed start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/CrashReportText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string extract = ExtractCrashFaultReason(bytes);
    // Every extracted line is at most one cut line plus its "\n\r" (a byte may widen to one unit).
    if (extract.size() > (kMaxCrashLogLineLength + 2) * kMaxCrashLogLines)
        std::abort();
    const std::u16string body = MakeCrashMailBody(extract, u"", u"1.0");
    if (body.rfind(u"Vantrel crashed when:", 0) != 0)
        std::abort();
    return 0;
}
