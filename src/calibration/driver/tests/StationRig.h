// A calibration station on the simulated back: a calibration object whose report output keeps
// each report in memory (or refuses it) and whose text log keeps its lines, a camera with a
// fixed date, the firmware folder and the key file in temporary folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/CameraCalibration.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "testing/TempPrefsFolder.h"

class CStationCamera : public CFixtureCamera {
public:
    using CFixtureCamera::CFixtureCamera;
    // The camera's own blocks: the firmware images it loads are freed by the camera itself.
    std::uint8_t* Allocate(std::size_t bytes) override { return CCamera::Allocate(bytes); }
    void Free(std::uint8_t* block) override { CCamera::Free(block); }
    void GetDateTime(std::int16_t& year, std::int16_t& month, std::int16_t& day, std::int16_t& hour,
                     std::int16_t& minute, std::int16_t& second) override {
        year = 2024, month = 3, day = 5, hour = 7, minute = 8, second = 9;
    }
};

class CStationCalibration : public CCameraCalibration {
public:
    explicit CStationCalibration(CCamera* camera) : CCameraCalibration(camera) {}
    bool OpenSection(const char* name, int, int) override {
        calls.push_back(2);
        if (refuseReports) return false;
        current = name;
        reports[current].clear();
        return true;
    }
    void CloseSection(int) override {
        calls.push_back(3);
        closed.push_back(current);
        current.clear();
    }
    void WriteSection(const void* data, std::uint32_t length, int) override {
        calls.push_back(4);
        reports[current].append(static_cast<const char*>(data), length);
    }
    bool ReadSection(void*, std::uint32_t, int) override {
        calls.push_back(5);
        return false;
    }
    CStream* OpenCalibrationStream(const char*) override { return nullptr; }
    void OnRestart() override {}
    std::int64_t GetItemTime(const char* path, int) override {
        calls.push_back(9);
        const auto it = stamps.find(path);
        return it == stamps.end() ? 0 : it->second;
    }
    bool OpenSectionForAppend(const char* name, int) override {
        calls.push_back(10);
        if (refuseReports) return false;
        current = name;
        return true;
    }
    std::uint32_t GetSectionSize(int) override { return 0; }
    void DeleteSection(int) override {}
    void OnCalibrationShot(int, int) override {}
    void CopyShot(std::uint16_t*, int, int, int, int) override {}
    void WriteNamedFile(const char*, const void*, std::uint32_t, const void*, std::uint32_t) override {}
    void LogText(const char* text, int endLine) override {
        calls.push_back(20);
        pending += text;
        if (endLine != 0) {
            lines.push_back(pending);
            pending.clear();
        }
    }
    void ReleaseDarkFrame(int, int) override {}

    bool refuseReports = false;
    std::string current;
    std::map<std::string, std::string> reports;
    std::vector<std::string> closed;
    std::map<std::string, std::int64_t> stamps;
    std::vector<std::string> lines;
    std::string pending;
    std::vector<int> calls;
};

class StationRig : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_oldData = old, m_hadData = true;
        ::setenv("XDG_DATA_HOME", (m_prefs.Path() / "data").c_str(), 1);
    }
    void TearDown() override {
        m_calibration.reset();
        if (m_hadData)
            ::setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        CameraFixture::TearDown();
    }
    // A back of the family (type 3 unless told) with serial 1234 (type 3), CCD serial 5678
    // and the CCD type.
    CStationCalibration& MakeStation(int ccdType = 4, std::uint32_t serial = 1234, std::uint32_t ccdSerial = 5678,
                                     int family = kBackCalvex) {
        m_back->LoadFamily(family);
        m_camera = std::make_unique<CStationCamera>(m_clock);
        m_camera->GetHW()->SetClock(&m_clock);
        m_camera->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        m_camera->Connect(m_transport.get(), false);
        CCameraHW::SBackInfo& info = m_camera->GetHW()->BackInfo();
        info.valid = true;
        info.serialNumber = static_cast<std::int32_t>(serial);
        info.ccdSerialNumber = ccdSerial;
        info.ccdType = static_cast<std::uint16_t>(ccdType);
        m_calibration = std::make_unique<CStationCalibration>(m_camera.get());
        return *m_calibration;
    }
    void WriteKeyFile(const std::string& text) {
        std::ofstream(CalibrationFilePath(), std::ios::binary) << text;
        std::filesystem::permissions(CalibrationFilePath(), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write);
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static std::string Firmware(const char* name) { return ReadFile(CalibrationFirmwarePath(name)); }
    static void WriteFirmware(const char* name, const std::string& bytes) {
        std::ofstream(CalibrationFirmwarePath(name), std::ios::binary) << bytes;
    }

    CTempPrefsFolder m_prefs{"station"};
    std::unique_ptr<CStationCalibration> m_calibration;
    std::string m_oldData;
    bool m_hadData = false;
};
