// Batch lists as presets hold them: the first byte chooses the keyed form (a key document)
// or the older binary form (a 16-bit count and entries), read into a batch list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QApplication>

#include "../common/FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "core/StreamDirectMemory.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    static int argc = 1;
    static char name[] = "fuzz_batch_list";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    if (size < 2 || size > (1u << 20))
        return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian((data[0] & 2) != 0);
    CBatchList list;
    if ((data[0] & 1) != 0) {
        try {
            CKeyCoderPC coder(&stream, static_cast<int>(bytes.size()));
            list.Load(&coder);
        } catch (const std::runtime_error&) {
            return 0;
        }
    } else {
        list.ReadFromStream(&stream);
    }
    for (int i = 0; i < list.GetCount(); ++i) {
        CBatchItem* item = list.GetItem(i);
        if (!item || !item->GetCorrection() || !item->GetDescription())
            __builtin_trap();
        item->GetByteSize();
    }
    return 0;
}
