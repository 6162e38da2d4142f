// Texts and records of the calibration station from outside: the scrambled firmware parameter
// record, the "FIRMWARE" ranges and the calibration and server folder templates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calibration/driver/CalibrationFolders.h"
#include "calibration/driver/CalibrationParameters.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    if (size < 2) return 0;
    const std::uint8_t selector = data[0];
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    if ((selector & 3) == 0) {
        CCalibrationParameterRecord record(body, length);
        const std::uint32_t count = record.GetEntryCount();
        CalibrationParameterEntry entry;
        for (std::uint32_t i = 0; i < count; ++i) record.GetEntry(i, &entry);
        record.FindEntry(54, &entry);
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(body), length);
    if ((selector & 3) == 1) {
        static const char* const kParts[] = {"OSCODE", "FPGAMAIN", "FPGADSP", "DSP", "CPLD", "CPLDDUAL", "OXU"};
        for (const char* part : kParts) {
            std::uint32_t lower = 1, upper = 0xFFFF;
            ParseFirmwareRange(text, part, selector >> 2, &lower, &upper);
        }
        return 0;
    }
    CalibrationFolderContext context{"KZ00001234", 5678, selector >> 4, (selector >> 2) & 3};
    std::string out;
    ExpandFolderTemplate(FolderTemplateOf(text), context, (selector & 3) == 3, out);
    ExpandFolderTemplate(text, context, false, out);
    RelativeReportFolder(text, out);
    return 0;
}
