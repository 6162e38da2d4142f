// The camera's support history file ("Support/Conversion.xml"): any bytes are read as a
// key document and decoded into a history that already holds records, which is then
// written again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/KeyCoder.h"
#include "core/KeyCoderPC.h"
#include "core/StreamDirectMemory.h"
#include "settings/KeyFileAccess.h"
#include "tasks/SupportInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    std::unique_ptr<CKeyCoder> coder = ReadKeyDocument(&stream);
    if (!coder)
        return 0;
    CSupportInfoHistory history;
    CSupportInfo record;
    record.AddPreImageColumn(1, 2);
    history.Add(record);
    history.Decode(coder.get());
    if (history.GetRecords().size() > CSupportInfoHistory::kMaxRecords)
        __builtin_trap();
    CKeyCoderPC out(std::string(), true);
    history.Encode(&out);
    return 0;
}
