// The display setup pages (code 0x2C): what the back shows and the settings it uses.
#pragma once

#include <cstdint>
#include <string>

#include "scanner/ModePage.h"

inline constexpr std::uint8_t kPageDisplaySetup = 0x2C;

// Back type 3, 49 bytes. Flags read 1 when their byte is not zero and are stored as 1 or 0.
class CModePageDisplaySetup : public CModePage {
public:
    CModePageDisplaySetup();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint8_t GetCameraBody() const { return Get8(4); }
    void SetCameraBody(std::uint8_t code) { Set8(4, code); }
    std::uint8_t GetApertureIndex() const { return Get8(5); }
    void SetApertureIndex(std::uint8_t v) { Set8(5, v); }
    std::uint8_t GetShutterIndex() const { return Get8(6); }
    void SetShutterIndex(std::uint8_t v) { Set8(6, v); }
    std::uint16_t GetWhiteBalance() const { return Get16(7); }
    void SetWhiteBalance(std::uint16_t v) { Set16(7, v); }
    std::uint16_t GetISO() const { return Get16(9); }
    void SetISO(std::uint16_t v) { Set16(9, v); }
    // Up to 20 characters, ending at a zero.
    std::string GetName() const;
    // Up to 19 characters; the rest of the 20 bytes zero.
    void SetName(const std::string& name);
    std::uint16_t GetCameraDelay() const { return Get16(31); }
    void SetCameraDelay(std::uint16_t ms) { Set16(31, ms); }
    bool GetInvert() const { return Flag(33); }
    void SetInvert(bool on) { SetFlag(33, on); }
    std::uint8_t GetOrientation() const { return Get8(34); }
    void SetOrientation(std::uint8_t v) { Set8(34, v); }
    bool GetSound() const { return Flag(35); }
    void SetSound(bool on) { SetFlag(35, on); }
    bool GetExposeFromBack() const { return Flag(36); }
    void ClearExposeFromBack() { SetFlag(36, false); }
    std::uint8_t GetAdapter() const { return Get8(37); }
    void SetAdapter(std::uint8_t v) { Set8(37, v); }
    std::uint16_t GetLightOffDelay() const { return Get16(38); }
    void SetLightOffDelay(std::uint16_t v) { Set16(38, v); }
    bool GetSplash() const { return Flag(40); }
    void SetSplash(bool on) { SetFlag(40, on); }
    std::uint16_t GetPostDelay() const { return Get16(41); }
    void SetPostDelay() { Set16(41, 0x7FFF); }
    bool GetFastCameraExpose() const { return Flag(43); }
    void SetFastCameraExpose(bool on) { SetFlag(43, on); }
    bool GetReadFromCamera() const { return Flag(44); }
    void SetReadFromCamera(bool on) { SetFlag(44, on); }
    bool GetFlashSync() const { return Flag(45); }
    void ClearFlashSync() { SetFlag(45, false); }
    std::uint16_t GetContinuousFlushTimeout() const { return Get16(46); }
    void SetContinuousFlushTimeout(std::uint16_t v) { Set16(46, v); }
    bool GetWriteToCamera() const { return Flag(48); }
    void SetWriteToCamera(bool on) { SetFlag(48, on); }

private:
    bool Flag(std::size_t offset) const { return Get8(offset) != 0; }
    void SetFlag(std::size_t offset, bool on) { Set8(offset, on ? 1 : 0); }
};

// The two message lines of a later back's display.
struct SDisplayMessage {
    bool hasText = false;
    std::string line1;
    std::string line2;
};

// Back type 7, 164 bytes.
class CModePageDisplaySetupCF : public CModePage {
public:
    static constexpr std::size_t kLineLength = 28;

    CModePageDisplaySetupCF();
    std::uint8_t GetVersion() const { return Get8(3); }
    std::uint16_t GetApplyFlag() const { return Get16(4); }
    void SetApplyFlag(bool apply) { Set16(4, apply ? 1 : 0); }
    std::uint16_t GetDisplayValue1() const { return Get16(6); }
    void SetDisplayValue1(std::uint16_t v) { Set16(6, v); }
    std::uint16_t GetDisplayValue2() const { return Get16(54); }
    void SetDisplayValue2(std::uint16_t v) { Set16(54, v); }
    std::uint32_t GetDisplayValue3() const { return Get32(66); }
    void SetDisplayValue3(std::uint32_t v) { Set32(66, v); }
    SDisplayMessage GetMessage() const;
    // The flag and both 30-byte lines; each line keeps at most 28 characters.
    void SetMessage(bool hasText, const std::string& line1, const std::string& line2);
};

// Back type 5, 25 bytes.
class CModePageLeicaDisplay : public CModePage {
public:
    CModePageLeicaDisplay();
    std::uint8_t GetVersion() const { return Get8(3); }
    // Words 1-8.
    std::uint16_t GetDisplayWord(int n) const { return n >= 1 && n <= 8 ? Get16(WordOffset(n)) : 0; }
    void SetDisplayWord(int n, std::uint16_t v) { if (n >= 1 && n <= 8) Set16(WordOffset(n), v); }
    std::uint8_t GetDisplayFlag() const { return Get8(18); }
    void SetDisplayFlag(std::uint8_t v) { Set8(18, v); }

private:
    static std::size_t WordOffset(int n) { return n == 8 ? 19 : 4 + 2 * static_cast<std::size_t>(n - 1); }
};
