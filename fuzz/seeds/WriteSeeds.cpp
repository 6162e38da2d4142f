// Writes the seed inputs of every fuzz target with the project's own writers, so that the
// fuzzers start from files as the program makes them:
//   fuzz_write_seeds <folder>   writes <folder>/<target>/<seed>.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/IniFile.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StringListArray.h"
#include "film/FrameManager.h"
#include "imagefiles/LosslessJpeg.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "settings/PointCurve.h"
#include "settings/Preferences.h"
#include "settings/SetupStream.h"
#include "testing/ShotHeaderTiff.h"

namespace {

namespace fs = std::filesystem;

fs::path gRoot;

void Put(const char* target, const std::string& name, const std::string& bytes) {
    const fs::path folder = gRoot / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Bytes(CStreamDirectMemory* stream) {
    return std::string(reinterpret_cast<const char*>(stream->GetData()),
                       static_cast<std::size_t>(stream->GetPosition()));
}

std::string Binary(CStreamable& object) {
    fuzz::COutputStream output;
    object.WriteToStream(output.get());
    return Bytes(output.get());
}

std::string Keyed(CStreamable& object) {
    CKeyCoderPC coder("", false);
    object.Encode(&coder);
    return coder.GetDocumentText();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A preferences record with something in every kind of field.
void FillPreferences(CPreferences& prefs) {
    prefs.SetCurrentSetup("Slides 6x7", true);
    CWindowState window;
    window.m_left = 40;
    window.m_top = 30;
    window.m_right = 840;
    window.m_bottom = 630;
    window.m_visible = 1;
    prefs.SetWindowState(3, window);
    prefs.SetDrumPos(4, 1200);
    prefs.SetCameraGains(1.5f, 1.0f, 1.25f);
    prefs.AddNeutralization(CNeutralization(1.4858, 1.0, 1.2108, "Sunshine", false));
    prefs.AddNeutralization(CNeutralization(6500, -12, "Daylight"));
    prefs.GetSetupMenu(true)->SetList("Recent", {"Portrait", "Landscape"});
    prefs.GetSetupMenu(false)->SetList("Film", {"Negative", "Slide"});
    prefs.GetImageCorrection()->GetGradation(0)->AddPoint(64, 80, 1.5);
}

class CSeedMessageFactory : public CMessageFactory {
public:
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    gRoot = argv[1];
    fuzz::SetUpProcess();

    // Preferences, both forms; the keyed one also seeds the key documents.
    CPreferences defaults;
    CPreferences filled;
    FillPreferences(filled);
    Put("prefs_prf", "default.prf", Binary(defaults));
    Put("prefs_prf", "filled.prf", Binary(filled));
    Put("prefs_xml", "default.xml", Keyed(defaults));
    Put("prefs_xml", "filled.xml", Keyed(filled));
    Put("key_document", "prefs.xml", Keyed(filled));

    // Records of the image pipeline, alone and tagged.
    CImageCorrection correction = *filled.GetImageCorrection();
    CImageDescription description;
    description.m_zoom = 2.0f;
    CPointCurve curve;
    curve.AddPoint(128, 100, 0.5);
    Put("correction_record", "default.bin", Binary(*defaults.GetImageCorrection()));
    Put("correction_record", "curve.bin", Binary(correction));
    Put("image_description", "default.bin", Binary(description));
    for (CStreamable* object : std::vector<CStreamable*>{&description, &correction, &curve}) {
        fuzz::COutputStream output;
        WriteTaggedStreamable(output.get(), object);
        Put("tagged_streamable", "tag" + std::to_string(object->GetClassTag()) + ".bin", Bytes(output.get()));
    }
    {
        fuzz::COutputStream output;
        WriteSetupToStream(output.get(), &correction, &description);
        Put("setup_stream", "setup.bin", Bytes(output.get()));
        const std::string snapshot = Bytes(output.get());
        Put("key_document", "setup.xml", snapshot.substr(4)); // without the length prefix
    }
    CCameraPreferences camera;
    Put("camera_preferences", "default.bin", Binary(camera));

    // Frame preferences with a user frame split into a user holder, both forms; the
    // keyed one also cut short.
    {
        CFrameManager frames(fuzz::ScratchFolderSpec());
        frames.AddCustomFrame(100, 1, 0.5f, 6.3f, 6.3f, 6.3f, 6.3f, 4.0f, "Half", 0, 0);
        frames.AddCustomFrame(101, 1, 0.0f, 6.3f, 6.3f, 6.3f, 6.3f, 9.0f, "Whole", 0, 0);
        frames.SetHolderAperture(2048, 1, false, 101, 100, 1.5f, 0x43);
        const std::string keyed = Keyed(frames);
        Put("frames_prf", "user.prf", Binary(frames));
        Put("frames_xml", "user.xml", keyed);
        Put("frames_xml", "truncated.xml", keyed.substr(0, keyed.size() * 3 / 4));
    }

    // The message catalogue.
    {
        CSeedMessageFactory factory;
        SetMessageFactory(&factory);
        DeleteAllGroups();
        // The groups are made by reading a catalogue; the seed is the catalogue written back.
        std::string source = "<plist version=\"1.0\"><dict><key>Messages</key><dict>"
                             "<key>Prefixes</key><array><string>Scan</string><string>Setup</string>"
                             "<string>Initial setup</string></array>"
                             "<key>FrameNames</key><array><string>35 mm slide \xC3\xA9</string>"
                             "<string>6 x 7 &amp; 6 x 9</string></array></dict></dict></plist>";
        CStreamDirectMemory stream(source.data(), static_cast<int>(source.size()));
        CKeyCoderPC reader(&stream, static_cast<int>(source.size()));
        reader.ReadObject("Messages", &factory);
        CKeyCoderPC coder("", false);
        coder.WriteObject("Messages", &factory);
        Put("message_catalogue", "written-messages.xml", coder.GetDocumentText());
        DeleteAllGroups();
        SetMessageFactory(nullptr);
    }

    // Debug keys and the console help.
    {
        CDebugManager manager;
        manager.SetKey(u"TraceBits", 4, false);
        manager.SetKey(u"PreviewScale", 0.25, false);
        manager.SaveKeys(fuzz::ScratchFileSpec("DebugKeys.xml", false));
        Put("debug_keys", "DebugKeys.xml", ReadFile(fuzz::ScratchFolder() + "/DebugKeys.xml"));
        CStringListArray help;
        help.SetList("help", {"General help", "Type help/a for all topics"});
        help.SetList("set", {"Keys", "set <name> <value> sets a key"});
        const std::string text = Keyed(help);
        Put("debug_help", "debugHelp.xml", text);
        Put("key_document", "help.xml", text);
    }

    // Shots of the 3884 x 2592 back as camera raw TIFF headers: a raw block wholly in the
    // stream, and a plain sensor readout whose samples lie outside it.
    {
        const auto bytes = [](const testing_support::Bytes& b) { return std::string(b.begin(), b.end()); };
        testing_support::Shot block;
        block.rawAsIfd0 = true;
        block.rawCompression = 1;
        Put("sensor_shot_3884", "block.tif", bytes(testing_support::Build(block)));
        testing_support::Shot readout;
        readout.rawWidth = 4012;
        readout.rawHeight = 2654;
        readout.rawCompression = 7;
        readout.maker = {testing_support::Longs(1, {0})};
        Put("sensor_shot_3884", "readout.tif", bytes(testing_support::Build(readout)));
    }

    // An ini file as the program writes one.
    {
        const std::string path = fuzz::ScratchFolder() + "/seed.ini";
        {
            OzkIniFile ini(path.c_str(), true);
            ini.SetString("C:\\Images\\Scans", "Links", "Scans");
            ini.SetInt("Links", "Count", 1);
            ini.SetString("On", "Options", "Preview");
        }
        Put("ini_file", "seed.ini", ReadFile(path));
    }
    {
        // Lossless JPEG streams as the encoder writes them; the third asks for the camera mode.
        auto encode = [](int width, int height) {
            std::vector<std::uint16_t> samples(static_cast<std::size_t>(width * height));
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
            std::string out;
            CLosslessJpeg codec;
            codec.SetCallbacks(nullptr, [&](const std::uint8_t* d, int n) { out.append(reinterpret_cast<const char*>(d), static_cast<std::size_t>(n)); });
            codec.Encode(samples.data(), width, height, 1);
            return std::string(1, '\x40') + out;  // first byte: the fuzzer's chunk size
        };
        Put("lossless_jpeg", "one-pixel.ljpg", encode(1, 1));
        const std::string image = encode(17, 9);
        Put("lossless_jpeg", "17x9.ljpg", image);
        std::string camera = image;
        const std::size_t sos = camera.find("\xFF\xDA");
        if (sos != std::string::npos && sos + 7 < camera.size())
            camera[sos + 7] = 8;
        Put("lossless_jpeg", "camera-mode.ljpg", camera);
        // The reader's target takes a second byte first: the piece size (times 97).
        Put("lossless_reader", "17x9-pieces.ljpg", std::string(1, '\x40') + "\x01" + image.substr(1));
        Put("lossless_reader", "camera-mode-whole.ljpg", std::string(1, '\x40') + std::string(1, '\0') + camera.substr(1));
    }
    {
        // A later back's card file that carries its calibration: the shot's record (64 x 48
        // samples, the calibration block at 512, the data after it), the head, the block as
        // the calibration writer makes it and the samples; the same with lossless data, and
        // with a block that holds no GAIN section.
        CalibrationRecord calibration;
        InitCalibrationRecord(&calibration, 3);
        calibration.header.version = 14;
        calibration.header.frameLeft = calibration.header.sensorLeft = 0;
        calibration.header.frameTop = calibration.header.sensorTop = 0;
        calibration.header.width = 64;
        calibration.header.height = 48;
        calibration.header.blackTopRowCount = 2;
        calibration.header.blackTolerance = 1000;
        for (int k = 0; k < 2 * 64; ++k)
            calibration.blackRows.push_back(static_cast<std::int16_t>(2048 + (k * 7) % 60 - 30));
        for (int k = 0; k < 64 * 48; ++k) {
            calibration.blackRows.push_back(static_cast<std::int16_t>(k % 40 - 20));
            calibration.gainRows.push_back(static_cast<std::uint16_t>(12000 + 37 * (k % 200)));
        }
        std::vector<std::uint8_t> block(1 << 20, 0);
        block.resize(WriteCalibrationRecord(&calibration, block.data(), block.size(), nullptr));
        const auto start = static_cast<std::uint32_t>((512 + block.size() + 511) / 512 * 512);
        std::vector<std::uint16_t> samples(64 * 48);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint16_t>(2048 + (i * 2654435761u >> 20) % 8000);
        const auto cardFile = [&](bool compressed, const std::string& data) {
            std::string bytes(12, '\0');
            bytes[0] = 7; // 64 samples wide
            bytes[1] = 7; // 48 high
            bytes[2] = static_cast<char>((compressed ? 1 : 0) | 2 | 4);
            bytes[3] = 0;
            bytes[4] = 2; // the block at 512
            for (int b = 0; b < 3; ++b) {
                bytes[5 + b] = static_cast<char>(block.size() >> (8 * b));
                bytes[8 + b] = static_cast<char>(start >> (8 * b));
            }
            std::string file(start, '\0');
            std::copy(block.begin(), block.end(), file.begin() + 512);
            return bytes + file + data;
        };
        std::string plain;
        for (const std::uint16_t sample : samples) {
            plain.push_back(static_cast<char>(sample & 0xFF));
            plain.push_back(static_cast<char>(sample >> 8));
        }
        Put("card_file_calibration", "calibrated.card", cardFile(false, plain));
        std::string lossless;
        CLosslessJpeg codec;
        codec.SetCallbacks(nullptr, [&](const std::uint8_t* d, int n) { lossless.append(reinterpret_cast<const char*>(d), static_cast<std::size_t>(n)); });
        codec.Encode(samples.data(), 64, 48, 1);
        Put("card_file_calibration", "calibrated-lossless.card", cardFile(true, lossless));
        std::string refused = cardFile(false, plain);
        refused.replace(12 + 512, 4, "NIAG");
        Put("card_file_calibration", "no-gain-section.card", refused);
        FreeCalibrationRecord(&calibration);
    }
    return 0;
}
