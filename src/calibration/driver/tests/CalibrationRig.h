// A calibration on a camera connected to a simulated back of one family, on the test's manual
// clock, with its items in a temporary folder and "Calibration.txt" in a temporary
// preferences folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "calibration/driver/CameraCalibrationPC.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/commands/CalibrationKeyFile.h"
#include "settings/CameraPreferences.h"
#include "testing/SimulatedBackSensor.h"
#include "testing/TempPrefsFolder.h"

class CalibrationRig : public CameraFixture {
protected:
    void TearDown() override {
        m_calibration.reset();
        CameraFixture::TearDown();
    }
    // The key file's text (written with the owner-only mode the reader trusts).
    void WriteKeyFile(const std::string& text) {
        std::ofstream(CalibrationFilePath(), std::ios::binary) << text;
        std::filesystem::permissions(CalibrationFilePath(), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write);
    }
    // A simulated sensor of the calibration's readout size with its active area.
    static CSimulatedBackSensor::SLayout ActiveAreaLayout(const CCameraCalibration& cal) {
        CSimulatedBackSensor::SLayout layout;
        layout.width = cal.RowLength();
        layout.height = cal.RowCount();
        int top = 0, left = 0, bottom = 0, right = 0;
        cal.GetActiveArea(&top, &left, &bottom, &right);
        layout.top = top, layout.left = left, layout.bottom = bottom, layout.right = right;
        return layout;
    }
    // The same lit on the whole image area, inside the geometry's margins, as a real sensor is
    // (a type-7 back's active area is an inner measuring area of its image).
    static CSimulatedBackSensor::SLayout ImageAreaLayout(const CCameraCalibration& cal) {
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        const SensorGeometry& g = cal.sensorGeometry;
        layout.top = g.top, layout.left = g.left, layout.bottom = g.height - g.bottom, layout.right = g.width - g.right;
        return layout;
    }
    // `ccdType` (types 7 only, 0: the family's own) is written into the EEPROM page first.
    CCameraCalibrationPC& MakeCalibration(int family, int ccdType = 0) {
        m_back->LoadFamily(family);
        if (ccdType != 0 && family == kBackLater) m_back->SetPageField(0x24, 20, ccdType, 1);
        CFixtureCamera& camera = MakeCamera();
        camera.Connect(m_transport.get(), false);
        m_calibration = std::make_unique<CCameraCalibrationPC>(&camera, Folder(), Folder() + "/log.txt");
        return *m_calibration;
    }
    std::string Folder() const { return m_prefs.Path().string() + "/cal"; }
    std::string ReadItem(const char* name) const {
        // In one read: a shot file is tens of MB, which a character at a time takes seconds.
        std::ifstream in(Folder() + "/" + name, std::ios::binary | std::ios::ate);
        if (!in)
            return {};
        std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    void WriteItem(const char* name, const std::string& bytes) const {
        std::filesystem::create_directories(Folder());
        std::ofstream(Folder() + "/" + name, std::ios::binary) << bytes;
    }
    // The log lines holding `text`.
    int LogLinesWith(const std::string& text) const {
        int n = 0;
        for (const std::string& line : m_calibration->LogLines()) n += line.find(text) != std::string::npos;
        return n;
    }

    CTempPrefsFolder m_prefs{"calrig"};
    std::unique_ptr<CCameraCalibrationPC> m_calibration;
};

// Gives the calibration a small readout (inside the frames it allocated for its back): the
// readout size and the margins of the active area; no numbered areas.
inline void UseSmallGeometry(CCameraCalibration& cal, int width, int height, int top, int left, int bottom, int right,
                             int columnMarkA = -1) {
    SensorGeometry& g = cal.sensorGeometry;
    g.width = width;
    g.height = height;
    g.top = top;
    g.left = left;
    g.bottom = bottom;
    g.right = right;
    g.areaFlags = 0;
    g.columnMarkA = columnMarkA;
    g.refWidth = width, g.refHeight = height, g.refTop = top, g.refLeft = left, g.refBottom = bottom, g.refRight = right;
    cal.bitmapWords = (width + 31) / 32;
    cal.ClearDefects();
    cal.SetTileGrid();
}
