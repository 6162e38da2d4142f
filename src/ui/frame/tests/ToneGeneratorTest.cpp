// The tone generator over a recording sound output: value and frequency rules, the sample
// bytes, and the message sequence of a tone switched on and off.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "core/MessageBox.h"
#include "ui/frame/ToneGenerator.h"

namespace {

// Records every call (with the block it concerned) and answers with the set error.
struct CRecordingWaveOutput : IWaveOutput {
    struct CCall {
        std::string name;
        const CWaveBlock* block;
        std::vector<std::uint8_t> samples;
    };
    explicit CRecordingWaveOutput(std::vector<CCall>* calls) : m_calls(calls) {}
    int Record(const char* name, const CWaveBlock* block = nullptr) {
        CCall call{name, block, {}};
        if (block && block->m_data)
            call.samples.assign(block->m_data, block->m_data + block->m_length);
        m_calls->push_back(std::move(call));
        return m_openError && std::string(name) == "open" ? m_openError : 0;
    }
    int Open(WindowHandle) override { return Record("open"); }
    int Prepare(CWaveBlock& block) override { return Record("prepare", &block); }
    int Unprepare(CWaveBlock& block) override { return Record("unprepare", &block); }
    int Write(CWaveBlock& block) override { return Record("write", &block); }
    int Reset() override { return Record("reset"); }
    int Close() override { return Record("close"); }
    std::vector<CCall>* m_calls;
    int m_openError = 0;
};

std::vector<std::string> Names(const std::vector<CRecordingWaveOutput::CCall>& calls) {
    std::vector<std::string> names;
    for (const auto& call : calls)
        names.push_back(call.name);
    return names;
}

class ToneGeneratorTest : public testing::Test {
protected:
    void SetUp() override {
        auto output = std::make_unique<CRecordingWaveOutput>(&m_calls);
        m_output = output.get();
        m_tone = std::make_unique<CToneGenerator>(std::move(output));
        CToneGenerator::SetPhase(0.0);
    }
    std::vector<CRecordingWaveOutput::CCall> m_calls;
    CRecordingWaveOutput* m_output = nullptr;
    std::unique_ptr<CToneGenerator> m_tone;
    QWidget m_owner;
};

} // namespace

TEST_F(ToneGeneratorTest, ValuesMapToFrequenciesAlsoAfterARelease) {
    // Before any release the range starts at 440 Hz; every release after that leaves it at 20 Hz
    // (a release also puts the value back to 0, so each round starts away from it).
    const struct {
        int value;
        int frequency[3];
    } cases[] = {{50, {2720, 2510, 2510}}, {100, {5000, 5000, 5000}}, {200, {5000, 5000, 5000}},
                 {-10, {440, 20, 20}}, {0, {440, 20, 20}}};
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            m_tone->SetValue(c.value);
            EXPECT_EQ(m_tone->GetFrequency(), c.frequency[round]) << "value " << c.value << " round " << round;
        }
        // A device that reports its close releases the generator.
        m_tone->SetOwner(&m_owner);
        ASSERT_TRUE(m_tone->ToneOnOff(true));
        m_tone->HandleMessage(kWaveCloseMessage, 0, 0);
        EXPECT_EQ(m_tone->GetMinFrequency(), 20);
        EXPECT_EQ(m_tone->GetOwner(), nullptr);
    }
}

TEST_F(ToneGeneratorTest, FractionsAreTruncatedAndKeptInTheValueRange) {
    const struct {
        double fraction;
        int value;
    } cases[] = {{1.5, 100}, {-0.2, 0}, {0.337, 33}, {0.999, 99}, {1.0, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(m_tone->ValueFromFraction(c.fraction), c.value) << c.fraction;
}

TEST_F(ToneGeneratorTest, BlocksContinueTheSineFromTheSharedPhase) {
    std::vector<std::uint8_t> first(CToneGenerator::kBlockSize), second(CToneGenerator::kBlockSize);
    CToneGenerator::FillBlock(first.data(), CToneGenerator::kBlockSize, 440);
    CToneGenerator::FillBlock(second.data(), CToneGenerator::kBlockSize, 440);
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.begin() + 8),
              (std::vector<std::uint8_t>{127, 158, 188, 213, 234, 247, 253, 251}));
    EXPECT_EQ(second[0], 151);
}

TEST_F(ToneGeneratorTest, MessagesPlayRefillStopCloseAndRelease) {
    m_tone->SetOwner(&m_owner);
    ASSERT_TRUE(m_tone->ToneOnOff(true));
    // On twice opens once.
    EXPECT_FALSE(m_tone->ToneOnOff(true));
    EXPECT_EQ(Names(m_calls), (std::vector<std::string>{"open", "prepare", "prepare"}));
    const CWaveBlock* block1 = m_calls[1].block;
    const CWaveBlock* block2 = m_calls[2].block;
    m_calls.clear();

    EXPECT_TRUE(m_tone->HandleMessage(kWaveOpenMessage, 0, 0));
    ASSERT_EQ(Names(m_calls), (std::vector<std::string>{"write", "write"}));
    EXPECT_EQ(m_calls[0].block, block1);
    EXPECT_EQ(m_calls[1].block, block2);
    EXPECT_EQ(m_calls[0].samples[1], 158);
    m_calls.clear();

    // A refill plays the frequency of the moment.
    m_tone->SetValue(100);
    const double phase = CToneGenerator::GetPhase();
    EXPECT_TRUE(m_tone->HandleMessage(kWaveDoneMessage, 0, reinterpret_cast<std::intptr_t>(block1)));
    ASSERT_EQ(Names(m_calls), (std::vector<std::string>{"write"}));
    std::vector<std::uint8_t> expected(CToneGenerator::kBlockSize);
    CToneGenerator::SetPhase(phase);
    CToneGenerator::FillBlock(expected.data(), CToneGenerator::kBlockSize, 5000);
    EXPECT_EQ(m_calls[0].samples, expected);
    m_calls.clear();

    EXPECT_FALSE(m_tone->ToneOnOff(false));
    EXPECT_TRUE(m_tone->IsStopped());
    EXPECT_EQ(Names(m_calls), (std::vector<std::string>{"reset"}));
    m_calls.clear();
    EXPECT_TRUE(m_tone->HandleMessage(kWaveDoneMessage, 0, reinterpret_cast<std::intptr_t>(block2)));
    EXPECT_EQ(Names(m_calls), (std::vector<std::string>{"close"}));
    m_calls.clear();
    EXPECT_TRUE(m_tone->HandleMessage(kWaveCloseMessage, 0, 0));
    EXPECT_EQ(Names(m_calls), (std::vector<std::string>{"unprepare", "unprepare"}));
    EXPECT_FALSE(m_tone->IsDeviceOpen());
    EXPECT_EQ(m_tone->GetFrequency(), 440);
}

TEST_F(ToneGeneratorTest, SystemCloseStopsOnlyAPlayingTone) {
    EXPECT_FALSE(m_tone->HandleMessage(kSysCommandMessage, kSysCommandClose, 0));
    m_tone->SetOwner(&m_owner);
    m_tone->ToneOnOff(true);
    m_calls.clear();
    EXPECT_FALSE(m_tone->HandleMessage(kSysCommandMessage, 0xF020, 0));
    EXPECT_TRUE(m_tone->HandleMessage(kSysCommandMessage, kSysCommandClose, 0));
    EXPECT_TRUE(m_tone->IsStopped());
    EXPECT_EQ(Names(m_calls), (std::vector<std::string>{"reset"}));
}

TEST_F(ToneGeneratorTest, AnOutputThatDoesNotOpenWarnsAndReleases) {
    SetMessageBoxesSuppressed(true);
    m_output->m_openError = 16;
    m_tone->SetOwner(&m_owner);
    m_tone->SetValue(50);
    EXPECT_FALSE(m_tone->ToneOnOff(true));
    EXPECT_EQ(TakeLastMessage(), u"Error opening waveform audio device!");
    EXPECT_FALSE(m_tone->IsDeviceOpen());
    EXPECT_EQ(m_tone->GetFrequency(), 440);
    SetMessageBoxesSuppressed(false);
}

// Three blocks as a WAV file: an independent tool measures the pitch.
TEST_F(ToneGeneratorTest, ThreeBlocksReadAsAbout440HzInSox) {
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (sox.isEmpty())
        GTEST_SKIP() << "sox is not installed";
    std::vector<std::uint8_t> samples(3 * CToneGenerator::kBlockSize);
    for (int i = 0; i < 3; ++i)
        CToneGenerator::FillBlock(samples.data() + i * CToneGenerator::kBlockSize, CToneGenerator::kBlockSize, 440);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tone440.wav";
    {
        std::ofstream file(path, std::ios::binary);
        auto le32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                file.put(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        auto le16 = [&](std::uint16_t v) {
            file.put(static_cast<char>(v & 0xFF));
            file.put(static_cast<char>(v >> 8));
        };
        const auto size = static_cast<std::uint32_t>(samples.size());
        file << "RIFF";
        le32(36 + size);
        file << "WAVEfmt ";
        le32(16);
        le16(1);
        le16(1);
        le32(kWaveSampleRate);
        le32(kWaveSampleRate);
        le16(1);
        le16(8);
        file << "data";
        le32(size);
        file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(size));
    }
    QProcess process;
    process.start(sox, {QString::fromStdString(path.string()), QStringLiteral("-n"), QStringLiteral("stat"),
                        QStringLiteral("-freq")});
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string report = process.readAllStandardError().toStdString();
    const std::size_t rough = report.find("Rough");
    const std::size_t at = rough == std::string::npos ? rough : report.find(':', rough);
    ASSERT_NE(at, std::string::npos) << report;
    const double frequency = std::atof(report.c_str() + at + 1);
    EXPECT_NEAR(frequency, 440.0, 15.0);
}

// The ALSA output on its "null" device: the owner hears the open, every played block and
// the close, in that order.
TEST(AlsaWaveOutput, PostsOpenEachPlayedBlockAndClose) {
    std::unique_ptr<IWaveOutput> output = CreateSystemWaveOutput("null");
    int owner = 0;
    CQueuedWindowMessagePoster& poster = GetHeadlessWindowMessagePoster();
    poster.TakePosted();
    if (output->Open(&owner) != 0)
        GTEST_SKIP() << "no ALSA null device";
    std::array<std::uint8_t, CToneGenerator::kBlockSize> samples{};
    CWaveBlock block{samples.data(), CToneGenerator::kBlockSize, 1, 0, false};
    EXPECT_NE(output->Write(block), 0);
    ASSERT_EQ(output->Prepare(block), 0);
    ASSERT_EQ(output->Write(block), 0);
    // The worker posts the played block; wait for it.
    std::vector<CPostedWindowMessage> posted;
    for (int i = 0; i < 500 && posted.size() < 2; ++i) {
        for (const CPostedWindowMessage& message : poster.TakePosted())
            posted.push_back(message);
        if (posted.size() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(output->Close(), 0);
    for (const CPostedWindowMessage& message : poster.TakePosted())
        posted.push_back(message);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].m_message, kWaveOpenMessage);
    EXPECT_EQ(posted[1].m_message, kWaveDoneMessage);
    EXPECT_EQ(posted[1].m_lParam, reinterpret_cast<std::intptr_t>(&block));
    EXPECT_EQ(posted[2].m_message, kWaveCloseMessage);
    for (const CPostedWindowMessage& message : posted)
        EXPECT_EQ(message.m_window, &owner);
    EXPECT_NE(output->Close(), 0);
}
