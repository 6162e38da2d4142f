// CCameraPC: the desktop camera back. It supplies the camera's clock (the steady millisecond
// clock, or the one it is given), the software name and the date, memory, the firmware image
// files of the older backs (read from the program's "Firmware" folder only, each below
// 1,000,000 bytes), host shooting on back types 3 to 8, the image browser on the card, and
// the debug aid that loads a shot's samples from a big-endian file. The vector routines the
// image kernels use are installed once for the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/capture/Camera.h"

class CImageData;
class CMillisecondClock;
class ICaptureWindowSide;

class CCameraPC : public CCamera {
public:
    static constexpr std::uint32_t kFirmwareFileLimit = 1000000;
    // The samples of a shot file (LoadShotFromFile): 12,854,400 bytes.
    static constexpr std::size_t kShotFileSamples = 6427200;
    static constexpr std::uint32_t kWaitPumpInterval = 85;
    static constexpr int kWaitPumpMilliseconds = 5;
    // The sensor set up at construction (4090 x 5450).
    static constexpr int kLargestSensorType = 6;

    // The clock and the window side may be null (the system clock; no windows). With the
    // application's image data the new camera runs the back update after connect with that
    // data's progress, which without a back takes the capture preferences.
    CCameraPC(ICameraHostContext* hostContext, ICaptureWindowSide* windows, CMillisecondClock* clock = nullptr,
              CImageData* imageData = nullptr);
    ~CCameraPC() override;

    std::uint32_t GetTickCount() override;
    // One turn of a wait for the back (an exposure, a store, a busy back): at most every
    // kWaitPumpInterval ms the windows are painted and their timers served, and on the
    // system clock the turn rests a millisecond, so a wait of seconds neither freezes the
    // user interface nor spins a core. The camera counts as busy while those events run:
    // what they start does not talk to the back in the middle of this exchange.
    void OnIdle() override;
    // The windows' turn of OnIdle without its rest: the command layer's waits and the long
    // steps of bringing a back into use call it between their turns.
    void ServeWindows() override;
    // What the window side says (false without windows).
    bool IsExitWaiting() override;
    std::string GetSoftwareName() override;
    void OnCardDirectoryChanged() override;
    // Loads "fwcode.bin" into `code` and "pgacode.bin" into `logic` from the firmware folder;
    // true when both were read.
    bool LoadFirmwareImages(std::uint8_t*& code, std::uint32_t& codeLength, std::uint8_t*& logic,
                            std::uint32_t& logicLength, int flags) override;
    // The desktop makes no station files of its own.
    bool QueryOption4(CStream*& stream) override { return (void)stream, false; }
    bool QueryOption5(CStream*& stream) override { return (void)stream, false; }
    void ReleaseStream(CStream* stream) override;
    void GetDateTime(std::int16_t& year, std::int16_t& month, std::int16_t& day, std::int16_t& hour,
                     std::int16_t& minute, std::int16_t& second) override;
    void StartHostShooting() override;
    void StopHostShooting() override;
    // The colour-device text under the name of the current driver device: empty when the
    // application reports none; without a window side the base's text.
    std::string GetModeText(int flag, const std::string& modelName, const std::string& serialText) override;
    // A debug aid: the shot the user chooses (12,854,400 bytes of big-endian samples) becomes
    // shot 0 of the capture frame and is processed as received. Answers 0; kTestFrameMissing
    // when no test shot was loaded (none chosen, a file that cannot be read or is short, a
    // frame too small for it), which changes nothing and which the capture reports as such.
    static constexpr int kTestFrameMissing = 76;
    int LoadRawTestFrame() override;

    // After a device change: false unless the camera's transport is the driver's. Otherwise
    // the driver's device list is read again and, when that works, the camera is detached
    // and attached again to the same transport and waits (5 s at most) until the back is
    // ready; true then.
    bool ReconnectIOCTL();
    // True for a virtual camera, else whether the camera can take the capture kind now
    // (the pre-check with the check flag set).
    bool IsColorModeSupported(int mode);

    // The host-shooting value passed on to the back (the shooting mode is the camera's
    // shooting target).
    void SetHostShootingValue(std::uint32_t value) { m_hostShootingValue = value; }
    // The folder the firmware files are read from (default: the program folder's "Firmware").
    void SetFirmwareFolder(const std::string& folder) { m_firmwareFolder = folder; }
    std::string GetFirmwareFolder() const;
    const std::string& GetPgaFileName() const { return m_pgaFileName; }
    const std::string& GetFirmwareFileName() const { return m_firmwareFileName; }

    // Reads a file of big-endian 16-bit samples into `samples` (count values) in host order;
    // false when the file cannot be opened or is shorter.
    static bool ReadShotFile(const std::string& path, std::uint16_t* samples, std::size_t count);

private:
    // Reads one firmware file of the folder by its plain name; empty when missing, not a
    // plain name, of 1,000,000 bytes or more, or unreadable.
    std::vector<std::uint8_t> ReadFirmwareFile(const std::string& name) const;
    // The windows pumped when kWaitPumpInterval ms have passed since the last pump; true then.
    bool PumpWindowsWhenDue();

    ICaptureWindowSide* m_windows;
    CMillisecondClock* m_clock;
    bool m_closeBrowser = true;
    std::uint32_t m_lastWaitPump = 0;
    std::vector<std::uint8_t> m_pgaImage;
    std::vector<std::uint8_t> m_firmwareImage;
    std::string m_pgaFileName = "pgacode.bin";
    std::string m_firmwareFileName = "fwcode.bin";
    std::string m_firmwareFolder;
    std::uint32_t m_hostShootingValue = 0;
};
