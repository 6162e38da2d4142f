#include "scanner/ScannerModels.h"

#include <array>

#include "scanner/Scanner.h"

namespace {


// Resolutions by class: the listed classes get `dpi`, the others 0.
constexpr std::array<float, 8> Classes(std::initializer_list<int> classes, float dpi) {
    std::array<float, 8> values{};
    for (int c : classes)
        values[static_cast<std::size_t>(c)] = dpi;
    return values;
}

struct SModelSource {
    const char* name;
    std::uint32_t ccd8k, capabilities, widthVariant;
    std::array<float, 8> maxResolution, minResolution;
    std::uint32_t generation, opticsKind;
};

constexpr std::array<float, 8> Two(int a, float da, int b, float db) {
    std::array<float, 8> values{};
    values[static_cast<std::size_t>(a)] = da;
    values[static_cast<std::size_t>(b)] = db;
    return values;
}

const std::array<SModelSource, kScannerModelCount> kModels = {{
    {"", 0, 0x00, 0, {}, {}, 0, 0},
    {"Sindral 505", 0, 0x01, 0, Classes({0, 4}, 4800), Classes({0, 4}, 715), 0, 0},
    {"Sindral Alto", 0, 0x01, 0, Classes({0, 2, 4}, 4800), Classes({0, 2, 4}, 715), 1, 0},
    {"Sindral Alto II", 1, 0x01, 1, Classes({0, 2, 4}, 6300), Classes({0, 2, 4}, 950), 1, 0},
    {"Sindral Alto III", 1, 0x01, 1, Classes({0, 2, 4}, 6300), Classes({0, 2, 4}, 950), 1, 0},
    {"Sindral 510", 1, 0x07, 1, Classes({0, 2, 3, 4}, 8000), Classes({0, 2, 3, 4}, 950), 2, 0},
    {"Sindral Lumo", 1, 0x00, 0, Classes({0, 1}, 3200), Classes({0, 1}, 3200), 1, 1},
    {"Sindral Vega", 1, 0x01, 0, Two(0, 6300, 5, 3300), Two(0, 1200, 5, 650), 1, 2},
    {"Sindral Vega III", 1, 0x01, 1, Two(0, 6300, 5, 3300), Two(0, 1200, 5, 650), 1, 2},
    {"Sindral 550", 1, 0x01, 1, Two(0, 6800, 5, 3300), Two(0, 1200, 5, 650), 2, 2},
    {"Sindral 520", 1, 0x01, 1, Classes({0, 4}, 6300), Classes({0, 4}, 950), 2, 0},
    {"Sindral 530", 1, 0x00, 0, Classes({0, 1}, 3200), Classes({0, 1}, 3200), 2, 1},
    {"Sindral 540", 1, 0x0F, 1, Classes({0, 2, 3, 4}, 8000), Classes({0, 2, 3, 4}, 950), 2, 0},
    {"Sindral KT", 1, 0x00, 1, Classes({6, 7}, 8000), Classes({6, 7}, 950), 2, 0},
    {"Sindral N1", 1, 0x12, 1, Classes({0, 2}, 6300), Classes({0, 2}, 950), 2, 0},
    {"Sindral N5", 1, 0x1F, 1, Classes({0, 2, 3, 4}, 8000), Classes({0, 2, 3, 4}, 950), 2, 0},
}};

std::array<SScannerModelRow, kScannerModelCount> BuildRows() {
    std::array<SScannerModelRow, kScannerModelCount> rows{};
    for (int model = 1; model < kScannerModelCount; ++model) {
        const SModelSource& source = kModels[static_cast<std::size_t>(model)];
        SScannerModelRow& row = rows[static_cast<std::size_t>(model)];
        row.mask = 1u << (model - 1);
        row.ccd8k = source.ccd8k;
        row.capabilities = source.capabilities;
        row.widthVariant = source.widthVariant;
        for (std::size_t c = 0; c < 8; ++c) {
            row.maxResolution[c] = source.maxResolution[c];
            row.minResolution[c] = source.minResolution[c];
        }
        row.generation = source.generation;
        row.opticsKind = source.opticsKind;
    }
    return rows;
}

const std::array<SScannerModelRow, kScannerModelCount> kRows = BuildRows();

bool IsKnownModel(int model) {
    return model >= 1 && model < kScannerModelCount;
}

} // namespace

const SScannerModelRow& GetScannerModelRow(int model) {
    return kRows[IsKnownModel(model) ? static_cast<std::size_t>(model) : 0];
}

std::string GetScannerModelName(int model) {
    return IsKnownModel(model) ? kModels[static_cast<std::size_t>(model)].name : "";
}

std::string GetScannerFamilyName(int model, const CScanner* scanner) {
    if (model == 0 && scanner != nullptr)
        model = scanner->GetModel();
    switch (model) {
    case 1:
    case 2:
    case 3:
    case 4:
        return "Sindral Alto";
    case 5:
    case 10:
    case 14:
        return "Sindral N1 510 & 520";
    case 6:
        return scanner != nullptr && scanner->IsSecondVersion() ? "Sindral 530 v2" : "Sindral Lumo";
    case 7:
    case 8:
        return "Sindral Vega";
    case 9:
        return "Sindral 550 v2";
    case 11:
        return "Sindral 530 v2";
    case 12:
    case 13:
    case 15:
        return "Sindral N5 & 540";
    default:
        return "";
    }
}
