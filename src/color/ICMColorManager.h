// CICMColorManager: the colour manager on the colour engine (LittleCMS). It opens ICC
// profiles by name, keeps the eight transforms of the fixed conversions (output, proof and
// monitor, for colour and grey), builds them on demand and drops them when a profile they
// depend on changes, converts pixel lines through shared work buffers and builds the
// transforms of colour worlds for the base's cache. It also makes the two grey profiles of
// grey output, finds the monitor profile and answers the device profile associations.
// One recursive lock guards the table, the work buffers and the grey profiles; a second one
// (the setup critical section) brackets every translation and every device cache read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "color/ColorManager.h"

class CICMColorManager : public CColorManager {
public:
    // Profile and transform handles of the colour engine.
    using ProfileHandle = void*;
    using TransformHandle = void*;
    // Colour types of a translation.
    enum EColorType : int { eTypeGray = 1, eTypeRGB = 2, eTypeCMYK = 7 };
    // Pixels a line conversion may hand over at once.
    static constexpr int kWorkEntries = 320000;

    // A scoped hold of the manager's critical section for a translation or a cache read; not
    // taken while another thread waits inside Lock.
    class CSetupCriticalSection {
    public:
        explicit CSetupCriticalSection(CICMColorManager* manager);
        CSetupCriticalSection(const CSetupCriticalSection&) = delete;
        CSetupCriticalSection& operator=(const CSetupCriticalSection&) = delete;
        virtual ~CSetupCriticalSection();
        void Leave();
        bool IsEntered() const { return m_entered; }

    private:
        bool m_entered = false;
        CICMColorManager* m_manager;
    };

    // Holds the manager's Lock for a scope.
    class CScopedLock {
    public:
        explicit CScopedLock(CICMColorManager& manager) : m_manager(manager) { m_manager.Lock(); }
        CScopedLock(const CScopedLock&) = delete;
        CScopedLock& operator=(const CScopedLock&) = delete;
        ~CScopedLock() { m_manager.Unlock(); }

    private:
        CICMColorManager& m_manager;
    };

    CICMColorManager();
    // Installs the profiles delivered in programFolder + "Profiles/" into the colour folder.
    explicit CICMColorManager(const std::string& programFolder);
    ~CICMColorManager() override;

    bool IsEnabled() override { return true; }
    bool CanConvert(int target, int space) override;
    // ConvertLine converts only where CanConvert.
    bool MayConvertLine(int target, int space) override { return CanConvert(target, space); }
    void ConvertRGB16(const CColorWorld& world, std::uint16_t* pixels, int count) override;
    void ConvertLine(int target, std::uint16_t* pixels, int count, int space) override;
    void ConvertGrayLine(std::uint16_t* values, int count) override;
    void RGB16ToCMYK8(int target, const std::uint16_t* source, std::uint8_t* cmyk, int count) override;
    std::int16_t ValidateProfile(int kind, CFileSpec& spec, std::string* displayName) override;
    void GrayToRGB16(int target, const std::uint16_t* grey, std::uint16_t* destination, int count) override;
    CFileSpec ResolveProfile(const CFileSpec& spec, int kind) override;
    int GetInputProfileForMode(int mode, CFileSpec& spec, int& kind) override;
    int UseInputProfile(CStream* stream, const CFileSpec& spec) override;
    CFileSpec GetProfileDisplaySpec(int kind, int flag) override;
    bool IsActive(bool) override { return false; }
    bool IsValidDeviceName(const char* name) override;
    int PrepareDeviceAssociation() override { return 0; }
    int AssociateDeviceProfile(const std::string& profileName) override;
    bool UpdateMonitor(CXRect rect) override;
    void* CreateTransform(CColorWorld* world) override;
    void DeleteTransform(void* transform) override;
    void RGB8ToRGB8(const CColorWorld& world, std::uint8_t* pixels, int count) override;
    void Lock() override;
    void Unlock() override;
    bool GetProfilesChangedFlag(int) override { return m_profilesChanged; }
    bool GetDeviceChangedFlag(int) override { return m_deviceChanged; }
    void SetProfilesChangedFlag(bool value, int) override { m_profilesChanged = value; }
    void SetDeviceChangedFlag(bool value, int) override { m_deviceChanged = value; }
    CFileSpec LookUpDeviceProfile(const std::string& profileName) override;
    // 0: the machine's sRGB profile, 1: its Adobe RGB profile, as the preferences found them,
    // when this manager opens them; else the base's names (the built-in sRGB stands in).
    CFileSpec GetStandardProfile(int which) override;
    bool SetInputProfile(CFileSpec spec) override;
    bool SetRGBProfile(CFileSpec spec) override;
    bool SetCMYKProfile(CFileSpec spec) override;
    bool SetGrayProfile(CFileSpec spec) override;
    bool SetMonitorProfile(CFileSpec spec) override;

    // Builds the table entry of (target, space): 0 success, 1 failure. The failure flag
    // stays set either way until the entry is dropped.
    virtual std::int16_t BuildTransform(int target, int space);
    virtual bool UsesColorSystem() { return true; }
    // True when the name contains the device marker ("Device: ", ignoring case).
    virtual bool IsDeviceProfileName(const char* name);
    virtual void OpenScannersAndCamerasPanel();
    virtual int FetchDeviceProfileName(std::string* buffer, int unused);

    // The table entry of (target, space); null for target 1 and unknown targets.
    TransformHandle* TransformSlot(int target, int space);
    void DropTransform(int target, int space);
    bool IsLocked() const { return m_lockDepth.load() > 0; }
    // A user's hold of the manager: locks it and counts the holder. The release unlocks and
    // lowers the count, never below 0 (nothing is unlocked then). Both on the holder's thread.
    void AcquireUse();
    void ReleaseUse();
    int GetUseCount() const { return m_useCount.load(); }
    bool UnlockIfLocked();
    bool GetIcmChanged() const { return m_icmChanged.load(); }
    void ClearIcmChanged() { m_icmChanged = false; }
    void IncrementCacheBypass() { ++m_cacheBypass; }
    void DecrementCacheBypass() { --m_cacheBypass; }
    bool IsCacheBypassed() const { return m_cacheBypass.load() > 0; }
    // The caching-suspended flag (the mode), its counter and the cached profile name: set,
    // cleared and emptied together.
    void ResetProfileCache(bool mode);
    bool IsCachingSuspended() const { return m_resetMode; }
    int GetCachingCounter() const { return m_resetCounter; }
    const std::string& GetCachedProfileName() const { return m_rememberedProfileName; }
    const std::string& GetLastDeviceProfileName() const { return m_lastDeviceProfileName; }
    void SetLastDeviceProfileName(const std::string& name) { m_lastDeviceProfileName = name; }

    // --- profiles (opening) ---
    // path, when given, gets the file the profile was opened from (empty for a profile the
    // colour engine built).
    ProfileHandle OpenProfile(CFileSpec spec, int kind, std::string* path = nullptr);
    ProfileHandle OpenOutputProfile(int space);
    static void CloseProfile(ProfileHandle profile);

    // --- synthetic grey profiles ---
    ProfileHandle BuildGrayProfiles();
    // The ICC bytes of a grey profile: scanner class for input, printer class for output,
    // the description text and the gamma of its kTRC.
    static std::vector<std::uint8_t> MakeGrayProfileBytes(bool input, const std::string& description, float gamma);
    // Writes the grey input or output profile file and opens the profile from its bytes
    // into `handle` (null on failure, which is shown to the user).
    static bool CreateGrayProfile(ProfileHandle& handle, bool input, const std::string& description, float gamma);
    // The error of the gamma fit at one level: input-to-grey result minus grey result.
    int GrayFitError(int level);
    // Writes the grey tone curve tag of an open profile as one gamma value (u8Fixed8, the
    // gamma times 256 truncated); false for a null profile or when the tag cannot be written.
    static bool SetGrayProfileGamma(ProfileHandle profile, float gamma);
    // The gamma the last grey build chose.
    float GetGrayGamma() const { return m_grayGamma; }
    int GetGrayGammasTried() const { return m_grayGammasTried; }
    // Where the grey profile files were written.
    static std::string GetGrayProfilePath(bool input);
    // Removes both grey profile files, so that the process's temporary folder can go at the
    // exit (every manager holds its grey profiles from their bytes, not from the files).
    static void RemoveGrayProfileFiles();

    // --- monitor ---
    ProfileHandle OpenMainWindowMonitorProfile();
    ProfileHandle OpenDeviceContextProfile(const std::string* profilePath);
    ProfileHandle OpenMonitorProfile();
    bool HasMonitorChanged();
    std::int16_t RebuildDisplayTransforms();

protected:
    // Runs one transform over count entries of the given colour types (16-bit samples;
    // RGB 3, grey 1, CMYK 4 a pixel). False, and nothing written, when the transform does
    // not take these types.
    virtual bool TranslateColors(TransformHandle transform, const std::uint16_t* input, int count, int inputType,
                                 std::uint16_t* output, int outputType);

private:
    void Construct();
    int TableIndex(int target, int space) const;
    // Builds a transform from count profiles with their intents, the formats following the
    // first and the last profile's colour space.
    static TransformHandle CreateMultiProfileTransform(ProfileHandle* profiles, int count,
                                                       const std::uint32_t* intents, int intentCount);
    bool BuildSingleProfileWorld(TransformHandle& transform, ProfileHandle first, ProfileHandle second);
    void CloseGrayProfiles();
    bool GrayLineTransform(int target, TransformHandle& transform, int space);
    void InstallDeliveredProfiles(const std::string& programFolder);

    std::recursive_mutex m_lock;
    std::recursive_mutex m_criticalSection;
    std::unique_ptr<std::uint16_t[]> m_inputBuffer;
    std::unique_ptr<std::uint16_t[]> m_outputBuffer;
    TransformHandle m_transforms[8] = {};
    ProfileHandle m_GrayProfileInput = nullptr;
    ProfileHandle m_GrayProfileOutput = nullptr;
    TransformHandle m_grayWorkTransform = nullptr;
    TransformHandle m_inputToGrayTransform = nullptr;
    float m_grayGamma = 0.0f;
    int m_grayGammasTried = 0;
    std::atomic<int> m_lockDepth{0};
    std::atomic<int> m_useCount{0};
    std::atomic<int> m_lockWaiters{0};
    std::atomic<int> m_cacheBypass{0};
    std::atomic<bool> m_icmChanged{true};
    std::string m_lastDeviceProfileName;
    int m_lastMonitor = -1;
    bool m_profilesChanged = false;
    bool m_deviceChanged = false;
    bool m_resetMode = false;
    int m_resetCounter = 0;
    std::string m_rememberedProfileName;
};
