// Fuzzes the readers of the film scanner's stored white tables: the first byte picks the model
// (9 packs ten bits, 5 has the one-byte header of format 3, 12 is 16-bit) and the reader; the
// rest is a table image from scanner memory or the text of a table file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scanner/ScannerSCSI.h"

namespace {

volatile std::uint64_t gScannerTablesSink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    static constexpr int kModels[4] = {9, 5, 12, 2};
    CScannerSCSI scanner;
    scanner.SetModel(kModels[data[0] & 3]);
    if ((data[0] & 4) != 0) {
        std::vector<std::uint8_t> image(data + 1, data + size);
        std::vector<std::uint16_t> values;
        if (scanner.UnpackStoredTable(image, values))
            gScannerTablesSink = gScannerTablesSink + values.size() + values.front();
    } else {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        if (scanner.ReadTablesText(text, data[0] >> 7)) {
            gScannerTablesSink = gScannerTablesSink + scanner.GetStoredTableData()[0].size();
            gScannerTablesSink = gScannerTablesSink + scanner.WriteTablesText().size();
        }
    }
    return 0;
}
