// The calibration and server folder templates of the calibration key file ("CALIB_FOLDER",
// "SERVER_FOLDER"): "$1" is the back's identity and CCD serial, "$( ... )" a group of
// IF(CCDTYPE=n) / IF(HWTYPE=n) / ELSE items separated by semicolons with quoted text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CCameraCalibration;

struct CalibrationFolderContext {
    std::string identity;  // "KZ%08ld" or the model's form
    std::uint32_t ccdSerial = 0;
    int ccdType = 0;
    int modelCode = 0;
};

// The template between the first pair of double quotes of a key value; empty without a pair.
std::string FolderTemplateOf(std::string_view value);
// Expands a template; with `keepDollar` the dollar elements are copied unexpanded. A dollar
// sign followed by anything else is copied as it stands. Returns the output's length.
std::size_t ExpandFolderTemplate(std::string_view templ, const CalibrationFolderContext& context, bool keepDollar,
                                 std::string& out);
CalibrationFolderContext GetCalibrationFolderContext(const CCameraCalibration& calibration);
// Expands "SERVER_FOLDER" (`server`) or "CALIB_FOLDER" of the key file for the calibration's back.
std::size_t ExpandCalibrationFolder(std::string& out, const CCameraCalibration& calibration, bool server,
                                    bool keepDollar);
// The report folder relative to a calibration folder: "$/rest" when it lies below it (letter
// case ignored), else unchanged.
std::string RelativeReportFolder(std::string_view reportFolder, std::string_view calibrationFolder);

struct CalibrationFolderCheck {
    std::string reportFolder;
    std::string serverPath;
    std::string calibrationPath;
    bool serverUsable = false;
    bool serverBaseUsable = false;
    bool calibrationUsable = false;
    bool calibrationBaseUsable = false;
    bool readBackNewer = false;
    bool reportFolderUsable = false;
};
// False when either template is empty.
bool CheckCalibrationFolders(CCameraCalibration& calibration, CalibrationFolderCheck& check);
