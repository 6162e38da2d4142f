// The sound output on ALSA's default playback device. A worker thread plays the queued
// blocks in order and posts 957 with each block to the owner when it has been played; the
// owner hears 955 once the device is open and 956 once it is closed.
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <alsa/asoundlib.h>

#include "ui/frame/WaveOutput.h"

namespace {

// About a quarter of a second of buffering in the device.
constexpr unsigned kAlsaLatencyUs = 250000;

class CAlsaWaveOutput : public IWaveOutput {
public:
    explicit CAlsaWaveOutput(const char* device) : m_device(device) {}
    ~CAlsaWaveOutput() override {
        Reset();
        Close();
    }

    int Open(WindowHandle owner) override {
        if (m_pcm)
            return EBUSY;
        snd_pcm_t* pcm = nullptr;
        int error = snd_pcm_open(&pcm, m_device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (error < 0)
            return -error;
        error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, kWaveChannels,
                                   kWaveSampleRate, 1, kAlsaLatencyUs);
        if (error < 0) {
            snd_pcm_close(pcm);
            return -error;
        }
        m_pcm = pcm;
        m_owner = owner;
        m_stop = false;
        m_thread = std::thread([this] { PlayLoop(); });
        PostWindowMessage(m_owner, kWaveOpenMessage);
        return 0;
    }

    int Prepare(CWaveBlock& block) override {
        if (!m_pcm)
            return EINVAL;
        block.m_prepared = true;
        return 0;
    }

    int Unprepare(CWaveBlock& block) override {
        block.m_prepared = false;
        return 0;
    }

    int Write(CWaveBlock& block) override {
        if (!m_pcm || !block.m_prepared)
            return EINVAL;
        {
            std::lock_guard lock(m_lock);
            m_queue.push_back(&block);
        }
        m_wake.notify_one();
        return 0;
    }

    int Reset() override {
        if (!m_pcm)
            return EINVAL;
        std::deque<CWaveBlock*> returned;
        {
            std::lock_guard lock(m_lock);
            returned.swap(m_queue);
            // The block being played ends early and comes back from the worker.
            ++m_resets;
        }
        snd_pcm_drop(m_pcm);
        for (CWaveBlock* block : returned)
            PostWindowMessage(m_owner, kWaveDoneMessage, 0, reinterpret_cast<std::intptr_t>(block));
        snd_pcm_prepare(m_pcm);
        return 0;
    }

    int Close() override {
        if (!m_pcm)
            return EINVAL;
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        snd_pcm_drop(m_pcm);
        if (m_thread.joinable())
            m_thread.join();
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        m_queue.clear();
        PostWindowMessage(m_owner, kWaveCloseMessage);
        return 0;
    }

private:
    void PlayLoop() {
        for (;;) {
            CWaveBlock* block = nullptr;
            unsigned resets = 0;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                block = m_queue.front();
                m_queue.pop_front();
                resets = m_resets;
            }
            snd_pcm_uframes_t done = 0;
            while (done < block->m_length) {
                const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, block->m_data + done, block->m_length - done);
                if (written < 0) {
                    std::lock_guard lock(m_lock);
                    if (m_stop || m_resets != resets || snd_pcm_recover(m_pcm, static_cast<int>(written), 1) < 0)
                        break;
                    continue;
                }
                done += static_cast<snd_pcm_uframes_t>(written);
            }
            PostWindowMessage(m_owner, kWaveDoneMessage, 0, reinterpret_cast<std::intptr_t>(block));
        }
    }

    std::string m_device;
    snd_pcm_t* m_pcm = nullptr;
    WindowHandle m_owner = nullptr;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<CWaveBlock*> m_queue;
    bool m_stop = false;
    // Counts the resets, so that a block being played when one came is not played on.
    unsigned m_resets = 0;
};

} // namespace

std::unique_ptr<IWaveOutput> CreateSystemWaveOutput(const char* device) {
    return std::make_unique<CAlsaWaveOutput>(device ? device : "default");
}
