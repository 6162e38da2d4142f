#include <gtest/gtest.h>

#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "color/ColorWorld.h"
#include "settings/MessageFactory.h"

namespace {

// A colour manager whose "colour system" knows a fixed set of profile names (per kind), maps
// factory profile names to device profiles and hands out numbered transforms.
class CFakeColorManager : public CColorManager {
public:
    CFakeColorManager() = default;
    ~CFakeColorManager() override {
        for (CCachedColorWorld* entry : GetTransformCache())
            delete entry;
    }

    bool IsEnabled() override { return enabled; }
    bool CanConvert(int target, int /*space*/) override { return canConvert || target == 0; }
    std::int16_t ValidateProfile(int kind, CFileSpec& spec, std::string* displayName) override {
        validated.push_back(kind);
        auto known = profiles.find(spec.GetName());
        if (known == profiles.end() || known->second.count(kind) == 0)
            return -1;
        if (displayName)
            *displayName = "Display " + spec.GetName();
        return 0;
    }
    int UseInputProfile(CStream* /*stream*/, const CFileSpec& spec) override {
        used.push_back(spec.GetName());
        return 1000;
    }
    CFileSpec GetProfileDisplaySpec(int kind, int /*flag*/) override { return ResolveProfileSpec(GetRawProfileSpec(kind), kind); }
    CFileSpec LookUpDeviceProfile(const std::string& profileName) override {
        ++lookUps;
        auto found = factoryProfiles.find(profileName);
        return found == factoryProfiles.end() ? CFileSpec() : CFileSpec(found->second);
    }
    int AssociateDeviceProfile(const std::string& profileName) override {
        associated.push_back(profileName);
        return 0;
    }
    void* CreateTransform(CColorWorld* /*world*/) override {
        ++created;
        if (throwOnCreate)
            throw std::bad_alloc();
        return failTransforms ? nullptr : reinterpret_cast<void*>(static_cast<std::uintptr_t>(created));
    }
    void Lock() override { ++locks; }
    void Unlock() override { --locks; }
    bool SetRGBProfile(CFileSpec spec) override {
        const bool changed = CColorManager::SetRGBProfile(spec);
        if (changed)
            rgbChanges.push_back(spec.GetName());
        return changed;
    }
    bool GetDeviceChangedFlag(int) override { return deviceChanged; }
    void SetDeviceChangedFlag(bool flag, int) override { deviceChanged = flag; }

    bool enabled = true;
    bool canConvert = true;
    bool failTransforms = false;
    bool throwOnCreate = false;
    bool deviceChanged = false;
    std::map<std::string, std::set<int>> profiles;
    std::map<std::string, std::string> factoryProfiles;
    std::vector<int> validated;
    std::vector<std::string> used;
    std::vector<std::string> associated;
    std::vector<std::string> rgbChanges;
    int lookUps = 0;
    int created = 0;
    int locks = 0;
};

class CCollectingMessages : public CMessageFactory {
public:
    int ShowError(const std::string& text) override {
        errors.push_back(text);
        return 0;
    }
    bool AskYesNo(const std::string&) override { return false; }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> errors;
};

// The process-wide defaults outlive a manager; every test leaves them empty.
class ColorManagerProfilesTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (int kind = 1; kind <= 3; ++kind)
            manager.SetDefaultProfile(kind, "");
        CColorManager::SetOptionMask(0);
    }
    CFakeColorManager manager;
};

} // namespace

TEST_F(ColorManagerProfilesTest, PlaceholdersResolveToTheProfileTheyStandFor) {
    manager.profiles["Wide.icc"] = {1};
    manager.profiles["Factory.icc"] = {0};
    manager.factoryProfiles["S1 factory"] = "Factory.icc";

    EXPECT_EQ(manager.ResolveProfileSpec(CFileSpec(".dfR:"), 1).GetName(), ""); // no default yet
    EXPECT_FALSE(manager.IsProfileNamed(CFileSpec(".dfR:")));
    EXPECT_EQ(manager.ResolveProfileSpec(CFileSpec(".dfC:"), 1).GetName(), ".dfC:");
    EXPECT_EQ(manager.ResolveProfileSpec(CFileSpec("Other.icc"), 1).GetName(), "Other.icc");

    ASSERT_TRUE(manager.SetDefaultProfile(1, "Wide.icc"));
    EXPECT_EQ(manager.ResolveProfileSpec(CFileSpec(".dfR:"), 1).GetName(), "Display Wide.icc");
    EXPECT_TRUE(manager.IsProfileNamed(CFileSpec(".dfR:")));

    manager.LoadDeviceProfile("S1 factory");
    EXPECT_EQ(manager.ResolveProfileSpec(CFileSpec(".dp:"), 0).GetName(), "Display Factory.icc");
    // A default that the colour system refuses resolves to no profile at all.
    manager.profiles.erase("Wide.icc");
    EXPECT_EQ(manager.ResolveProfileSpec(CFileSpec(".dfR:"), 1).GetName(), "");
    EXPECT_TRUE(manager.IsProfileNamed(CFileSpec(".dfR:"))); // the name is there, unvalidated
}

TEST_F(ColorManagerProfilesTest, DefaultProfileChangeReachesAHeldPlaceholderOnce) {
    manager.SetRGBProfile(CFileSpec(".dfR:"));
    manager.rgbChanges.clear();
    EXPECT_TRUE(manager.SetDefaultProfile(1, "Wide.icc"));
    EXPECT_FALSE(manager.SetDefaultProfile(1, "wide.ICC")); // equal as a file specification
    EXPECT_EQ(manager.rgbChanges, std::vector<std::string>{"DefaultProfileChanged"});
    EXPECT_EQ(manager.GetRawProfileSpec(1).GetName(), ".dfR:");
    EXPECT_EQ(manager.GetDefaultProfileSpec(1).GetName(), "Wide.icc");

    CFakeColorManager other; // the defaults are shared by every manager
    EXPECT_EQ(other.GetDefaultProfileSpec(1).GetName(), "Wide.icc");
    std::string name;
    EXPECT_EQ(other.GetDefaultProfileName(1, name), 0);
    EXPECT_EQ(name, "Wide.icc");
    EXPECT_FALSE(manager.SetDefaultProfile(0, "In.icc"));
    EXPECT_FALSE(manager.SetDefaultProfile(4, "In.icc"));
    EXPECT_EQ(manager.GetDefaultProfileSpec(0).GetName(), "");
}

TEST_F(ColorManagerProfilesTest, SettersAndTheUsedDeviceProfile) {
    manager.SetInputProfile(CFileSpec(".dp:"));
    manager.SetUsedDeviceProfile(CFileSpec("Factory.icc"));
    EXPECT_FALSE(manager.SetInputProfile(CFileSpec(".dp:")));
    EXPECT_EQ(manager.GetUsedDeviceProfile().GetName(), "Factory.icc");
    EXPECT_TRUE(manager.SetInputProfile(CFileSpec("Scan.icc")));
    EXPECT_EQ(manager.GetUsedDeviceProfile().GetName(), "");
    EXPECT_TRUE(manager.SetMonitorProfile(CFileSpec("Mon.icc")));
    EXPECT_FALSE(manager.SetMonitorProfile(CFileSpec("Mon.icc")));

    manager.profiles["Gray.icc"] = {3};
    EXPECT_TRUE(manager.SetProfileByName(3, "Gray.icc"));
    EXPECT_FALSE(manager.SetProfileByName(3, "Gray.icc"));
    EXPECT_FALSE(manager.SetProfileByName(4, "Gray.icc"));
    EXPECT_EQ(manager.GetProfileSpec(3).GetName(), "Gray.icc");
}

TEST_F(ColorManagerProfilesTest, InputProfileForAnOutputMode) {
    CFileSpec spec("untouched");
    int kind = 9;
    manager.SetInputProfile(CFileSpec("Scan.icc"));
    EXPECT_EQ(manager.GetInputProfileForMode(3, spec, kind), -1);
    EXPECT_EQ(manager.GetInputProfileForMode(-1, spec, kind), -1);
    EXPECT_EQ(spec.GetName(), "untouched");
    EXPECT_EQ(kind, 9);

    // Output profiles off: grey modes take the grey input profile built from the input.
    EXPECT_EQ(manager.GetInputProfileForMode(2, spec, kind), 0);
    EXPECT_EQ(spec.GetName(), ".dGrayInput:");
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(manager.GetInputProfileForMode(0, spec, kind), 0);
    EXPECT_EQ(spec.GetName(), "Scan.icc");

    manager.SetOutputProfilesOn(true);
    manager.SetRGBProfile(CFileSpec("Out.icc"));
    manager.SetGrayProfile(CFileSpec("Gray.icc"));
    const struct {
        int mode;
        const char* name;
        int kind;
    } cases[] = {{0, "Out.icc", 1}, {1, "Out.icc", 1}, {5, "Gray.icc", 3}, {4, ".dGrayInput:", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(manager.GetInputProfileForMode(c.mode, spec, kind), 0);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(spec.GetName(), c.mode == 4 ? "Scan.icc" : c.name);
    }
    manager.canConvert = false; // no output transform: the input profile describes the pixels
    EXPECT_EQ(manager.GetInputProfileForMode(5, spec, kind), 0);
    EXPECT_EQ(spec.GetName(), ".dGrayInput:");

    EXPECT_EQ(manager.SelectInputProfileForMode(0), 1000);
    EXPECT_EQ(manager.SelectInputProfileForModeFor(nullptr, 3), 0);
    EXPECT_EQ(manager.used, std::vector<std::string>{"Scan.icc"});
    manager.SetInputProfile(CFileSpec());
    EXPECT_EQ(manager.GetInputProfileForMode(0, spec, kind), -1);
    EXPECT_EQ(manager.SelectInputProfileForMode(0), 0);
}

TEST_F(ColorManagerProfilesTest, ResolveProfileTriesEveryKindInTurn) {
    manager.profiles["Cmyk.icc"] = {2};
    manager.validated.clear();
    EXPECT_EQ(manager.ResolveProfile(CFileSpec("Nothing.icc"), -1).GetName(), "Nothing.icc");
    EXPECT_EQ(manager.validated, (std::vector<int>{0, 1, 2, 3, 4}));
    manager.validated.clear();
    EXPECT_EQ(manager.ResolveProfile(CFileSpec("Cmyk.icc"), -1).GetName(), "Cmyk.icc");
    EXPECT_EQ(manager.validated, (std::vector<int>{0, 1, 2}));

    manager.profiles["Out.icc"] = {1};
    manager.SetInputProfile(CFileSpec("In.icc"));
    EXPECT_FALSE(manager.HasConversionProfiles(2, 0)); // no RGB profile
    EXPECT_TRUE(manager.HasConversionProfiles(0, 0));
    manager.SetRGBProfile(CFileSpec(".dfR:"));
    EXPECT_FALSE(manager.HasConversionProfiles(3, 2));
    manager.SetDefaultProfile(1, "Out.icc");
    EXPECT_TRUE(manager.HasConversionProfiles(3, 2));
    EXPECT_FALSE(manager.HasConversionProfiles(2, 1));
    EXPECT_FALSE(manager.HasProfilesForMode(0)); // output profiles off
    manager.SetOutputProfilesOn(true);
    EXPECT_TRUE(manager.HasProfilesForMode(0));
    EXPECT_FALSE(manager.HasProfilesForMode(3));
    EXPECT_FALSE(manager.CanConvertToCMYK());
}

TEST_F(ColorManagerProfilesTest, ColourDeviceSelection) {
    manager.profiles["Factory.icc"] = {0};
    manager.factoryProfiles["factory"] = "Factory.icc";

    // The first device: the device profile is loaded and associated with it.
    EXPECT_EQ(manager.SetColorDevice("SAModel 7", "factory", true), 0);
    EXPECT_EQ(manager.GetDeviceId(), "SAModel 7");
    std::string model;
    EXPECT_EQ(manager.GetDeviceModelName(model), 0);
    EXPECT_EQ(model, "Model 7");
    std::uint32_t code = 0;
    EXPECT_EQ(manager.GetDeviceClassCode(code), 0);
    EXPECT_EQ(code, 0x73636E72u);

    // The same device again: nothing is looked at beyond reloading the profile.
    manager.associated.clear();
    EXPECT_EQ(manager.SetColorDevice("SAModel 7", "factory", true), 0);
    EXPECT_TRUE(manager.associated.empty());

    // From a picture: keep false is honoured once and the id is put back.
    manager.factoryProfiles["camera"] = "Factory.icc";
    EXPECT_EQ(manager.SetColorDeviceFromPicture("camera", "CBBack"), 0);
    EXPECT_TRUE(manager.IsDeviceFromPicture());
    EXPECT_EQ(manager.GetDeviceClassCode(code), 0);
    EXPECT_EQ(code, 0x636D7261u);
    EXPECT_EQ(manager.SetColorDevice("SXOther", "factory", false), 0);
    EXPECT_EQ(manager.GetDeviceId(), "CBBack");
    EXPECT_TRUE(manager.IsDeviceFromPicture());
    EXPECT_EQ(manager.SetColorDevice("SXOther", "factory", true), 0);
    EXPECT_EQ(manager.GetDeviceId(), "SXOther");
    EXPECT_FALSE(manager.IsDeviceFromPicture());

    // A letter other than S or C is no colour device.
    EXPECT_EQ(manager.SetColorDeviceFromPicture("camera", "XYThing"), 0);
    EXPECT_EQ(manager.GetDeviceId(), "");
    manager.SetColorDevice("XYThing", "factory", true);
    EXPECT_TRUE(manager.IsActive(false));
    EXPECT_FALSE(manager.IsActive(true));
    EXPECT_EQ(manager.GetDeviceClassCode(code), -1);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(manager.GetDeviceModelName(model), -1);
    EXPECT_EQ(model, "");
    CColorManager::SetOptionMask(2);
    EXPECT_FALSE(manager.IsActive(false));
}

TEST_F(ColorManagerProfilesTest, AMissingFactoryProfileIsReported) {
    CCollectingMessages messages;
    CMessageFactory* previous = GetMessageFactory();
    SetMessageFactory(&messages);
    // No device profile: EnsureDeviceProfile looks the factory profile up and fails.
    EXPECT_EQ(manager.SetColorDevice("CAback", "Lost factory", true), -1);
    SetMessageFactory(previous);
    // The catalogue here lacks message (3, 1), which the factory reports too.
    ASSERT_FALSE(messages.errors.empty());
    EXPECT_EQ(messages.errors.back().rfind("Lost factory", 0), 0u);
    EXPECT_EQ(manager.GetDeviceId(), "CAback"); // stays set

    CFileSpec result;
    manager.profiles["Factory.icc"] = {0};
    manager.factoryProfiles["factory"] = "Factory.icc";
    manager.GetDeviceProfileFor(result, "factory", "SBx");
    EXPECT_EQ(result.GetName(), "Factory.icc");
    EXPECT_EQ(manager.GetDeviceId(), "CAback");
    EXPECT_EQ(manager.GetDeviceProfile().GetName(), "");
}

TEST_F(ColorManagerProfilesTest, DeviceChangeRebuildsADeviceInputProfile) {
    manager.profiles["New.icc"] = {0};
    manager.factoryProfiles["new"] = "New.icc";
    manager.SetInputProfile(CFileSpec(".dp:"));
    manager.SetUsedDeviceProfile(CFileSpec("Old.icc"));
    EXPECT_FALSE(manager.RefreshDeviceInputProfile()); // no change reported
    manager.LoadDeviceProfile("new");
    manager.deviceChanged = true;
    EXPECT_TRUE(manager.RefreshDeviceInputProfile());
    EXPECT_FALSE(manager.deviceChanged);
    EXPECT_EQ(manager.GetRawProfileSpec(0).GetName(), ".dp:");
    EXPECT_EQ(manager.GetUsedDeviceProfile().GetName(), "");
}

TEST_F(ColorManagerProfilesTest, TransformCacheAndFailureFlags) {
    const CColorWorld world(CFileSpec("In.icc"), CFileSpec(".dMonitor"));
    void* first = manager.GetCachedTransform(world);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.GetCachedTransform(CColorWorld(CFileSpec("IN.icc"), CFileSpec(".dMonitor"))), first);
    EXPECT_EQ(manager.created, 1);
    EXPECT_EQ(manager.locks, 0);
    ASSERT_EQ(manager.GetTransformCache().size(), 1u);
    EXPECT_EQ(manager.GetTransformCache()[0]->GetUses(), 1u);

    manager.failTransforms = true;
    const CColorWorld other(CFileSpec(".dMonitor"), CFileSpec("In.icc"));
    EXPECT_EQ(manager.GetCachedTransform(other), nullptr);
    EXPECT_EQ(manager.GetCachedTransform(other), nullptr); // tried again, nothing cached
    EXPECT_EQ(manager.created, 3);
    EXPECT_EQ(manager.GetTransformCache().size(), 1u);
    // Running out of memory while building propagates and leaves the cache unlocked.
    manager.throwOnCreate = true;
    EXPECT_THROW(manager.GetCachedTransform(other), std::bad_alloc);
    EXPECT_EQ(manager.locks, 0);
    EXPECT_EQ(manager.GetTransformCache().size(), 1u);
    manager.throwOnCreate = false;

    // (target, space) -> flag byte; target 1 has none.
    const struct {
        int target, space, byte;
    } flags[] = {{2, 0, 0}, {2, 2, 0}, {2, 1, 1}, {2, 3, 2}, {3, 0, 3}, {3, 1, 4},
                 {3, 3, 5}, {0, 0, 6}, {0, 1, 6}, {0, 3, 7}, {1, 0, -1}, {5, 0, -1}};
    std::uint8_t* base = manager.TransformFailedFlag(2, 0);
    for (const auto& f : flags) {
        SCOPED_TRACE(f.target * 10 + f.space);
        std::uint8_t* flag = manager.TransformFailedFlag(f.target, f.space);
        if (f.byte < 0) {
            EXPECT_EQ(flag, nullptr);
        } else {
            ASSERT_NE(flag, nullptr);
            EXPECT_EQ(flag - base, f.byte);
            EXPECT_EQ(*flag, 0);
        }
    }
    EXPECT_EQ(manager.GetStandardProfile(1).GetName(), "Adobe RGB (1998)");
    EXPECT_EQ(manager.GetStandardProfile(3).GetName(), "");
}
