// A back's calibration files on the host, driven through a camera connected to the simulated
// back: which files are opened and how, the calibration of a serial, the calibration kept in a
// type-7 back with its update file, and the column state written and read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/CameraShotPlacement.h"
#include "camera/capture/tests/CameraFixture.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ShotRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactoryPC.h"
#include "core/StreamPC.h"
#include "core/WaitCursor.h"
#include "imagefiles/K40RecordLayout.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotComposite.h"
#include "settings/CorrectionSettings.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerReadCalibrations.h"
#include "testing/TempPrefsFolder.h"

namespace camera_calibration_files_test {

namespace fs = std::filesystem;

// Questions and boxes are recorded; questions take the scripted answers (no when none).
class CRecordingCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t, int) override { return {}; }
    int ShowError(const std::string& text) override {
        boxes.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> boxes;
    std::vector<std::string> questions;
    std::deque<bool> answers;
};

// A stored calibration record of a small frame; `mark` changes the gain rows so that two
// records differ beyond their first 512 bytes.
std::vector<std::uint8_t> CalibrationBytes(std::uint16_t mark = 32768, int version = 14,
                                           std::vector<std::uint16_t> badColumns = {}, std::uint16_t width = 16) {
    CalibrationRecord record;
    InitCalibrationRecord(&record, 3);
    // Column defect entries: column, type and two further values each.
    record.badColumnCount = static_cast<std::uint16_t>(badColumns.size() / 4);
    record.badColumns = std::move(badColumns);
    record.header.version = static_cast<std::uint16_t>(version);
    record.header.width = width;
    record.header.height = 8;
    record.header.blackTopRowCount = 2;
    record.gainRows.assign(std::size_t(width) * 8, mark);
    record.blackRows.resize(std::size_t(width) * 10);
    for (std::size_t i = 0; i < record.blackRows.size(); ++i)
        record.blackRows[i] = static_cast<std::uint16_t>(2020 + (i * 37) % 61);
    if (record.blemishRows.empty())
        record.blemishRows.assign(4 * 8, 0);
    std::vector<std::uint8_t> out(1 << 20);
    const std::uint32_t length = WriteCalibrationRecord(&record, out.data(), out.size(), nullptr);
    out.resize(length);
    if (length == 0) ADD_FAILURE() << record.lastError;
    return out;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A camera whose slot 14 really closes the streams it is given.
class CFilesCamera : public CFixtureCamera {
public:
    using CFixtureCamera::CFixtureCamera;
    void ReleaseStream(CStream* stream) override {
        ++released;
        delete stream;
    }
    // Slots 12 and 13 note that they were asked and, when the test has a file to offer, give a
    // stream over it.
    bool QueryOption4(CStream*& stream) override { return Offer(12, stream); }
    bool QueryOption5(CStream*& stream) override { return Offer(13, stream); }
    bool Offer(int slot, CStream*& stream) {
        askedSlots.push_back(slot);
        if (offered.empty())
            return false;
        stream = new CStreamDirectMemory(offered.data(), static_cast<int>(offered.size()));
        return true;
    }
    std::vector<int> askedSlots;
    std::vector<std::uint8_t> offered;
    int MeasureColumnErrors(CStream* calibration, CProgress* progress, double threshold) override {
        if (realMeasure)
            return CCamera::MeasureColumnErrors(calibration, progress, threshold);
        measuredLength = calibration != nullptr ? calibration->GetLength() : -1;
        measuredThreshold = threshold;
        return corrections;
    }
    bool realMeasure = false;
    int released = 0;
    int corrections = 0;
    int measuredLength = -1;
    double measuredThreshold = 0.0;
};

class CameraCalibrationFilesTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        SetStreamFactory(new CStreamFactoryPC);
        SetMessageFactory(&m_catalogue);
        const char* old = std::getenv("XDG_DATA_HOME");
        m_savedData = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", (m_prefs.Path() / "data").c_str(), 1);
    }
    void TearDown() override {
        m_files.reset();
        CameraFixture::TearDown();
        SetMessageFactory(nullptr);
        SetStreamFactory(nullptr);
        if (m_savedData)
            setenv("XDG_DATA_HOME", m_savedData->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    CFilesCamera& Connected(int family, std::uint16_t firmware = 0) {
        m_back->LoadFamily(family, CSimulatedCameraBack::EEEPROMImage::kProgrammed, firmware);
        if (family == 7) {
            m_back->SetPageField(0x20, 29, 512, 4);
            m_transport->SetMaxTransferSize(4096);
        }
        m_files = std::make_unique<CFilesCamera>(m_clock);
        m_files->GetHW()->SetClock(&m_clock);
        m_files->GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        m_files->Connect(m_transport.get(), false);
        // A frame of sensor type 2 stands for the back's.
        EXPECT_TRUE(m_files->SetSensorType(2, 0, false));
        return *m_files;
    }
    fs::path BackFolder(std::uint32_t serial) const {
        return m_prefs.Path() / "Devices" / backfiles::BackFolderName(serial);
    }
    fs::path UpdateFilePath() const { return m_prefs.Path() / "data" / "Vantrel" / "Firmware" / "UpdatedCalFile.ccd"; }
    // An update file for `serial` carrying `data`: a 512-byte head (data length at 4, serial at 12).
    std::vector<std::uint8_t> UpdateFile(std::uint32_t serial, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> file(data);
        for (int i = 0; i < 4; ++i)
            file[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
        return file;
    }

    CTempPrefsFolder m_prefs{"calfiles"};
    CRecordingCatalogue m_catalogue;
    std::unique_ptr<CFilesCamera> m_files;
    std::optional<std::string> m_savedData;
};

TEST_F(CameraCalibrationFilesTest, StationFilesAreOpenedOnlyWhenTheyHoldWhatTheyAnnounce) {
    CFilesCamera& camera = Connected(3);
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    const std::uint32_t sensor = camera.GetHW()->GetCCDSerialNumber();
    const std::vector<std::uint8_t> data(100, 7);
    const auto header = backfiles::BuildBackFileHeader(true, 6, 1, data.data(), data.size());
    std::vector<std::uint8_t> whole(header.begin(), header.end());
    whole.insert(whole.end(), data.begin(), data.end());
    std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 1);
    const std::string pixName = backfiles::BackFileName(backfiles::kPixelMap, false, serial, sensor, "");
    const std::string ccdName = backfiles::BackFileName(backfiles::kStationCalibration, false, serial, sensor, "");
    WriteFile(BackFolder(serial) / pixName, whole);
    WriteFile(BackFolder(serial) / ccdName, cut);
    camera.SetBackFolder(serial);
    struct Case {
        int kind;
        bool check;
        bool opened;
    } cases[] = {{backfiles::kPixelMap, true, true},
                 {backfiles::kStationCalibration, true, false}, // length field passes the file
                 {backfiles::kStationCalibration, false, true},
                 {backfiles::kStationBlack, true, false},       // missing
                 {backfiles::kCalibration, false, false}};
    for (const Case& c : cases) {
        bool created = true;
        CStream* stream = camera.OpenBackFile(c.kind, created, c.check);
        EXPECT_FALSE(created) << c.kind;
        EXPECT_EQ(stream != nullptr, c.opened) << c.kind << " check " << c.check;
        if (stream != nullptr) {
            // A checked station file is given back at its start, big-endian.
            EXPECT_EQ(stream->GetPosition(), 0);
            EXPECT_TRUE(stream->IsBigEndian());
            camera.ReleaseStream(stream);
        }
    }
    // Without a platform's own file the missing or failing station files were offered to
    // slots 13 and 12, and nothing else was.
    EXPECT_EQ(camera.askedSlots, std::vector<int>{12});

    // A platform that has them: the failing station calibration and the pixel map that is gone
    // come from slots 12 and 13, and are answered as made; a missing black file is not offered.
    fs::remove(BackFolder(serial) / pixName);
    camera.askedSlots.clear();
    camera.offered = whole;
    for (const int kind : {backfiles::kStationCalibration, backfiles::kPixelMap, backfiles::kStationBlack}) {
        bool created = false;
        CStream* stream = camera.OpenBackFile(kind, created, true);
        EXPECT_EQ(stream != nullptr, kind != backfiles::kStationBlack) << kind;
        EXPECT_EQ(created, kind != backfiles::kStationBlack) << kind;
        if (stream != nullptr) {
            EXPECT_EQ(stream->GetLength(), static_cast<int>(whole.size())) << kind;
            camera.ReleaseStream(stream);
        }
    }
    EXPECT_EQ(camera.askedSlots, (std::vector<int>{12, 13}));
}

TEST_F(CameraCalibrationFilesTest, StationBlackOfTheFrameAndBackIsTakenOthersAreNot) {
    CFilesCamera& camera = Connected(3);
    ASSERT_NE(camera.GetCaptureFrame(), nullptr);
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    const std::uint32_t sensor = camera.GetHW()->GetCCDSerialNumber();
    const auto width = static_cast<std::uint32_t>(camera.GetCaptureFrame()->GetWidth());
    const auto height = static_cast<std::uint32_t>(camera.GetCaptureFrame()->GetHeight());
    const fs::path path =
        BackFolder(serial) / backfiles::BackFileName(backfiles::kStationBlack, false, serial, sensor, "");
    struct Case {
        std::uint32_t kind;
        std::uint32_t backSerial;
        std::uint64_t frameBytes;
        bool opened;
    } cases[] = {{12, serial, 2ull * width * height, true},
                 {12, serial + 1, 2ull * width * height, false},
                 {3, serial, 2ull * width * height, false}, // kind 3 only in calibration mode 1
                 {12, serial, 2ull * width * height - 2, false}};
    camera.SetBackFolder(serial);
    for (const Case& c : cases) {
        backfiles::SStationBlackHeader header;
        header.kind = c.kind;
        header.width = width;
        header.height = height;
        header.backSerial = c.backSerial;
        header.sensorSerial = sensor;
        const auto head = backfiles::BuildStationBlackHeader(header);
        std::vector<std::uint8_t> file(head.begin(), head.end());
        file.resize(file.size() + c.frameBytes);
        WriteFile(path, file);
        bool created = false;
        CStream* stream = camera.OpenBackFile(backfiles::kStationBlack, created, true);
        EXPECT_EQ(stream != nullptr, c.opened) << c.kind << " " << c.backSerial << " " << c.frameBytes;
        if (stream != nullptr)
            camera.ReleaseStream(stream);
    }
}

TEST_F(CameraCalibrationFilesTest, CalibrationOfASerialComesFromItsFileWhenTheRecordValidates) {
    CFilesCamera& camera = Connected(3);
    const std::uint32_t other = 1234567;
    const fs::path file = BackFolder(other) / "KZ01234567.ccd";
    // No file, a record of version 5, then a good record.
    EXPECT_EQ(camera.LoadCalibrationFile(other), nullptr);
    WriteFile(file, CalibrationBytes(32768, 5));
    EXPECT_EQ(camera.LoadCalibrationFile(other), nullptr);
    WriteFile(file, CalibrationBytes());
    CRawShotCorrection* correction = camera.LoadCalibrationFile(other);
    ASSERT_NE(correction, nullptr);
    EXPECT_TRUE(correction->HasValidCalibration());
    EXPECT_EQ(camera.GetBackFolder().GetFullPath(), BackFolder(other).string());
    // A cut record counts as absent.
    std::vector<std::uint8_t> cut = CalibrationBytes();
    cut.resize(cut.size() / 2);
    WriteFile(file, cut);
    EXPECT_EQ(camera.LoadCalibrationFile(other), nullptr);
}

TEST_F(CameraCalibrationFilesTest, LoadedCalibrationAnswersItsSerialAndSerialZeroByTheTenMillionsDigit) {
    CFilesCamera& camera = Connected(7, 150);
    std::string identity, model;
    camera.GetBackIdentity(identity, model);
    ASSERT_FALSE(identity.empty());
    struct Case {
        std::uint32_t loaded;
        bool zeroTakesLoaded;
    } cases[] = {{61234567, true}, {91234567, true}, {51234567, false}, {1234567, false}};
    for (const Case& c : cases) {
        WriteFile(BackFolder(c.loaded) / (identity + ".ccd"), CalibrationBytes());
        ASSERT_EQ(camera.LoadBackCalibration(c.loaded, nullptr), 0);
        ASSERT_EQ(camera.GetLoadedSerial(), c.loaded);
        CRawShotCorrection* loaded = camera.GetLoadedCalibration();
        ASSERT_NE(loaded, nullptr) << c.loaded;
        EXPECT_EQ(camera.LoadCalibrationFile(c.loaded), loaded);
        EXPECT_EQ(camera.LoadCalibrationFile(0) == loaded, c.zeroTakesLoaded) << c.loaded;
    }
}

TEST_F(CameraCalibrationFilesTest, ALiveMultiShotTakesItsBadColumnsFromTheBacksLoadedCalibration) {
    CFilesCamera& camera = Connected(7, 150);
    const CRawShotImage* frame = camera.GetCaptureFrame();
    ASSERT_NE(frame, nullptr);
    const int column = frame->GetLeftMargin() + 11;
    ASSERT_LT(column + 2, frame->GetWidth() - frame->GetRightMargin());
    ASSERT_NE((column - 50) % 101, 0); // not a test-marked column
    std::string identity, model;
    camera.GetBackIdentity(identity, model);
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    // Without a calibration of the back the camera has no record to give.
    CMultiShotComposite uncalibrated(1, true, false);
    ProcessShot(uncalibrated, &camera, nullptr, 4);
    EXPECT_FALSE(uncalibrated.IsBadColumn(column));
    // Column `column` listed as defective (type 1); column + 2 listed with type 4 (kept).
    const auto listed = static_cast<std::uint16_t>(column);
    const auto kept = static_cast<std::uint16_t>(column + 2);
    WriteFile(BackFolder(serial) / (identity + ".ccd"),
              CalibrationBytes(32768, 14, {listed, 1, 0, 0, kept, 4, 0, 0}, 64));
    ASSERT_EQ(camera.LoadBackCalibration(serial, nullptr), 0);
    ASSERT_NE(camera.GetLoadedCalibration(), nullptr);
    struct Case {
        int mode;
        bool listed;
    } cases[] = {{4, true}, {3, false}}; // mode 3: the capture placed without the back's record
    for (const Case& c : cases) {
        CMultiShotComposite composite(1, true, false);
        ProcessShot(composite, &camera, nullptr, c.mode);
        EXPECT_EQ(composite.IsBadColumn(column), c.listed) << c.mode;
        EXPECT_FALSE(composite.IsBadColumn(column + 2)) << c.mode;
        EXPECT_FALSE(composite.IsBadColumn(column - 2)) << c.mode;
    }
}

TEST_F(CameraCalibrationFilesTest, StoredCalibrationIsLoadedAndAnUpdateOfferedOnlyWhenMeantAndNew) {
    const std::vector<std::uint8_t> stored = CalibrationBytes(30000);
    const std::vector<std::uint8_t> newer = CalibrationBytes(31000);
    ASSERT_GT(stored.size(), 512u);
    ASSERT_EQ(stored.size(), newer.size());
    struct Case {
        const char* name;
        int serialOffset;
        bool sameAsBack;
        std::deque<bool> answers;
        bool asked;
        bool written;
    } cases[] = {{"other serial", 1, false, {true}, false, false},
                 {"same head", 0, true, {true}, false, false},
                 {"declined", 0, false, {false}, true, false},
                 {"accepted", 0, false, {true}, true, true}};
    for (const Case& c : cases) {
        CFilesCamera& camera = Connected(7, 150);
        m_catalogue.questions.clear();
        m_catalogue.boxes.clear();
        m_catalogue.answers = c.answers;
        const std::uint32_t serial = camera.GetHW()->GetSerialNumber() + c.serialOffset;
        const std::vector<std::uint8_t> update = UpdateFile(serial, newer);
        // The back holds its own data, or the update already.
        m_back->Buffer(138) = c.sameAsBack ? update : stored;
        m_back->Buffer(138).resize(stored.size() + 4096);
        WriteFile(UpdateFilePath(), update);
        const std::string found = CCamera::FindUpdateFile();
        ASSERT_EQ(found, UpdateFilePath().string());
        CFileSpec spec;
        spec.SetPath(UpdateFilePath().parent_path().string());
        spec.SetName("UpdatedCalFile.ccd");
        spec.SetReadOnly(true);
        CStream* stream = gStreamFactory->OpenStream(spec);
        ASSERT_NE(stream, nullptr);
        stream->SetBigEndian(false);
        const bool loaded = camera.LoadStoredCalibration(nullptr, 0, nullptr, stream);
        delete stream;
        EXPECT_TRUE(loaded) << c.name;
        EXPECT_NE(camera.GetLoadedCalibration(), nullptr) << c.name;
        EXPECT_EQ(camera.GetStoredCalibrationSerial(), camera.GetHW()->GetSerialNumber()) << c.name;
        EXPECT_EQ(m_catalogue.questions.size(), c.asked ? 1u : 0u) << c.name;
        const std::vector<std::uint8_t> back(m_back->Buffer(138).begin(),
                                             m_back->Buffer(138).begin() + static_cast<long>(newer.size()));
        EXPECT_EQ(m_back->CommandsWithOpcode(0x2A).empty(), !c.written) << c.name;
        if (c.written) {
            EXPECT_EQ(back, update) << c.name;
        }
        EXPECT_EQ(m_catalogue.boxes == std::vector<std::string>{"Calibration data has been updated."}, c.written)
            << c.name;
        EXPECT_FALSE(camera.IsBusy());
    }
}

TEST_F(CameraCalibrationFilesTest, AFailedUpdateIsNotReportedAsDoneAndTheBacksDataStayLoaded) {
    const std::vector<std::uint8_t> stored = CalibrationBytes(30000);
    CFilesCamera& camera = Connected(7, 150);
    m_back->Buffer(138) = stored;
    m_back->Buffer(138).resize(stored.size() + 4096);
    m_catalogue.answers = {true};
    const std::vector<std::uint8_t> update = UpdateFile(camera.GetHW()->GetSerialNumber(), CalibrationBytes(31000));
    WriteFile(UpdateFilePath(), update);
    m_back->FailNext(0x2A);
    ASSERT_EQ(CCamera::FindUpdateFile(), UpdateFilePath().string());
    CFileSpec spec;
    spec.SetPath(UpdateFilePath().parent_path().string());
    spec.SetName("UpdatedCalFile.ccd");
    spec.SetReadOnly(true);
    std::unique_ptr<CStream> stream(gStreamFactory->OpenStream(spec));
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(camera.LoadStoredCalibration(nullptr, 0, nullptr, stream.get()));
    ASSERT_EQ(m_catalogue.boxes.size(), 1u);
    EXPECT_NE(m_catalogue.boxes[0], "Calibration data has been updated.");
    // The back's own data are the loaded calibration.
    EXPECT_NE(camera.GetLoadedCalibration(), nullptr);
}

TEST_F(CameraCalibrationFilesTest, UpdateFileIsLookedForOnlyAsARegularFileOfTheDataFolder) {
    // The working folder is never looked at.
    const fs::path working = fs::current_path();
    fs::current_path(m_prefs.Path());
    WriteFile(m_prefs.Path() / "UpdatedCalFile.ccd", CalibrationBytes());
    EXPECT_EQ(CCamera::FindUpdateFile(), "");
    fs::create_directories(UpdateFilePath().parent_path());
    fs::create_symlink(m_prefs.Path() / "UpdatedCalFile.ccd", UpdateFilePath());
    EXPECT_EQ(CCamera::FindUpdateFile(), "");
    fs::remove(UpdateFilePath());
    WriteFile(UpdateFilePath(), CalibrationBytes());
    EXPECT_EQ(CCamera::FindUpdateFile(), UpdateFilePath().string());
    fs::current_path(working);
}

TEST_F(CameraCalibrationFilesTest, ColumnStateIsWrittenAndTheBacksFilesLoaded) {
    CFilesCamera& camera = Connected(3);
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    // The back folder left at another serial's (a shot file's calibration) takes none of
    // this back's files.
    EXPECT_EQ(camera.LoadCalibrationFile(serial + 5), nullptr);
    EXPECT_EQ(camera.GetBackFolder().GetFullPath(), BackFolder(serial + 5).string());
    // Nothing changed and not forced: nothing written; forced: the state file.
    EXPECT_EQ(camera.SaveCalibrationState(serial, false), 0);
    EXPECT_EQ(camera.SaveCalibrationState(0, true), -1);
    char name[32];
    std::snprintf(name, sizeof name, "KZ%08u.xml", serial);
    EXPECT_FALSE(fs::exists(BackFolder(serial) / name));
    EXPECT_EQ(camera.SaveCalibrationState(serial, true), 0);
    ASSERT_TRUE(fs::exists(BackFolder(serial) / name));
    EXPECT_GT(fs::file_size(BackFolder(serial) / name), 0u);
    // Loading the back's files: the serial becomes the loaded one and every stream is closed.
    camera.SetStateFlags(0x10);
    const int released = camera.released;
    EXPECT_EQ(camera.LoadBackCalibration(serial, nullptr), 0);
    EXPECT_EQ(camera.GetLoadedSerial(), serial);
    EXPECT_EQ(camera.released - released, 1); // only the state file exists
    EXPECT_EQ(camera.GetStateFlags() & 0x10, 0x10u);
    // Another serial's files loaded: the connected back is to be prepared again.
    EXPECT_EQ(camera.LoadBackCalibration(serial + 1, nullptr), 0);
    EXPECT_EQ(camera.GetStateFlags() & 0x10, 0u);
}

TEST_F(CameraCalibrationFilesTest, PreparationTaskOfAnotherSerialIsCancelled) {
    CFilesCamera& camera = Connected(3);
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    // Nothing loaded: nothing held.
    EXPECT_FALSE(camera.WaitCalibrationTask(serial));
    ASSERT_EQ(camera.LoadBackCalibration(serial, nullptr), 0);
    EXPECT_TRUE(camera.WaitCalibrationTask(serial));
    camera.SetStateFlags(0x10);
    camera.SetPendingTask(5);
    EXPECT_FALSE(camera.WaitCalibrationTask(serial + 1));
    EXPECT_EQ(camera.GetPendingTask(), -1);
    EXPECT_EQ(camera.GetStateFlags() & 0x10, 0u);
}

TEST_F(CameraCalibrationFilesTest, StoredCalibrationIsSynchronisedIntoTheCalibrationFile) {
    const std::vector<std::uint8_t> stored = CalibrationBytes(30000);
    CFilesCamera& camera = Connected(7, 150);
    m_back->Buffer(138) = stored;
    m_back->Buffer(138).resize(stored.size() + 4096);
    std::string identity, model;
    camera.GetBackIdentity(identity, model);
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    ASSERT_EQ(camera.SyncCalibrationFiles(serial, nullptr), 0);
    EXPECT_EQ(ReadFile(BackFolder(serial) / (identity + ".ccd")), stored);
    // A back whose data cannot be read leaves no file behind.
    fs::remove(BackFolder(serial) / (identity + ".ccd"));
    m_back->Buffer(138).assign(4096, 0);
    EXPECT_EQ(camera.SyncCalibrationFiles(serial, nullptr), -1);
    EXPECT_FALSE(fs::exists(BackFolder(serial) / (identity + ".ccd")));
}

TEST_F(CameraCalibrationFilesTest, ColumnCalibrationReloadsTheFilesOnlyWhenColumnsWereCorrected) {
    struct Case {
        const char* name;
        int family;
        bool file;
        int corrections;
        bool answer;
        bool measured;
        bool failed;
    } cases[] = {{"no calibration file", 3, false, 3, false, false, true},
                 {"nothing corrected", 3, true, 0, false, true, false},
                 {"three columns", 3, true, 3, true, true, false},
                 {"measurement failed", 3, true, -1, false, true, true},
                 {"type-7 back", 7, true, 3, false, false, true}};
    for (const Case& c : cases) {
        CFilesCamera& camera = Connected(c.family, c.family == 7 ? 150 : 0);
        const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
        char name[32];
        std::snprintf(name, sizeof name, "KZ%08u.ccd", serial);
        fs::remove_all(m_prefs.Path() / "Devices");
        if (c.file)
            WriteFile(BackFolder(serial) / name, std::vector<std::uint8_t>(1000, 1));
        camera.corrections = c.corrections;
        bool failed = !c.failed;
        EXPECT_EQ(camera.RunColumnCalibration(nullptr, &failed), c.answer) << c.name;
        EXPECT_EQ(failed, c.failed) << c.name;
        EXPECT_EQ(camera.measuredLength, c.measured ? 1000 : -1) << c.name;
        if (c.measured) {
            EXPECT_DOUBLE_EQ(camera.measuredThreshold, 2.5) << c.name;
        }
        // The back's files are loaded again after a correction.
        EXPECT_EQ(camera.GetLoadedSerial(), c.answer ? std::int64_t{serial} : -1) << c.name;
    }
}

// The column calibration reaches the back: a dark shot of the sensor's size is taken, its raised
// column is marked in the calibration data of the back's flash and the back rebooted. The
// simulated back serves no calibration record to reload, so the run answers false and the
// camera's files are not loaded again.
TEST_F(CameraCalibrationFilesTest, ColumnCalibrationRepairsTheBacksFlash) {
    CFilesCamera& camera = Connected(3);
    camera.realMeasure = true;
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    char name[32];
    std::snprintf(name, sizeof name, "KZ%08u.ccd", serial);
    WriteFile(BackFolder(serial) / name, std::vector<std::uint8_t>(1000, 1));
    const auto width = static_cast<std::uint16_t>(camera.GetCaptureFrame()->GetWidth());
    const auto height = static_cast<std::uint16_t>(camera.GetCaptureFrame()->GetHeight());
    const std::uint32_t pictureBytes = std::uint32_t{width} * height * 2;
    m_back->SetStatusTimeline({{0, 1, 3, 0}});
    m_back->SetMemory3(4096, 0, pictureBytes, {});
    // The flash: a shot record of the sensor's width by 2 rows, gain 5000.
    CK40ShotRecord record;
    InitShotRecord(record);
    std::vector<std::uint16_t> table(std::size_t{width} * 2, 5000);
    InitShotHeader(2, width, record, 0, serial, table.data(), table.size());
    std::vector<std::uint8_t> flash(record.totalSize);
    ASSERT_TRUE(EncodeShotRecord(record, flash.data(), flash.size()));
    m_back->Buffer(10) = flash;
    std::vector<std::uint8_t> header(4096);
    CK40RecordWriter writer(header.data(), header.size(), true);
    writer.SetByte(0, 1);
    writer.SetWord(120, width);
    writer.SetWord(122, height);
    m_back->Buffer(0) = header;
    std::vector<std::uint8_t> picture(pictureBytes);
    for (std::size_t word = 0; word < picture.size() / 2; ++word) {
        const std::uint16_t value = word % width == 101 ? 1400 : 1000;
        picture[2 * word] = static_cast<std::uint8_t>(value >> 8);
        picture[2 * word + 1] = static_cast<std::uint8_t>(value);
    }
    m_back->SetPicture(std::move(picture));

    bool failed = false;
    EXPECT_FALSE(camera.RunColumnCalibration(nullptr, &failed));
    EXPECT_TRUE(failed); // the columns were marked, but the reload failed
    record.samples = table.data();
    ASSERT_TRUE(DecodeShotRecord(record, m_back->Buffer(10).data(), m_back->Buffer(10).size(), false));
    EXPECT_EQ(table[101], 0);
    EXPECT_EQ(table[width + 101], 0);
    EXPECT_EQ(std::count(table.begin(), table.end(), 0), 2);
    EXPECT_EQ(m_back->CommandsWithOpcode(0xD0).size(), 1u);
    EXPECT_EQ(camera.GetLoadedSerial(), -1);
}

TEST_F(CameraCalibrationFilesTest, DiagnosticsReportOfATypeThreeBack) {
    const fs::path report = m_prefs.Path() / "data" / "Vantrel" / "Firmware" / "CameraDiagnostics.txt";
    CFilesCamera& other = Connected(7, 150);
    EXPECT_FALSE(other.WriteDiagnosticsReport());
    EXPECT_FALSE(fs::exists(report));
    CFilesCamera& camera = Connected(3);
    // The memory tests pass hundreds of MiB through the bus: its log keeps none of them.
    m_back->SetCommandHook([this](const SSimCommand&) { m_bus->log.clear(); });
    m_back->SetWordText(60, "dbg1");
    ASSERT_TRUE(camera.WriteDiagnosticsReport());
    const std::vector<std::uint8_t> bytes = ReadFile(report);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare line feed at " << i;
        }
        if (bytes[i] != '\r')
            text += static_cast<char>(bytes[i]);
    }
    // The base camera's date is 2000-11-27 12:13:14.
    EXPECT_EQ(text.rfind("CameraDiagnostics\nHost Date: 2000/11/27 12:13:14\nDebug Info\ndbg1", 0), 0u) << text;
    // The back's whole hardware test follows, in its order, and leaves it rebooted twice.
    std::size_t at = 0;
    for (const char* part : {"\n\nReboot...\n", "List Mode Pages:", "\n\nChecking calibration data\n",
                             "SDRAM: Passed\n", "DiskDataflow: Passed\n", "GigaDataflow: Passed\n",
                             "\n\nStatusModePage\n", "\n\nReboot...\n"}) {
        const std::size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part;
        at = found + 1;
    }
    EXPECT_EQ(m_back->CommandsWithOpcode(0xD0).size(), 2u);
}

// The preparation shows the wait cursor while it loads the back's files; a back already
// prepared and a capture mode that prepares nothing show none.
TEST_F(CameraCalibrationFilesTest, TypeThreeBackIsPreparedOnceWithItsFilesLoaded) {
    struct CRecordingCursor : IWaitCursor {
        CFilesCamera* camera = nullptr;
        std::vector<std::int64_t> loadedAt;
        void BeginWaitCursor() override { loadedAt.push_back(camera->GetLoadedSerial()); }
        void EndWaitCursor() override { loadedAt.push_back(camera->GetLoadedSerial()); }
    } cursor;
    CFilesCamera& camera = Connected(3);
    cursor.camera = &camera;
    camera.SetCaptureMode(0);
    camera.SetStateFlags(0);
    const std::int64_t before = camera.GetLoadedSerial();
    const std::int64_t serial = camera.GetHW()->GetSerialNumber();
    ASSERT_NE(before, serial);
    SetWaitCursor(&cursor);
    const bool prepared = camera.PrepareCalibrations();
    const bool again = camera.PrepareCalibrations();
    SetWaitCursor(nullptr);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(again);
    EXPECT_EQ(cursor.loadedAt, (std::vector<std::int64_t>{before, serial}));
    EXPECT_EQ(camera.GetStateFlags() & 0x1A, 0x1Au);
    EXPECT_EQ(camera.GetLoadedSerial(), serial);
    // Capture modes other than 0 and 11 prepare nothing.
    camera.SetStateFlags(0);
    camera.SetCaptureMode(3);
    cursor.loadedAt.clear();
    SetWaitCursor(&cursor);
    const bool refused = camera.PrepareCalibrations();
    SetWaitCursor(nullptr);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(cursor.loadedAt.empty());
    EXPECT_EQ(camera.GetStateFlags(), 0u);
}

// With a task manager the camera hands the preparation to the calibration reader: a task
// named "Prepare calibrations" whose id the camera keeps; the back's files are loaded on the
// reader's thread once a poll starts it, and the task ends done with an empty status.
TEST_F(CameraCalibrationFilesTest, WithATaskManagerTheCalibrationReaderPreparesTheBack) {
    CFilesCamera& camera = Connected(3);
    camera.SetCaptureMode(0);
    camera.SetStateFlags(0);
    CTaskManagerPC manager;
    auto* reader = new CTaskServerReadCalibrations;
    ASSERT_NE(manager.AddServer(reader), 0u);
    camera.SetTaskManager(&manager);
    ASSERT_TRUE(camera.PrepareCalibrations());
    const std::int32_t id = camera.GetPendingTask();
    ASSERT_GT(id, 0);
    CTask* task = manager.FindTask(static_cast<std::uint32_t>(id));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->fName, "Prepare calibrations");
    EXPECT_EQ(task->fServerTask, reader);
    EXPECT_EQ(task->fContext->fType, kTaskContextCalibrations);
    // Not loaded on the caller's thread.
    EXPECT_EQ(camera.GetLoadedSerial(), -1);
    // A background reader: it asks nothing before quitting.
    EXPECT_EQ(manager.CountPending(), 0);
    manager.PollTasks();
    EXPECT_EQ(task->fState, kTaskActive);
    EXPECT_TRUE(manager.WaitForTask(static_cast<std::uint32_t>(id)));
    EXPECT_EQ(task->fState, kTaskDone);
    EXPECT_EQ(task->fResult, 0);
    EXPECT_EQ(task->fStatusText, "");
    EXPECT_EQ(camera.GetLoadedSerial(), std::int64_t{camera.GetHW()->GetSerialNumber()});
    camera.SetTaskManager(nullptr);
}

// The calibration phase of the capture poll reads the type-3 back's sensor values (its EEPROM
// page) when it first learns the serial and again once the serial is known, and fits the
// capture frame (type 2 from the connection) to the sensor the back reports.
TEST_F(CameraCalibrationFilesTest, CalibrationPhaseFitsTheFrameToTheSensorTheBackReportsNow) {
    struct SCase {
        const char* name;
        std::uint32_t flags;       // state flags before the phase (0x2: serial known)
        int backSensor;            // the CCD type the EEPROM page holds when the phase runs
        std::size_t eepromReads;   // EEPROM reads the phase makes
    };
    const SCase cases[] = {
        {"first preparation, back now reports the frame's sensor", 0, 2, 2},
        {"serial known, back now reports the frame's sensor", 0x2, 2, 1},
        {"serial known, back keeps its other sensor", 0x2, 4, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFilesCamera& camera = Connected(3);
        ASSERT_EQ(camera.GetHW()->GetCCDType(), 4);
        m_back->SetPageField(0x24, 108, static_cast<std::uint32_t>(c.backSensor), 1);
        camera.SetCaptureMode(0);
        camera.SetStateFlags(c.flags);
        auto eepromReads = [&] {
            std::size_t n = 0;
            for (const SSimCommand& command : m_back->CommandsWithOpcode(0x5A))
                n += (command.cdb[2] & 0x3F) == 0x24 ? 1 : 0;
            return n;
        };
        const std::size_t readsBefore = eepromReads();
        PrepareCalibrationPhase(camera);
        EXPECT_EQ(eepromReads() - readsBefore, c.eepromReads);
        EXPECT_NE(camera.GetStateFlags() & 0x10, 0u);
        EXPECT_EQ(camera.GetHW()->GetCCDType(), c.backSensor);
        EXPECT_EQ(camera.GetSensorType(), c.backSensor);
        ASSERT_NE(camera.GetCaptureFrame(), nullptr);
        EXPECT_EQ(camera.GetCaptureFrame()->GetWidth(), CCameraHW::GetCCDPictureWidth(c.backSensor, false));
        EXPECT_EQ(camera.GetCaptureFrame()->GetHeight(), CCameraHW::GetCCDPictureHeight(c.backSensor, false, false));
        m_files.reset();
    }
}

TEST_F(CameraCalibrationFilesTest, TypeSevenBackIsOfferedAnUpdateOnlyWhenSeenLongEnoughBefore) {
    const std::vector<std::uint8_t> stored = CalibrationBytes(30000);
    // Firmware 170: the back keeps its calibration.
    CFilesCamera& camera = Connected(7, 170);
    m_back->Buffer(138) = stored;
    m_back->Buffer(138).resize(stored.size() + 4096);
    camera.SetCaptureMode(0);
    // Calibration byte clear, no update file: nothing happens.
    camera.SetStateFlags(0);
    EXPECT_FALSE(camera.PrepareCalibrations());
    EXPECT_EQ(camera.GetLoadedCalibration(), nullptr);
    // With an update file: first seen, then offered 15000 ms later.
    WriteFile(UpdateFilePath(), UpdateFile(camera.GetHW()->GetSerialNumber(), CalibrationBytes(31000)));
    EXPECT_FALSE(camera.PrepareCalibrations());
    EXPECT_TRUE(m_catalogue.questions.empty());
    m_clock.Advance(14000);
    EXPECT_FALSE(camera.PrepareCalibrations());
    EXPECT_TRUE(m_catalogue.questions.empty());
    m_clock.Advance(1000);
    EXPECT_FALSE(camera.PrepareCalibrations());
    EXPECT_EQ(m_catalogue.questions.size(), 1u);
    EXPECT_NE(camera.GetLoadedCalibration(), nullptr);
    EXPECT_EQ(camera.GetStateFlags() & 0x10, 0u);
}

TEST_F(CameraCalibrationFilesTest, TypeSevenBackWithItsCalibrationByteSetLoadsTheStoredCalibration) {
    const std::vector<std::uint8_t> stored = CalibrationBytes(30000);
    CFilesCamera& camera = Connected(7, 170);
    m_back->Buffer(138) = stored;
    m_back->Buffer(138).resize(stored.size() + 4096);
    m_back->SetPageField(0x21, 502, 1, 1);
    camera.SetCaptureMode(0);
    camera.SetStateFlags(0);
    EXPECT_TRUE(camera.PrepareCalibrations());
    EXPECT_NE(camera.GetLoadedCalibration(), nullptr);
    EXPECT_EQ(camera.GetStoredCalibrationSerial(), camera.GetHW()->GetSerialNumber());
    EXPECT_EQ(camera.GetStateFlags() & 0x18, 0x18u);
}

} // namespace camera_calibration_files_test

namespace camera_calibration_files_test {

TEST_F(CameraCalibrationFilesTest, CaptureGivesTheStoredRecordAWorkPlaneWhileTheSwitchIsOn) {
    const std::vector<std::uint8_t> stored = CalibrationBytes(30000);
    CFilesCamera& camera = Connected(7, 170);
    m_back->Buffer(138) = stored;
    m_back->Buffer(138).resize(stored.size() + 4096);
    m_back->SetPageField(0x21, 502, 1, 1);
    camera.SetCaptureMode(0);
    camera.SetStateFlags(0);
    ASSERT_TRUE(camera.PrepareCalibrations());
    ASSERT_NE(camera.GetLoadedCalibration(), nullptr);
    const CalibrationRecord* record = camera.GetLoadedCalibration()->GetCalibrationRecord();
    ASSERT_NE(record, nullptr);
    CFileSpec target;
    target.SetName("Shot 0001.ruv");
    struct SCase {
        std::int32_t word;
        std::size_t plane;
    };
    // Width 16, height 8: a plane of 128 samples while the switch is on, none once it is off.
    for (const SCase c : {SCase{1, 128}, SCase{0, 0}, SCase{7, 128}}) {
        CCamera::SetWorkPlaneSwitch(c.word);
        camera.Capture(0, &target, nullptr);
        EXPECT_EQ(record->rawCopy.size(), c.plane) << c.word;
    }
    CCamera::SetWorkPlaneSwitch(0);
    camera.Capture(0, &target, nullptr);
    EXPECT_TRUE(record->rawCopy.empty());

    // Each capture gives the record the corrections the user chose at that moment: here the
    // black and gain frames only, not the dark row and black top rows the record also holds.
    ASSERT_NE(record->correctionFlags & (kCorrDarkRow | kCorrBlackTop), 0u);
    const std::uint32_t saved = GetCorrectionSettingsWord();
    SetCorrectionSettingsWord(kCorrBlackFrame | kCorrGainFrame);
    camera.Capture(0, &target, nullptr);
    SetCorrectionSettingsWord(saved);
    EXPECT_EQ(record->correctionFlags, kCorrBlackFrame | kCorrGainFrame);
}

} // namespace camera_calibration_files_test

namespace camera_calibration_files_test {

// A 200 x 150 Bayer frame at `level` whose cell (row 0, column 3) has `cellValue` in one channel.
std::vector<std::uint16_t> CastFrame(std::uint16_t level, int channel, std::uint16_t cellValue) {
    constexpr int kWidth = 200, kHeight = 150;
    std::vector<std::uint16_t> frame(kWidth * kHeight, level);
    for (int y = 0; y < 50; ++y)
        for (int x = 150; x < 200; ++x)
            if ((y & 1) * 2 + (x & 1) == channel)
                frame[static_cast<std::size_t>(y) * kWidth + x] = cellValue;
    return frame;
}

TEST(CastShotCells, EveryCellMustLieInRangeAndNearTheCentreCell) {
    struct SCase {
        const char* name;
        std::uint16_t level;
        int channel;
        std::uint16_t cell;
        bool passes;
    };
    const SCase cases[] = {
        {"flat", 20000, 0, 20000, true},
        {"below the range", 6000, 1, 4999, false},
        {"at the range's ends", 10000, 2, 5000, true},
        {"above the range", 30000, 3, 50001, false},
        {"twice the centre", 20000, 0, 40000, true},
        {"beyond twice the centre", 20000, 3, 40002, false},
        {"below half the centre", 20000, 1, 9999, false},
        {"half the centre", 20000, 2, 10000, true},
    };
    for (const SCase& c : cases) {
        const std::vector<std::uint16_t> frame = CastFrame(c.level, c.channel, c.cell);
        CastGainGrid grid;
        EXPECT_EQ(CCamera::MeasureCastCells(frame.data(), 200, 150, grid), c.passes) << c.name;
        // Four cells across, three down; the fourth of the top row holds the odd channel.
        ASSERT_EQ(grid.cells.size(), 4u * 3 * 4) << c.name;
        EXPECT_EQ(grid.cells[3 * 4 + static_cast<std::size_t>(c.channel)], c.cell) << c.name;
        EXPECT_EQ(grid.cells[(4 + 1) * 4], c.level) << c.name;
    }
    CastGainGrid grid;
    EXPECT_FALSE(CCamera::MeasureCastCells(nullptr, 200, 150, grid));
    const std::vector<std::uint16_t> small(49 * 100, 20000);
    EXPECT_FALSE(CCamera::MeasureCastCells(small.data(), 49, 100, grid));
}

// The texts a cast shot shows: the title it begins with and each step's text.
class CCastTextProgress : public CProgress {
public:
    int Begin(std::uint32_t, const char* title, std::int32_t, std::int32_t) override {
        texts.emplace_back(title);
        return 0;
    }
    void SetText(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

TEST_F(CameraCalibrationFilesTest, CastShotIsWrittenIntoTheBackOnlyWhenItsCellsPass) {
    const fs::path dump = m_prefs.Path() / "data" / "Vantrel" / "Firmware" / "CastShot.raw";
    const std::vector<std::uint8_t> stored = CalibrationBytes(30000);
    CFilesCamera& camera = Connected(7, 170);
    CRawShotImage* frame = camera.GetCaptureFrame();
    ASSERT_NE(frame, nullptr);
    const std::size_t pixels = static_cast<std::size_t>(frame->GetWidth()) * frame->GetHeight();
    ASSERT_GT(pixels, 0u);
    for (const bool passes : {false, true}) {
        m_back->Buffer(138) = stored;
        m_back->Buffer(138).resize(stored.size() + 4096);
        m_catalogue.boxes.clear();
        fs::remove(dump);
        std::vector<std::uint16_t> samples(pixels, 20000);
        if (!passes)
            std::fill(samples.begin(), samples.begin() + static_cast<long>(pixels / 2), 3000);
        frame->SetRawPlane(samples.data());
        // The first round has no loaded calibration: the stored one is read first.
        CCastTextProgress progress;
        EXPECT_EQ(camera.AddCastShot(&progress), passes);
        const std::vector<std::string> texts =
            passes ? std::vector<std::string>{"Add Cast Shot", "Calculating Calibration Data", "Writing Calibration Data",
                                              "Rebooting"}
                   : std::vector<std::string>{"Add Cast Shot", "Reading Calibration Data"};
        EXPECT_EQ(progress.texts, texts);
        ASSERT_NE(camera.GetLoadedCalibration(), nullptr) << passes;
        const CalibrationRecord* record = camera.GetLoadedCalibration()->GetCalibrationRecord();
        ASSERT_NE(record, nullptr);
        if (!passes) {
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), m_back->Buffer(138).begin()));
            EXPECT_FALSE(fs::exists(dump));
            EXPECT_TRUE(m_catalogue.boxes.empty());
            EXPECT_FALSE(record->castGain.has_value());
        } else {
            EXPECT_FALSE(std::equal(stored.begin(), stored.end(), m_back->Buffer(138).begin()));
            EXPECT_TRUE(fs::exists(dump));
            EXPECT_EQ(m_catalogue.boxes, std::vector<std::string>{"The cast shot has been added to the calibration data."});
            // The calibration read again from the back carries the measured cast.
            ASSERT_TRUE(record->castGain.has_value());
            EXPECT_EQ(record->castGain->centreMean, (std::array<std::uint16_t, 4>{20000, 20000, 20000, 20000}));
            EXPECT_EQ(fs::file_size(dump), record->castGain->cells.size() * 2);
            // The cells as they are, little-endian, one after another.
            std::ifstream in(dump, std::ios::binary);
            const std::vector<char> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            ASSERT_EQ(raw.size(), record->castGain->cells.size() * 2);
            for (std::size_t i = 0; i < record->castGain->cells.size(); ++i)
                EXPECT_EQ(std::uint16_t(std::uint8_t(raw[2 * i]) | (std::uint8_t(raw[2 * i + 1]) << 8)),
                          record->castGain->cells[i]) << i;
        }
        frame->SetRawPlane(nullptr);
    }
}

} // namespace camera_calibration_files_test

namespace camera_calibration_files_test {

// Cancels from its first question on.
class CCancelledProgress : public CProgress {
public:
    bool IsCancelled() override { return true; }
};

// A custom calibration of a type-3 back: the frame's gain map evened out against a flat shot
// whose red is brighter on the right goes into the custom file as a shot record of the frame's
// size and serial, and the custom serial becomes the back's; a cancelled one leaves no file
// and no custom serial; removing it clears the serial.
TEST_F(CameraCalibrationFilesTest, CustomCalibrationKeepsTheEvenedGainMapOfTheFrame) {
    CFilesCamera& camera = Connected(3);
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    CCaptureFrame& frame = *camera.GetCaptureFrame();
    const int width = frame.GetWidth(), height = frame.GetHeight();
    for (int row = 0; row < height; ++row) {
        std::uint16_t* raw = frame.GetBuffer(CCaptureFrame::eRawFrame, row);
        std::uint16_t* gain = frame.GetBuffer(CCaptureFrame::eGainMap, row);
        for (int column = 0; column < width; ++column) {
            const bool red = (row & 1) == 0 && (column & 1) == 0;
            raw[column] = static_cast<std::uint16_t>(red && column >= width / 2 ? 3000 : 2000);
            gain[column] = 0x8000;
        }
    }
    const fs::path custom = BackFolder(serial) / backfiles::BackFileName(backfiles::kCustom, false, serial, 0, "");

    CCancelledProgress cancelled;
    EXPECT_EQ(camera.SaveCustomCalibration(false, &cancelled), -1);
    EXPECT_FALSE(fs::exists(custom));
    EXPECT_EQ(camera.GetCustomSerial(), 0u);

    for (int row = 0; row < height; ++row)
        std::fill_n(frame.GetBuffer(CCaptureFrame::eGainMap, row), width, std::uint16_t{0x8000});
    CProgress progress;
    ASSERT_EQ(camera.SaveCustomCalibration(false, &progress), 0);
    EXPECT_EQ(camera.GetCustomSerial(), serial);
    ASSERT_TRUE(fs::exists(custom));
    EXPECT_EQ(fs::file_size(custom), 2ull * width * height + 64);
    std::vector<std::uint16_t> stored(static_cast<std::size_t>(width) * height);
    CK40ShotRecord record;
    InitShotRecord(record);
    record.samples = stored.data();
    record.sampleCapacity = stored.size();
    {
        std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(4096));
        const std::vector<std::uint8_t> bytes = ReadFile(custom);
        stream->Write(bytes.data(), static_cast<int>(bytes.size()));
        stream->Seek(0);
        ASSERT_TRUE(ReadShotRecordFromStream(stream.get(), record));
    }
    EXPECT_EQ(record.width, width);
    EXPECT_EQ(record.height, height);
    EXPECT_EQ(record.backSerial, serial);
    EXPECT_EQ(record.totalSize, 2u * width * height + 64);
    std::size_t differing = 0, evened = 0;
    for (int row = 0; row < height; ++row) {
        const std::uint16_t* gain = frame.GetBuffer(CCaptureFrame::eGainMap, row);
        for (int column = 0; column < width; ++column) {
            differing += stored[static_cast<std::size_t>(row) * width + column] != gain[column] ? 1 : 0;
            evened += gain[column] != 0x8000 ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(evened, 0u);

    EXPECT_EQ(camera.SaveCustomCalibration(true, nullptr), 0);
    EXPECT_EQ(camera.GetCustomSerial(), 0u);
}

// A custom calibration of a later back: the loaded record with the flat shot's cast section
// goes whole into the back's custom file (the back itself keeps its calibration), and the
// custom record is what a later load of the stored calibration ends with; a shot whose cells
// are refused leaves no file and the stored calibration loaded; removing it brings that back.
TEST_F(CameraCalibrationFilesTest, CustomCalibrationOfALaterBackKeepsTheShotsCastInItsCustomFile) {
    const std::vector<std::uint8_t> stored = CalibrationBytes(30000);
    CFilesCamera& camera = Connected(7, 170);
    m_back->Buffer(138) = stored;
    m_back->Buffer(138).resize(stored.size() + 4096);
    camera.SetCaptureMode(0);
    const std::uint32_t serial = camera.GetHW()->GetSerialNumber();
    CRawShotImage* frame = camera.GetCaptureFrame();
    ASSERT_NE(frame, nullptr);
    const std::size_t pixels = static_cast<std::size_t>(frame->GetWidth()) * frame->GetHeight();
    std::string identity, model;
    camera.GetBackIdentity(identity, model);
    const fs::path custom =
        BackFolder(serial) / backfiles::BackFileName(backfiles::kCustom, true, serial, 0, identity);
    const auto loadedCast = [&]() -> const CastGainGrid* {
        const CRawShotCorrection* loaded = camera.GetLoadedCalibration();
        const CalibrationRecord* record = loaded != nullptr ? loaded->GetCalibrationRecord() : nullptr;
        return record != nullptr && record->castGain.has_value() ? &*record->castGain : nullptr;
    };

    // Nothing loaded yet: nothing to make it from.
    std::vector<std::uint16_t> samples(pixels, 20000);
    frame->SetRawPlane(samples.data());
    EXPECT_EQ(camera.SaveCustomCalibration(false, nullptr), -1);
    EXPECT_FALSE(fs::exists(custom));

    // A shot whose upper half is dark is refused; the stored calibration is loaded again.
    ASSERT_TRUE(camera.LoadStoredCalibration(nullptr, 0, nullptr, nullptr));
    std::fill(samples.begin(), samples.begin() + static_cast<long>(pixels / 2), 3000);
    EXPECT_EQ(camera.SaveCustomCalibration(false, nullptr), -1);
    EXPECT_FALSE(fs::exists(custom));
    EXPECT_EQ(camera.GetCustomSerial(), 0u);
    EXPECT_EQ(loadedCast(), nullptr);

    // A flat shot is kept; the back's own calibration is not touched.
    std::fill(samples.begin(), samples.end(), 20000);
    CProgress progress;
    EXPECT_EQ(camera.SaveCustomCalibration(false, &progress), 0);
    EXPECT_EQ(camera.GetCustomSerial(), serial);
    ASSERT_TRUE(fs::exists(custom));
    EXPECT_GT(fs::file_size(custom), stored.size());
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), m_back->Buffer(138).begin()));
    // Loading the back's calibration again ends with the custom record read from the file.
    ASSERT_TRUE(camera.LoadStoredCalibration(nullptr, 0, nullptr, nullptr));
    const CastGainGrid* cast = loadedCast();
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(cast->centreMean, (std::array<std::uint16_t, 4>{20000, 20000, 20000, 20000}));
    EXPECT_EQ(cast->cells.size(),
              static_cast<std::size_t>(frame->GetWidth() / 50) * static_cast<std::size_t>(frame->GetHeight() / 50) * 4);

    // Removed: the stored calibration is the back's again.
    EXPECT_EQ(camera.SaveCustomCalibration(true, nullptr), 0);
    EXPECT_EQ(camera.GetCustomSerial(), 0u);
    EXPECT_EQ(loadedCast(), nullptr);
    frame->SetRawPlane(nullptr);
}

// An older back's stored record (a 32-byte header: type at 7, year - 1900 at 9, date at 10 to
// 14, data length at 19 to 22; then the data).
std::vector<std::uint8_t> LegacyRecord(std::uint8_t type, std::uint8_t day, std::uint32_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(32 + length);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + 5 * i);
    bytes[7] = type;
    bytes[9] = 104;
    const std::uint8_t date[5] = {3, day, 12, 30, 45};
    std::copy(date, date + 5, bytes.begin() + 10);
    for (int i = 0; i < 4; ++i)
        bytes[19 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    return bytes;
}

// The two records of an older back go into the calibration file (slot 0) and the black file
// (slot 1) of its serial, read back from the back whole; a file whose header names the same
// type and date as the back's record is left as it is.
TEST_F(CameraCalibrationFilesTest, OlderBackRecordsAreTakenOverIntoFilesThatDiffer) {
    CFilesCamera& camera = Connected(3);
    CCameraHW& hw = *camera.GetHW();
    m_back->LoadFamily(1, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 6200);
    hw.SetBackType(kBackLegacy);
    hw.DeviceIdentity().firmwareVersion = 6200;
    hw.BackInfo().valid = true;
    const std::uint32_t serial = hw.GetSerialNumber();
    const std::uint32_t sensor = hw.GetCCDSerialNumber();
    // What the back holds: stored into its slots through the command layer.
    const std::vector<std::uint8_t> calibration = LegacyRecord(6, 17, 70000, 1);
    const std::vector<std::uint8_t> black = LegacyRecord(9, 18, 2000, 77);
    for (int slot = 0; slot < 2; ++slot) {
        const std::vector<std::uint8_t>& bytes = slot == 0 ? calibration : black;
        std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
        ASSERT_GE(hw.WriteLegacyBlock(bytes.data(), length, true), 0);
        while (hw.PollStatus()) {
        }
        ASSERT_EQ(hw.StoreLegacySlot(length, slot == 1), 0);
    }
    const fs::path ccd = BackFolder(serial) / backfiles::BackFileName(backfiles::kCalibration, false, serial, sensor, "");
    const fs::path blk = BackFolder(serial) / backfiles::BackFileName(backfiles::kBlack, false, serial, sensor, "");
    // The black file on the host has the back's type and date but other data: it stays.
    std::vector<std::uint8_t> hostBlack = LegacyRecord(9, 18, 100, 200);
    WriteFile(blk, hostBlack);
    camera.SetBackFolder(serial);
    bool began = false;
    const std::uint32_t start = m_clock.Now();
    ASSERT_EQ(TakeOverLegacyCalibrationRecords(camera, nullptr, began), 0);
    EXPECT_EQ(ReadFile(ccd), calibration);
    EXPECT_EQ(ReadFile(blk), hostBlack);
    // 32 bytes, then three blocks of 32 KiB: 500 ms before each block after the first.
    EXPECT_GE(m_clock.Now() - start, 1500u);
    // A host file of another date is replaced; one that is current again is not read.
    hostBlack[11] = 19;
    WriteFile(blk, hostBlack);
    const std::size_t before = m_back->Received().size();
    ASSERT_EQ(TakeOverLegacyCalibrationRecords(camera, nullptr, began), 0);
    EXPECT_EQ(ReadFile(blk), black);
    std::size_t selections = 0;
    for (std::size_t i = before; i < m_back->Received().size(); ++i)
        if (m_back->Received()[i].cdb[0] == 0x0A && m_back->Received()[i].cdb[5] == 0xA2)
            ++selections;
    EXPECT_EQ(selections, 1u);
    // A back that does not hand the record over leaves the file and fails.
    m_back->SetLegacySlot(1, {});
    hostBlack[11] = 20;
    WriteFile(blk, hostBlack);
    m_back->FailNext(0x08);
    EXPECT_EQ(TakeOverLegacyCalibrationRecords(camera, nullptr, began), -1);
    EXPECT_EQ(ReadFile(blk), hostBlack);
}

} // namespace camera_calibration_files_test
