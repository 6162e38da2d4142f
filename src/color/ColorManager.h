// CColorManager: the colour-management interface of one image pipeline. It holds the profile
// choices (input, RGB, CMYK and grey output, monitor, device), resolves the placeholder names
// (".dp:" the current colour device's profile, ".dfR:", ".dfC:", ".dfG:" the process-wide
// default output profiles, ".dGrayInput:" the input profile built for grey output), tracks the
// current scanner or camera as the colour device and caches colour transforms by colour world.
// The base answers without a colour system: conversions through a transform leave the pixels
// as they are, and the built-in conversions (grey, luminance, naive CMYK, Lab, opponent, intensity and
// chroma, channel split, line art) use fixed formulas. The platform's colour manager
// derives from it and does the real work.
// Samples are 16-bit words on the 14-bit scale 0..16383, three a pixel for RGB; a sample v
// holds the gamma-2.0 encoding of the linear value (v / 16383)^2. Samples above 16383 are
// taken as 16383. Records (Lab, opponent, intensity-chroma, luma-chroma) are three signed
// 16-bit values a pixel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "settings/CorrectionColorLink.h"

class CColorWorld;
class CStream;
class CXRect;

// One transform of the cache: the world it was built for (owned) and the colour system's
// handle, which the colour system's manager releases before it deletes the entry.
class CCachedColorWorld {
public:
    CCachedColorWorld(CColorWorld* world, void* transform);
    CCachedColorWorld(const CCachedColorWorld&) = delete;
    CCachedColorWorld& operator=(const CCachedColorWorld&) = delete;
    virtual ~CCachedColorWorld();

    CColorWorld* GetWorld() const { return m_world; }
    void* GetTransform() const { return m_transform; }
    std::uint32_t GetUses() const { return m_uses; }
    void CountUse() { ++m_uses; }

private:
    CColorWorld* m_world;
    void* m_transform;
    std::uint32_t m_uses = 0;
};

class CColorManager : public ICorrectionColorLink {
public:
    // Profile kinds (kind 4 is tried last by ResolveProfile).
    enum EProfileKind : int { eKindInput = 0, eKindRGB = 1, eKindCMYK = 2, eKindGray = 3 };
    // Conversion targets.
    enum ETarget : int { eTargetMonitor = 0, eTargetNone = 1, eTargetOutput = 2, eTargetProof = 3 };
    // Device classes of the colour system: 's','c','n','r' and 'c','m','r','a'.
    static constexpr std::uint32_t kScannerClass = 0x73636E72;
    static constexpr std::uint32_t kCameraClass = 0x636D7261;
    // Longest device id kept.
    static constexpr std::size_t kMaxDeviceIdLength = 250;
    // Bit of the process-wide option mask that switches colour management off.
    static constexpr std::uint32_t kOptionNoColorManagement = 2;

    // Builds the square-root, square and cube-root tables of the built-in conversions.
    CColorManager();
    CColorManager(const CColorManager&) = delete;
    CColorManager& operator=(const CColorManager&) = delete;
    // Frees the tables and the cache array; the colour system's manager releases the
    // cached transforms and entries first.
    virtual ~CColorManager();

    // --- virtual operations. Those the colour system supplies (ConvertRGB16, UseInputProfile,
    // CreateTransform, DeleteTransform, RGB8ToRGB8, Lock, Unlock) answer here as a manager
    // without a colour system: nothing converted, nothing opened, no transform. ---
    virtual bool IsEnabled() { return false; }
    virtual bool CanConvert(int /*target*/, int /*space*/) { return false; }
    // Converts RGB pixels in place through the transform of a colour world.
    virtual void ConvertRGB16(const CColorWorld& /*world*/, std::uint16_t* /*pixels*/, int /*count*/) {}
    // In-place conversion of RGB pixels through the (target, space) transform.
    void ConvertLine(int /*target*/, std::uint16_t* /*pixels*/, int /*count*/, int /*space*/) override {}
    // False where ConvertLine(target, space, ...) is known to leave every line as it is, so that
    // a writer may skip it: the base's own, which converts nothing. A derived manager that does
    // not answer for itself may convert.
    virtual bool MayConvertLine(int target, int space);
    // Copies `count` 16-bit samples.
    virtual void CopyRGB16(const std::uint16_t* source, std::uint16_t* destination, int count);
    // In-place conversion of grey values through the grey output transform.
    virtual void ConvertGrayLine(std::uint16_t* /*values*/, int /*count*/) {}
    // grey = trunc(0.2125 R + 0.7154 G + 0.0721 B), at most 16383; `grey` may be `source`.
    virtual void RGBToGray(const std::uint16_t* source, std::uint16_t* grey, int count);
    // Four bytes C, M, Y, K a pixel; the target is not used by the base.
    virtual void RGB16ToCMYK8(int target, const std::uint16_t* source, std::uint8_t* cmyk, int count);
    virtual void Placeholder9(int, int, int, int) {}
    // Four samples C, M, Y, K a pixel in; R = 16383 - C and so on, K skipped.
    virtual void CMYK16ToRGB16(const std::uint16_t* source, std::uint16_t* destination, int count);
    virtual std::array<float, 3> GetLuminanceWeights() { return {0.299f, 0.587f, 0.114f}; }
    // A linear opponent space of the linearised samples, and back (the first argument is
    // not used by the base).
    virtual void RGB16ToOpponent(int unused, const std::uint16_t* source, std::int16_t* records, int count);
    // (wR R + wG G + wB B) / 1000 per pixel, with each weight turned into trunc(w x 1000)
    // of its single-precision value; null weights take GetLuminanceWeights.
    void LineToLuminance(const float* weights, const std::uint16_t* source, std::uint16_t* destination,
                         int count) override;
    virtual void OpponentToRGB16(int unused, const std::int16_t* records, std::uint16_t* destination,
                                 int count);
    // The three channels into three planes; a count below 1 writes nothing.
    virtual void SplitChannels(const std::uint16_t* source, std::uint16_t* red, std::uint16_t* green,
                               std::uint16_t* blue, int count);
    virtual void Placeholder16() {}
    // -1 when the profile name is a placeholder or not a usable profile; otherwise a
    // non-negative value, the profile name possibly corrected and the display name written
    // when one is asked for. The base knows no profiles: always -1.
    virtual std::int16_t ValidateProfile(int /*kind*/, CFileSpec& /*spec*/, std::string* /*displayName*/) {
        return -1;
    }
    // Each grey value to all three samples of its pixel.
    virtual void GrayToRGB16(int target, const std::uint16_t* grey, std::uint16_t* destination, int count);
    // A copy of `spec` validated for the kind; kind -1 tries the kinds 0 to 4 and stops at
    // the first that accepts it. The copy is returned whatever the checks answered.
    virtual CFileSpec ResolveProfile(const CFileSpec& spec, int kind);
    // The profile describing pixels of an output colour mode and its kind; -1, with the
    // outputs untouched for modes -1 and 3, when there is none.
    virtual int GetInputProfileForMode(int mode, CFileSpec& spec, int& kind);
    // Opens the resolved profile as the input profile: the size of its data, 0 when the
    // resolved CFileSpec has no name or the profile cannot be used.
    virtual int SelectInputProfile(const CFileSpec& spec, int kind);
    virtual int SelectInputProfileForMode(int mode);
    // As the two above, writing the profile's data to the stream.
    virtual int SelectInputProfileFor(CStream* stream, const CFileSpec& spec, int kind);
    virtual int SelectInputProfileForModeFor(CStream* stream, int mode);
    // The size of the ICC data of the profile, written to the stream when one is given; 0
    // when it cannot be opened (always, without a colour system).
    virtual int UseInputProfile(CStream* /*stream*/, const CFileSpec& /*spec*/) { return 0; }
    virtual CFileSpec GetProfileDisplaySpec(int /*kind*/, int /*flag*/) { return {}; }
    // False while disabled or switched off by the option mask; with needDevice, true only
    // when a scanner or camera is the colour device.
    virtual bool IsActive(bool needDevice);
    virtual bool IsValidDeviceName(const char* /*name*/) { return true; }
    virtual void Placeholder29(int) {}
    // Makes sure the device profile is associated with the current device; -1, after
    // showing the profile name with the catalogue's message, when it cannot be found.
    virtual int EnsureDeviceProfile(const std::string& profileName, bool keep);
    virtual int PrepareDeviceAssociation() { return 0; }
    virtual int AssociateDeviceProfile(const std::string& /*profileName*/) { return 0; }
    virtual bool DeviceProfileAvailable();
    virtual CFileSpec GetDeviceProfile() { return m_deviceProfile; }
    // The device profile that would apply to a device with a factory profile; the state is
    // as before on return.
    virtual void GetDeviceProfileFor(CFileSpec& result, const std::string& profileName, const char* deviceId);
    virtual int GetDeviceProfileName(std::string& buffer);
    virtual int GetDefaultProfileName(int kind, std::string& buffer);
    // Whether the default profile a marker (".dfR:", ".dfC:", ".dfG:") stands for is named
    // and its file exists in a colour folder; false for any other name.
    virtual bool HasDefaultProfile(const CFileSpec& marker);
    virtual bool UpdateMonitor(CXRect rect);
    virtual int Placeholder39(int, int) { return 0; }
    // The colour system's transform of a world (the world stays the caller's); null when
    // none can be built.
    virtual void* CreateTransform(CColorWorld* /*world*/) { return nullptr; }
    virtual void DeleteTransform(void* /*transform*/) {}
    // Converts 8-bit RGB pixels in place through a colour world.
    virtual void RGB8ToRGB8(const CColorWorld& /*world*/, std::uint8_t* /*pixels*/, int /*count*/) {}
    // Guard the transform cache and the transforms.
    virtual void Lock() {}
    virtual void Unlock() {}
    virtual void Placeholder45(int, int, int) {}
    virtual void Placeholder46(int, int, int) {}
    // L scaled to 0..16383 (100 = 16384, clamped), a and b as 64 (v + 128); no white point
    // is divided out, so white is not neutral.
    virtual void RGB16ToLab(const std::uint16_t* source, std::int16_t* records, int count);
    virtual void LabToRGB16(const std::int16_t* records, std::uint16_t* destination, int count);
    // (intensity, red chroma, blue chroma) of the linear samples: s / 3, 16383 r / s,
    // 16383 b / s; black gives (0, 5461, 5461).
    virtual void RGB16ToIntensityChroma(const std::uint16_t* source, std::int16_t* records, int count);
    virtual void IntensityChromaToRGB16(const std::int16_t* records, std::uint16_t* destination, int count);
    // 0 "sRGB Profile.icc", 1 "Adobe RGB (1998)", 2 "Generic Gray Profile.icc", else empty.
    virtual CFileSpec GetStandardProfile(int which);
    virtual bool GetProfilesChangedFlag(int) { return false; }
    virtual bool GetDeviceChangedFlag(int) { return false; }
    virtual void SetProfilesChangedFlag(bool, int) {}
    virtual void SetDeviceChangedFlag(bool, int) {}
    virtual CFileSpec LookUpDeviceProfile(const std::string& /*profileName*/) { return {}; }
    // A copy of the process-wide default output profile of kind 1, 2 or 3.
    virtual CFileSpec GetDefaultProfileSpec(int kind);
    // The profile setters: false, and nothing changed, when the CFileSpec equals the
    // one held. Setting the input profile forgets which device profile it resolved to.
    virtual bool SetInputProfile(CFileSpec spec);
    virtual bool SetRGBProfile(CFileSpec spec);
    virtual bool SetCMYKProfile(CFileSpec spec);
    virtual bool SetGrayProfile(CFileSpec spec);
    virtual bool SetMonitorProfile(CFileSpec spec);

    // --- profiles ---
    // A copy of the profile of kind 0 to 3, placeholders kept; empty for other kinds.
    CFileSpec GetRawProfileSpec(int kind) const;
    CFileSpec GetProfileSpec(int kind);
    // The kind's own placeholder becomes the display name of the profile it stands for
    // (empty when that is not usable); any other name is returned unchanged.
    CFileSpec ResolveProfileSpec(const CFileSpec& spec, int kind);
    // True when the name, with the device and default placeholders replaced, is not empty.
    bool IsProfileNamed(const CFileSpec& spec);
    bool SetProfileByName(int kind, const std::string& name);
    // Sets the process-wide default of kind 1 to 3; false for other kinds and when it holds
    // that profile already. A held placeholder of the kind sees the change.
    bool SetDefaultProfile(int kind, const std::string& name);
    bool HasConversionProfiles(int target, int space);
    bool HasProfilesForMode(int mode);
    bool CanConvertToCMYK() { return HasProfilesForMode(4); }
    // The failure flag of the (target, space) transform; null for target 1 and unknown ones.
    std::uint8_t* TransformFailedFlag(int target, int space);
    // Copied by the owner from the image correction's colour-management switch whenever it
    // applies a correction's profiles.
    bool GetOutputProfilesOn() const { return m_outputProfilesOn; }
    void SetOutputProfilesOn(bool on) { m_outputProfilesOn = on; }
    // The device profile that the input profile's ".dp:" last resolved to.
    CFileSpec GetUsedDeviceProfile() const { return m_usedDeviceProfile; }
    void SetUsedDeviceProfile(const CFileSpec& spec) { m_usedDeviceProfile = spec; }
    CFileSpec GetMonitorProfile() const { return m_monitorProfile; }
    // Replaces the device profile's CFileSpec as it stands (no lookup).
    void SetDeviceProfileSpec(const CFileSpec& spec) { m_deviceProfile = spec; }

    // --- colour device ---
    int SetColorDevice(const char* deviceId, const std::string& profileName, bool keep);
    // The scanner's and camera's entry: the colour-device text becomes the device id (none for
    // an empty text) and the default device name the factory profile; with force the profile
    // is loaded again even when the device did not change (SetColorDevice with keep).
    virtual void SelectCameraDevice(const std::string& deviceText, const std::string& defaultDeviceName, bool force);
    int SetColorDeviceFromPicture(const std::string& profileName, const char* deviceId);
    bool RefreshDeviceInputProfile();
    bool TestAndClearProfilesChanged();
    void LoadDeviceProfile(const std::string& profileName);
    bool HasDeviceId() const;
    const std::string& GetDeviceId() const { return m_deviceId; }
    bool IsDeviceFromPicture() const { return m_deviceFromPicture; }
    // The model name after the two leading letters; -1 and an empty text without one.
    int GetDeviceModelName(std::string& buffer) const;
    // The colour system's device class: 0 for a scanner or camera, else -1 with code 0.
    int GetDeviceClassCode(std::uint32_t& code) const;

    // --- transforms ---
    // The cached transform of an equal world, or a new one built and cached; null (and
    // nothing cached) when none can be built.
    void* GetCachedTransform(const CColorWorld& world);
    // The cache entries, for the colour system's manager to release.
    std::vector<CCachedColorWorld*>& GetTransformCache() { return m_cache; }
    // 8-bit RGB from the standard RGB profile to the monitor.
    void StandardRGB8ToMonitor(std::uint8_t* pixels, int count);

    // The process-wide option mask (bit 2: colour management off).
    static void SetOptionMask(std::uint32_t mask);
    static std::uint32_t GetOptionMask();

    // The tables, indexed by a sample 0..16383 (the square and cube-root ones have six
    // spare entries).
    const std::uint16_t* GetSqrtTable() const { return m_sqrtTable.get(); }
    const float* GetSquareTable() const { return m_squareTable.get(); }
    const std::uint16_t* GetSquare14Table() const { return m_square14Table.get(); }
    const float* GetCubeRootTable() const { return m_cubeRootTable.get(); }

private:
    static bool Store(CFileSpec& held, const CFileSpec& spec);
    bool CallSetter(int kind, const CFileSpec& spec);
    int SelectResolved(CStream* stream, const CFileSpec& spec, int kind);
    CFileSpec& HeldProfile(int kind);
    // The device id from a text (empty for null), cut to its limit.
    void SetDeviceId(const char* deviceId);

    CFileSpec m_inputProfile;
    CFileSpec m_rgbProfile;
    CFileSpec m_cmykProfile;
    CFileSpec m_grayProfile;
    CFileSpec m_deviceProfile;
    CFileSpec m_usedDeviceProfile;
    CFileSpec m_monitorProfile;
    std::array<std::uint8_t, 8> m_transformFailed{};
    bool m_outputProfilesOn = false;
    std::string m_deviceId;
    bool m_deviceFromPicture = false;
    std::vector<CCachedColorWorld*> m_cache;

    std::unique_ptr<std::uint16_t[]> m_sqrtTable;
    std::unique_ptr<float[]> m_squareTable;
    std::unique_ptr<std::uint16_t[]> m_square14Table;
    std::unique_ptr<float[]> m_cubeRootTable;
};

// One bit a pixel, most significant bit first: set (white) when the 8-bit grey of the
// pixel (RGBToGray >> 6) is above the threshold, cleared otherwise; the bits of the last
// byte past `count` are kept.
void RGB16ToLineArt(CColorManager* colorManager, const std::uint16_t* source, std::uint8_t* bits, int count,
                    std::uint16_t threshold);
// For the sharpening filter, per pixel: intensity = s / 3 of the linear samples, and the
// record (luma (299 R + 587 G + 114 B) / 1000 of the encoded samples, red chroma, blue
// chroma) as RGB16ToIntensityChroma gives them.
void SplitLumaChroma(const CColorManager* colorManager, int count, const std::uint16_t* source,
                     std::int16_t* records, std::uint16_t* intensity);
// RGB16 from the intensities and the records' two chroma values (the luma is not used),
// as IntensityChromaToRGB16 does.
void MergeLumaChroma(const CColorManager* colorManager, int count, const std::uint16_t* intensity,
                     const std::int16_t* records, std::uint16_t* destination);
