// The tone generator: value to frequency, the two alternating blocks and the output's
// messages.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <new>
#include <string>

#include <QApplication>

#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "ui/frame/ToneGenerator.h"

#include <algorithm>
#include "ui/kit/QtPlatform.h"

namespace {

// One phase for every tone generator, so that consecutive blocks continue the wave.
double gTonePhase = 0.0;

std::mutex gFactoryLock;
WaveOutputFactory gWaveOutputFactory;

} // namespace

void SetWaveOutputFactory(WaveOutputFactory factory) {
    std::lock_guard lock(gFactoryLock);
    gWaveOutputFactory = std::move(factory);
}

std::unique_ptr<IWaveOutput> CreateWaveOutput() {
    {
        std::lock_guard lock(gFactoryLock);
        if (gWaveOutputFactory)
            return gWaveOutputFactory();
    }
    return CreateSystemWaveOutput();
}

bool HasWaveOutputDevice() {
    {
        std::lock_guard lock(gFactoryLock);
        if (gWaveOutputFactory)
            return true;
    }
    std::ifstream devices("/proc/asound/pcm");
    std::string line;
    while (std::getline(devices, line))
        if (line.find("playback") != std::string::npos)
            return true;
    return false;
}

CToneGenerator::CToneGenerator(std::unique_ptr<IWaveOutput> output)
    : m_output(output ? std::move(output) : CreateWaveOutput()) {}

CToneGenerator::~CToneGenerator() {
    if (m_bDeviceOpen && m_output) {
        m_output->Reset();
        m_output->Close();
    }
    Release();
}

void CToneGenerator::SetPhase(double phase) {
    gTonePhase = phase;
}

double CToneGenerator::GetPhase() {
    return gTonePhase;
}

int CToneGenerator::ValueFromFraction(double fraction) const {
    const double scaled = (m_nMaxValue - m_nMinValue) * fraction + m_nMinValue;
    if (!(scaled >= m_nMinValue))
        return m_nMinValue;
    if (scaled >= m_nMaxValue)
        return m_nMaxValue;
    return static_cast<int>(scaled);
}

void CToneGenerator::SetValue(int value) {
    if (value == m_nValue)
        return;
    m_nValue = value;
    m_nFrequency = FrequencyFromValue();
}

int CToneGenerator::FrequencyFromValue() const {
    const int range = m_nMaxValue - m_nMinValue;
    if (range == 0)
        return m_nMinFrequency;
    const double frequency = std::floor(static_cast<double>(m_nValue) / range * (m_nMaxFrequency - m_nMinFrequency) +
                                        m_nMinFrequency);
    if (frequency < m_nMinFrequency)
        return m_nMinFrequency;
    if (frequency > m_nMaxFrequency)
        return m_nMaxFrequency;
    return static_cast<int>(frequency);
}

void CToneGenerator::SetFrequencyRange(int minimum, int maximum) {
    m_nMinFrequency = std::min(minimum, maximum);
    m_nMaxFrequency = std::max(minimum, maximum);
}

int CToneGenerator::FrequencyFor(double value) const {
    const double frequency = m_nMinFrequency + (m_nMaxFrequency - m_nMinFrequency) * value;
    if (!(frequency >= m_nMinFrequency))
        return m_nMinFrequency;
    if (frequency >= m_nMaxFrequency)
        return m_nMaxFrequency;
    return static_cast<int>(frequency);
}

void CToneGenerator::SetFrequency(int frequency) {
    if (frequency != m_nFrequency)
        m_nFrequency = frequency;
}

void CToneGenerator::FillBlock(std::uint8_t* samples, int count, int frequency) {
    const double step = frequency * kFullTurn / kWaveSampleRate;
    double phase = gTonePhase;
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<std::uint8_t>(static_cast<int>(std::sin(phase) * 127.0 + 127.0));
        phase += step;
        if (phase > kFullTurn)
            phase -= kFullTurn;
    }
    gTonePhase = phase;
}

void CToneGenerator::LogError(const char* call, int error) const {
    LogEventText("MultiMedie Error! LogMMError%s err%d", call, error);
}

void CToneGenerator::Warn(const char16_t* text) const {
    QApplication::beep();
    if (m_pOwner)
        AppMessageBoxEx(text, ToWindowHandle(m_pOwner), u"Vantrel", MB_ICONWARNING);
}

bool CToneGenerator::AllocateBlocks() {
    using Buffer = std::array<std::uint8_t, kBlockSize>;
    if (!m_pWaveHdr1)
        m_pWaveHdr1.reset(new (std::nothrow) CWaveBlock);
    if (!m_pWaveHdr2)
        m_pWaveHdr2.reset(new (std::nothrow) CWaveBlock);
    if (!m_pBuffer1)
        m_pBuffer1.reset(new (std::nothrow) Buffer{});
    if (!m_pBuffer2)
        m_pBuffer2.reset(new (std::nothrow) Buffer{});
    return m_pWaveHdr1 && m_pWaveHdr2 && m_pBuffer1 && m_pBuffer2;
}

void CToneGenerator::Release() {
    m_pWaveHdr1.reset();
    m_pWaveHdr2.reset();
    m_pBuffer1.reset();
    m_pBuffer2.reset();
    // Every member back to its released value: as constructed, but the lowest frequency is
    // 20 Hz from now on instead of 440 Hz.
    m_pOwner = nullptr;
    m_nMinValue = 0;
    m_nMaxValue = 100;
    m_nMinFrequency = 20;
    m_nMaxFrequency = 5000;
    m_nValue = 0;
    m_nFrequency = 440;
    m_bStopped = true;
    m_bDeviceOpen = false;
}

bool CToneGenerator::ToneOnOff(bool on) {
    if (!AllocateBlocks()) {
        Release();
        Warn(u"Error allocating memory!");
        return false;
    }
    if (!on) {
        m_bStopped = true;
        if (m_bDeviceOpen) {
            if (const int error = m_output->Reset())
                LogError("ToneOnOff waveOutReset ( m_hWaveOut )", error);
        }
        // The device closes when the returned blocks come back.
        return false;
    }
    if (m_bDeviceOpen)
        return false;
    m_bStopped = false;
    if (const int error = m_output->Open(ToWindowHandle(m_pOwner))) {
        LogError("ToneOnOff waveOutOpen(m_hWaveOut)", error);
        // The owner of the box is taken before the release clears it.
        QWidget* owner = m_pOwner;
        Release();
        m_pOwner = owner;
        Warn(u"Error opening waveform audio device!");
        m_pOwner = nullptr;
        return false;
    }
    m_bDeviceOpen = true;
    *m_pWaveHdr1 = CWaveBlock{m_pBuffer1->data(), kBlockSize, 1, 0, false};
    *m_pWaveHdr2 = CWaveBlock{m_pBuffer2->data(), kBlockSize, 1, 0, false};
    if (const int error = m_output->Prepare(*m_pWaveHdr1)) {
        LogError("ToneOnOff waveOutPrepareHeader(m_pWaveHdr1)", error);
        return false;
    }
    if (const int error = m_output->Prepare(*m_pWaveHdr2)) {
        LogError("ToneOnOff waveOutPrepareHeader(m_pWaveHdr2)", error);
        return false;
    }
    return true;
}

bool CToneGenerator::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
    case kSysCommandMessage:
        return HandleSysCommand(wParam);
    case kWaveOpenMessage:
        return HandleOpen();
    case kWaveDoneMessage:
        return HandleDone(reinterpret_cast<CWaveBlock*>(lParam));
    case kWaveCloseMessage:
        return HandleClose();
    default:
        return false;
    }
}

bool CToneGenerator::HandleSysCommand(std::uintptr_t command) {
    if ((command & 0xFFF0) != kSysCommandClose || !m_bDeviceOpen)
        return false;
    m_bStopped = true;
    if (const int error = m_output->Reset())
        LogError("HandleWM_SYSCOMMAND waveOutReset(m_hWaveOut)", error);
    return true;
}

bool CToneGenerator::HandleOpen() {
    if (m_bDeviceOpen && m_pWaveHdr1 && m_pWaveHdr2 && m_pBuffer1 && m_pBuffer2) {
        FillBlock(m_pBuffer1->data(), kBlockSize, m_nFrequency);
        if (const int error = m_output->Write(*m_pWaveHdr1))
            LogError("HandleMM_WOM_OPEN waveOutWrite(m_pWaveHdr1)", error);
        FillBlock(m_pBuffer2->data(), kBlockSize, m_nFrequency);
        if (const int error = m_output->Write(*m_pWaveHdr2))
            LogError("HandleMM_WOM_OPEN waveOutWrite(m_pWaveHdr2)", error);
    }
    return true;
}

bool CToneGenerator::HandleDone(CWaveBlock* block) {
    if (m_bStopped) {
        if (const int error = m_output->Close())
            LogError("HandleMM_WOM_DONE waveOutClose(m_hWaveOut)", error);
        return true;
    }
    // Only a block of this generator is refilled.
    if (block && m_bDeviceOpen && (block == m_pWaveHdr1.get() || block == m_pWaveHdr2.get())) {
        FillBlock(block->m_data, static_cast<int>(block->m_length), m_nFrequency);
        if (const int error = m_output->Write(*block))
            LogError("HandleMM_WOM_DONE waveOutWrite(m_hWaveOut)", error);
    }
    return true;
}

bool CToneGenerator::HandleClose() {
    if (m_bDeviceOpen) {
        for (CWaveBlock* block : {m_pWaveHdr1.get(), m_pWaveHdr2.get()}) {
            if (!block)
                continue;
            if (const int error = m_output->Unprepare(*block))
                LogError("HandleMM_WOM_CLOSE waveOutUnprepareHeader(m_hWaveOut)", error);
        }
        Release();
    }
    return true;
}
