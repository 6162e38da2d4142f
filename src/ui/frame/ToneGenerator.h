// CToneGenerator: a continuous sine tone whose pitch follows a value, as acoustic feedback of
// the live video windows. Two sample blocks alternate on the sound output; each block that
// comes back is refilled at the current frequency. The owner window receives the output's
// messages (955 to 957), which the application passes on to HandleMessage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ui/frame/WaveOutput.h"

class QWidget;

// The system close command offered to the tone generator.
inline constexpr unsigned kSysCommandMessage = 0x0112;
inline constexpr unsigned kSysCommandClose = 0xF060;

class CToneGenerator {
public:
    static constexpr int kBlockSize = 4096;
    // The full turn of the oscillator as the tone has always used it.
    static constexpr double kFullTurn = 6.28318;

    // With the system output unless one is given.
    explicit CToneGenerator(std::unique_ptr<IWaveOutput> output = nullptr);
    virtual ~CToneGenerator();
    CToneGenerator(const CToneGenerator&) = delete;
    CToneGenerator& operator=(const CToneGenerator&) = delete;

    // The owner is cleared by a release: callers set it before every ToneOnOff.
    void SetOwner(QWidget* owner) { m_pOwner = owner; }
    QWidget* GetOwner() const { return m_pOwner; }

    // (max - min) x + min, truncated toward zero and kept within the value range.
    int ValueFromFraction(double fraction) const;
    void SetValue(int value);
    int GetValue() const { return m_nValue; }
    int FrequencyFromValue() const;
    int GetFrequency() const { return m_nFrequency; }
    int GetMinFrequency() const { return m_nMinFrequency; }
    int GetMaxFrequency() const { return m_nMaxFrequency; }
    // The pitch range of the tone (a release puts back 440 to 5000).
    void SetFrequencyRange(int minimum, int maximum);
    // min + (max - min) x value, truncated and kept within [min, max].
    int FrequencyFor(double value) const;
    // The pitch of the next blocks; nothing when it is the current one.
    void SetFrequency(int frequency);
    bool IsStopped() const { return m_bStopped; }
    bool IsDeviceOpen() const { return m_bDeviceOpen; }

    // True when a device was opened and both blocks prepared.
    bool ToneOnOff(bool on);
    // The output's messages (955, 956, 957) and the system command; see the source.
    bool HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // Fills the samples at the frequency, continuing the shared oscillator phase.
    static void FillBlock(std::uint8_t* samples, int count, int frequency);
    // The shared oscillator phase (0 at load).
    static void SetPhase(double phase);
    static double GetPhase();

private:
    bool HandleSysCommand(std::uintptr_t command);
    bool HandleOpen();
    bool HandleDone(CWaveBlock* block);
    bool HandleClose();
    bool AllocateBlocks();
    // Frees the blocks and puts every member back to its construction value.
    void Release();
    void LogError(const char* call, int error) const;
    void Warn(const char16_t* text) const;

    std::unique_ptr<IWaveOutput> m_output;
    QWidget* m_pOwner = nullptr;
    int m_nMinValue = 0;
    int m_nMaxValue = 100;
    int m_nMinFrequency = 440;
    int m_nMaxFrequency = 5000;
    int m_nValue = 0;
    int m_nFrequency = 440;
    bool m_bStopped = true;
    bool m_bDeviceOpen = false;
    std::unique_ptr<std::array<std::uint8_t, kBlockSize>> m_pBuffer1;
    std::unique_ptr<std::array<std::uint8_t, kBlockSize>> m_pBuffer2;
    std::unique_ptr<CWaveBlock> m_pWaveHdr1;
    std::unique_ptr<CWaveBlock> m_pWaveHdr2;
};
