// The sound output that the tone generator plays through: blocks of 8-bit mono samples at
// 11025 samples per second are written one after the other, and the device reports to its
// owner window with numbered window messages as it goes: 955 when it opened, 957 with the
// block (as lParam) when a block has been played or was returned by a reset, 956 when it
// closed. Calls return 0 or an error number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/WindowMessagePoster.h"

inline constexpr unsigned kWaveOpenMessage = 955;
inline constexpr unsigned kWaveCloseMessage = 956;
inline constexpr unsigned kWaveDoneMessage = 957;

// The sample format of the output.
inline constexpr int kWaveSampleRate = 11025;
inline constexpr int kWaveChannels = 1;
inline constexpr int kWaveBitsPerSample = 8;

// One block of samples and its bookkeeping (the output's header of a buffer).
struct CWaveBlock {
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_length = 0;
    std::uint32_t m_loops = 0;
    std::uint32_t m_flags = 0;
    bool m_prepared = false;
};

class IWaveOutput {
public:
    virtual ~IWaveOutput() = default;
    // Opens the default output device; its messages go to the owner.
    virtual int Open(WindowHandle owner) = 0;
    virtual int Prepare(CWaveBlock& block) = 0;
    virtual int Unprepare(CWaveBlock& block) = 0;
    // Queues the block for playing.
    virtual int Write(CWaveBlock& block) = 0;
    // Stops playing and returns every queued block (each with its 957).
    virtual int Reset() = 0;
    virtual int Close() = 0;
};

// The output of this system: an ALSA playback device ("default" unless named).
std::unique_ptr<IWaveOutput> CreateSystemWaveOutput(const char* device = nullptr);

// Makes the outputs of new tone generators; null restores the system output.
using WaveOutputFactory = std::function<std::unique_ptr<IWaveOutput>()>;
void SetWaveOutputFactory(WaveOutputFactory factory);
std::unique_ptr<IWaveOutput> CreateWaveOutput();
// Whether the computer has a sound output: an installed factory counts as one, else a
// playback device listed in /proc/asound/pcm.
bool HasWaveOutputDevice();
