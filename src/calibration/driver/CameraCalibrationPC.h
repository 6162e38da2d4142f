// The calibration driver of this program: the items of the calibration store (store 0) and of
// the back's flash image (store 1) are files of one calibration folder, log lines go to a text
// file, and the calibration shots are kept in memory for CopyShot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"

class CCameraCalibrationPC : public CCameraCalibration {
public:
    // `folder` holds the items (it is made when missing); `logPath` receives the log lines.
    CCameraCalibrationPC(CCamera* camera, std::string folder, std::string logPath);
    ~CCameraCalibrationPC() override;

    bool OpenSection(const char* name, int forWriting, int store) override;
    void CloseSection(int store) override;
    void WriteSection(const void* data, std::uint32_t length, int store) override;
    bool ReadSection(void* data, std::uint32_t length, int store) override;
    CStream* OpenCalibrationStream(const char* key) override;
    void OnRestart() override {}
    std::int64_t GetItemTime(const char* path, int flag) override;
    bool OpenSectionForAppend(const char* name, int flag) override;
    std::uint32_t GetSectionSize(int store) override;
    void DeleteSection(int store) override;
    void OnCalibrationShot(int levelIndex, int shotNumber) override;
    void CopyShot(std::uint16_t* destination, int reserved, int shotIndex, int firstRow, int rowCount) override;
    void WriteNamedFile(const char* name, const void* data, std::uint32_t length, const void* header,
                        std::uint32_t headerLength) override;
    void LogText(const char* text, int endLine) override;
    void ReleaseDarkFrame(int reserved, int index) override;

    // The plain file name an item name maps to: '/', '\\', ".." and control characters dropped.
    static std::string PlainItemName(const char* name);
    // The path of an item in the calibration folder (empty for a name that maps to nothing).
    std::string ItemPath(const char* name) const;
    const std::string& Folder() const { return m_folder; }
    // The log lines written so far (each ended line without its line feed).
    const std::vector<std::string>& LogLines() const { return m_lines; }
    std::size_t KeptShotCount() const { return m_shots.size(); }

private:
    struct SOpenItem {
        std::FILE* file = nullptr;
        std::string path;
    };
    std::string m_folder;
    std::string m_logPath;
    SOpenItem m_items[2];
    std::vector<std::string> m_lines;
    std::string m_pendingLine;
    // A kept shot in the layout it was taken in (a calibration shot may have been moved to the
    // compact layout): its frame size and image margins.
    struct SKeptShot {
        std::vector<std::uint16_t> samples;
        int width = 0, height = 0, top = 0, left = 0, bottom = 0, right = 0;
    };
    // Kept shots by shot index (level index x 1000 + shot number).
    std::map<int, SKeptShot> m_shots;
};
