// What the firmware package tests share: a camera connected to a simulated back whose relay
// page carries a scripted camera bus, a message catalogue that records its boxes and answers
// questions from a script, a log that keeps its lines, the firmware values of the tests and a
// writer of package files.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "camera/capture/QmfLib.h"
#include "camera/capture/tests/CameraFixture.h"
#include "settings/MessageFactory.h"
#include "settings/MessageFactoryPC.h"
#include "settings/Progress.h"
#include "testing/SimulatedCameraBackBus.h"

namespace qmf_test {

// Catalogue messages read "<section>/<number>|"; boxes and questions are recorded.
class CScriptedCatalogue : public CMessageFactory {
public:
    std::string GetMessage(std::int16_t section, int number) override {
        return std::to_string(section) + "/" + std::to_string(number) + "|";
    }
    int ShowError(const std::string& text) override {
        boxes.push_back(text);
        icons.push_back(TakeErrorIcon());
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
    std::vector<int> icons; // the custom icon number each box was shown with, -1 for none
    std::vector<std::string> questions;
    std::deque<bool> answers;
};

inline std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

inline void RecordLog(int level, const char* format, ...) {
    (void)level;
    char text[4000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogLines().emplace_back(text);
}

inline bool Logged(const std::string& line) {
    for (const std::string& l : LogLines())
        if (l == line)
            return true;
    return false;
}

// The tests' descrambling stream: a small generator on the seed.
inline void TestKeyStream(std::uint32_t seed, std::uint8_t* stream, std::size_t count) {
    std::uint32_t x = seed ^ 0x5EEDF00Du;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        stream[i] = static_cast<std::uint8_t>(x >> 16);
    }
}

inline SQmfFirmwareValues TestFirmwareValues() {
    SQmfFirmwareValues values;
    values.keyStream = &TestKeyStream;
    values.flashModeGuard = {0x11, 0x22, 0x33};
    values.closingGuard = {0x5A, 0xA5};
    values.closingAcknowledge = 0x99;
    return values;
}

// Writes a package file.
struct PackageWriter {
    struct Test {
        std::uint8_t type;
        std::vector<std::uint8_t> data;
        // (position in the data, text) of each text offset field.
        std::vector<std::pair<std::size_t, std::string>> texts;
    };
    struct Block {
        std::uint32_t start;
        std::vector<std::uint8_t> data;
    };
    struct File {
        std::uint8_t module;
        std::uint8_t type;
        std::string description;
        std::vector<Block> blocks;
    };
    struct Step {
        std::uint8_t type;
        std::uint8_t operand;
        std::uint16_t ok;
        std::uint16_t fail;
    };

    std::string magic = "KQZT";
    std::uint16_t version = 3;
    std::vector<std::uint8_t> date{0xD9, 0x07, 3, 7, 14, 5}; // 2009-03-07 14:05
    std::uint32_t number = 17;
    std::uint32_t packageVersion = 2;
    std::string name = "Body update";
    std::string description = "New firmware";
    std::vector<Test> tests;
    std::vector<File> files;
    std::vector<Step> steps;
    std::uint16_t upgradeStart = 0;
    std::uint16_t testStart = 0;
    // Bytes written straight after the sequence table (what a step one past the table reads).
    std::vector<std::uint8_t> afterTable;

    std::vector<std::uint8_t> bytes;

    std::uint32_t Append(const std::vector<std::uint8_t>& part) {
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), part.begin(), part.end());
        return at;
    }
    std::uint32_t AppendText(const std::string& text) {
        std::vector<std::uint8_t> part(text.begin(), text.end());
        part.push_back(0);
        return Append(part);
    }
    void Put32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    void Put16(std::size_t at, std::uint16_t value) {
        bytes[at] = static_cast<std::uint8_t>(value);
        bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    static void Set32(std::vector<std::uint8_t>& data, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            data[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    std::vector<std::uint8_t> Build(bool scramble = true) {
        bytes.assign(36, 0);
        std::copy(magic.begin(), magic.begin() + 4, bytes.begin());
        Put16(4, version);
        std::copy(date.begin(), date.end(), bytes.begin() + 6);
        Put32(12, number);
        Put32(16, packageVersion);
        const std::uint32_t nameAt = AppendText(name);
        const std::uint32_t descriptionAt = AppendText(description);
        std::vector<std::uint32_t> dataAt;
        for (Test& test : tests) {
            std::vector<std::uint8_t> data = test.data;
            for (const auto& [field, text] : test.texts)
                Set32(data, field, AppendText(text));
            dataAt.push_back(Append(data));
        }
        std::vector<std::uint32_t> firstBlock;
        for (File& file : files) {
            std::vector<std::uint32_t> blockData;
            for (Block& block : file.blocks)
                blockData.push_back(Append(block.data));
            const auto base = static_cast<std::uint32_t>(bytes.size());
            for (std::size_t i = 0; i < file.blocks.size(); ++i) {
                std::vector<std::uint8_t> record(16, 0);
                Set32(record, 0, file.blocks[i].start);
                Set32(record, 4, static_cast<std::uint32_t>(file.blocks[i].data.size()));
                Set32(record, 8, blockData[i]);
                Set32(record, 12, i + 1 < file.blocks.size() ? base + 16 * static_cast<std::uint32_t>(i + 1) : 0);
                Append(record);
            }
            firstBlock.push_back(file.blocks.empty() ? 0 : base);
        }
        std::vector<std::uint8_t> testList{static_cast<std::uint8_t>(tests.size())};
        for (std::size_t i = 0; i < tests.size(); ++i) {
            testList.push_back(tests[i].type);
            for (int b = 0; b < 4; ++b)
                testList.push_back(static_cast<std::uint8_t>(dataAt[i] >> (8 * b)));
        }
        const std::uint32_t testListAt = Append(testList);
        std::vector<std::uint8_t> fileList{static_cast<std::uint8_t>(files.size())};
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::vector<std::uint8_t> entry(14, 0);
            entry[0] = files[i].module;
            entry[1] = files[i].type;
            std::uint32_t total = 0;
            for (const Block& block : files[i].blocks)
                total += static_cast<std::uint32_t>(block.data.size());
            Set32(entry, 2, total);
            Set32(entry, 6, AppendText(files[i].description));
            Set32(entry, 10, firstBlock[i]);
            fileList.insert(fileList.end(), entry.begin(), entry.end());
        }
        const std::uint32_t fileListAt = Append(fileList);
        Put32(28, testListAt);
        Put32(32, fileListAt);
        if (version >= 5) {
            std::vector<std::uint8_t> table(2 + 6 * steps.size(), 0);
            table[0] = static_cast<std::uint8_t>(steps.size());
            table[1] = static_cast<std::uint8_t>(steps.size() >> 8);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                std::uint8_t* s = table.data() + 2 + 6 * i;
                s[0] = steps[i].type;
                s[1] = steps[i].operand;
                s[2] = static_cast<std::uint8_t>(steps[i].ok);
                s[3] = static_cast<std::uint8_t>(steps[i].ok >> 8);
                s[4] = static_cast<std::uint8_t>(steps[i].fail);
                s[5] = static_cast<std::uint8_t>(steps[i].fail >> 8);
            }
            const std::uint32_t tableAt = Append(table);
            Append(afterTable);
            std::vector<std::uint8_t> directory(16, 0);
            Set32(directory, 0, nameAt);
            Set32(directory, 4, descriptionAt);
            Set32(directory, 8, tableAt);
            directory[12] = static_cast<std::uint8_t>(upgradeStart);
            directory[13] = static_cast<std::uint8_t>(upgradeStart >> 8);
            directory[14] = static_cast<std::uint8_t>(testStart);
            directory[15] = static_cast<std::uint8_t>(testStart >> 8);
            Put32(20, Append(directory));
        } else {
            Put32(20, nameAt);
            Put32(24, descriptionAt);
        }
        if (scramble && version >= 4 && version <= 5) {
            const std::uint32_t seed = (static_cast<std::uint32_t>(bytes[8]) << 24) | (bytes[9] << 16) |
                                       (bytes[10] << 8) | bytes[11];
            std::vector<std::uint8_t> stream(bytes.size() - 12);
            TestKeyStream(seed, stream.data(), stream.size());
            for (std::size_t i = 12; i < bytes.size(); ++i)
                bytes[i] ^= stream[i - 12];
        }
        return bytes;
    }
};

// A passing module test: test 0x21 of module 0x84, whose answer 0x000102 equals the value.
inline PackageWriter::Test ModTest(std::uint8_t test, std::uint32_t expected, std::uint8_t action = 0) {
    std::vector<std::uint8_t> data(19, 0);
    data[0] = 0x84;
    data[1] = test;
    PackageWriter::Set32(data, 5, expected);
    PackageWriter::Set32(data, 9, 0xFFFFFF);
    data[13] = 0;
    data[14] = action;
    return {0, data, {{15, "module test"}}};
}

// A progress reporter that keeps the last position it was set to.
class CRecordingProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { last = position; }
    std::uint32_t last = 0;
};

// A camera of the family connected to the simulated back, with the relay page, the scripted
// bus, the catalogue and the tests' firmware values.
class QmfFixture : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        LogLines().clear();
        SetMessageFactory(&m_catalogue);
        SetQmfFirmwareValues(TestFirmwareValues());
    }
    void TearDown() override {
        SetMessageFactory(nullptr);
        SetQmfFirmwareValues({});
        CameraFixture::TearDown();
    }
    CFixtureCamera& RelayCamera(int family, std::uint8_t relayVersion = 1) {
        CFixtureCamera& camera = ConnectedCamera(family);
        camera.idleStep = 1;
        m_back->LoadRelayPage(relayVersion);
        m_back->SetRelayBus(std::ref(m_bus));
        return camera;
    }
    // The library of a run over the camera, connected.
    std::unique_ptr<CQmfLib> ConnectedLibrary(CFixtureCamera& camera) {
        auto library = std::make_unique<CQmfLib>(&m_progress, &camera, &RecordLog);
        EXPECT_EQ(library->SelectInterface(), 0);
        EXPECT_EQ(library->Connect(), 0);
        return library;
    }
    std::size_t Sent(std::uint8_t opcode) const { return m_back->CommandsWithOpcode(opcode).size(); }

    CScriptedCatalogue m_catalogue;
    CSimulatedCameraBus m_bus;
    CRecordingProgress m_progress;
};

} // namespace qmf_test
