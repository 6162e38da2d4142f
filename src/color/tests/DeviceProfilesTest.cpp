#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ColorTestProfiles.h"
#include "color/DeviceColorProfileCache.h"
#include "color/ICMColorManager.h"
#include "color/ProfileFiles.h"
#include "core/FileSpec.h"

using namespace colortest;

namespace {

class CMemoryStore : public CDeviceAssociationStore {
public:
    bool GetProfiles(const std::string& device, std::vector<std::string>& names) override {
        ++queries;
        names = devices[device];
        return true;
    }
    bool SetProfiles(const std::string& device, const std::vector<std::string>& names) override {
        if (failWrites)
            return false;
        devices[device] = names;
        return true;
    }
    std::map<std::string, std::vector<std::string>> devices;
    int queries = 0;
    bool failWrites = false;
};

class DeviceProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearColorFolder();
        SetSystemProfileFolders({"/nonexistent-folder"});
        store = std::make_shared<CMemoryStore>();
        SetDeviceAssociationStore(store);
        GetDeviceColorProfileCache().Reset();
    }
    void TearDown() override {
        SetDeviceAssociationStore(nullptr);
        GetDeviceColorProfileCache().Reset();
        SetCurrentColorDeviceName("");
    }
    std::shared_ptr<CMemoryStore> store;
};

TEST_F(DeviceProfilesTest, CacheAsksOnFirstQueryAndForUnknownDevicesAndOnBypass) {
    CICMColorManager manager;
    std::vector<std::string> names;
    EXPECT_EQ(DeviceToColorProfiles(&manager, "ScEmpty", names), 0);
    EXPECT_EQ(store->queries, 1);
    names.clear();
    EXPECT_EQ(DeviceToColorProfiles(&manager, "ScEmpty", names), 0);
    EXPECT_EQ(store->queries, 1);  // empty cache after the first query: not asked again

    store->devices["ScOne"] = {"one.icc", "two.icc"};
    manager.IncrementCacheBypass();
    names.clear();
    EXPECT_EQ(DeviceToColorProfiles(&manager, "ScOne", names), 2);
    manager.DecrementCacheBypass();
    EXPECT_EQ(store->queries, 2);
    names.clear();
    EXPECT_EQ(DeviceToColorProfiles(&manager, "ScOne", names), 2);
    EXPECT_EQ(store->queries, 2);  // from the cache

    // A device missing from a non-empty cache is still looked up.
    store->devices["ScTwo"] = {"three.icc"};
    names.clear();
    EXPECT_EQ(DeviceToColorProfiles(&manager, "ScTwo", names), 1);
    EXPECT_EQ(store->queries, 3);

    // With bypass the fresh answer replaces the entry; no names remove it.
    store->devices["ScOne"].clear();
    manager.IncrementCacheBypass();
    names.clear();
    EXPECT_EQ(DeviceToColorProfiles(&manager, "ScOne", names), 0);
    manager.DecrementCacheBypass();
    EXPECT_EQ(GetDeviceColorProfileCache().Find("ScOne"), GetDeviceColorProfileCache().End());
}

TEST_F(DeviceProfilesTest, FactoryNameBecomesTheDeviceProfile) {
    CICMColorManager manager;
    manager.SetDeviceProfileSpec(CFileSpec("Studio.icm"));
    store->devices["ScDev"] = {"Calvex Default.icc", "Other.icc"};
    std::vector<std::string> names;
    DeviceToColorProfiles(&manager, "ScDev", names);
    EXPECT_EQ(names, (std::vector<std::string>{"Studio.icc", "Other.icc"}));
    EXPECT_EQ(FirstDeviceProfile("ScDev", &manager), "Studio.icc");
    EXPECT_TRUE(IsProfileAssociated("ScDev", &manager, "other.ICC"));
    EXPECT_FALSE(IsProfileAssociated("ScDev", &manager, "Missing.icc"));
}

TEST_F(DeviceProfilesTest, AssociateAndDisassociate) {
    SaveSRGB("Studio.icm", cmsSigInputClass, "Studio");
    SaveSRGB("Second.icc", cmsSigInputClass, "Second");
    CICMColorManager manager;
    EXPECT_FALSE(AssociateProfileWithDevice("ScDev", ""));
    EXPECT_FALSE(AssociateProfileWithDevice("ScDev", "Missing"));
    EXPECT_FALSE(AssociateProfileWithDevice("ScDev", "/elsewhere/Nothing.icm"));
    EXPECT_TRUE(AssociateProfileWithDevice("ScDev", "Studio"));
    EXPECT_TRUE(AssociateProfileWithDevice("ScDev", "Second"));  // ".icm" fails, ".icc" found
    EXPECT_EQ(store->devices["ScDev"], (std::vector<std::string>{"studio.icm", "second.icc"}));

    // Through the manager: the current device, already associated or newly associated.
    EXPECT_EQ(manager.AssociateDeviceProfile("Studio"), 1);  // no current device
    SetCurrentColorDeviceName("ScOther");
    EXPECT_EQ(manager.AssociateDeviceProfile("Studio"), 0);
    EXPECT_EQ(manager.GetLastDeviceProfileName(), ColorFolder() + "/Studio.icm");
    EXPECT_EQ(store->devices["ScOther"], std::vector<std::string>{"studio.icm"});

    manager.IncrementCacheBypass();
    EXPECT_TRUE(DisassociateDeviceProfiles(&manager, "ScDev", ""));
    EXPECT_TRUE(store->devices["ScDev"].empty());
    EXPECT_FALSE(DisassociateDeviceProfiles(&manager, "ScDev", ""));
    store->devices["ScDev"] = {"a.icc", "b.icc"};
    store->failWrites = true;
    EXPECT_FALSE(DisassociateDeviceProfiles(&manager, "ScDev", ""));
    manager.DecrementCacheBypass();
}

TEST_F(DeviceProfilesTest, DeviceNamesAndProfileNames) {
    CICMColorManager manager;
    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case& c : {Case{"cb1234", true}, Case{"SC9000", true}, Case{"Cc-x", true}, Case{"Sx12", false},
                          Case{"", false}, Case{nullptr, false}})
        EXPECT_EQ(manager.IsValidDeviceName(c.name), c.valid) << (c.name ? c.name : "null");
    EXPECT_TRUE(manager.IsDeviceProfileName("device: Studio.icm"));
    EXPECT_FALSE(manager.IsDeviceProfileName("Studio.icm"));
    EXPECT_FALSE(manager.IsDeviceProfileName(nullptr));

    SaveSRGB("Studio.icm", cmsSigInputClass, "Studio");
    EXPECT_EQ(SetDeviceProfileName(&manager, "Studio"), 0);
    EXPECT_EQ(manager.GetDeviceProfile().GetName(), "Studio");
    EXPECT_EQ(SetDeviceProfileName(&manager, "Missing"), 1);
    EXPECT_EQ(SetDeviceProfileName(&manager, ""), 1);
    std::string buffer;
    EXPECT_EQ(manager.FetchDeviceProfileName(nullptr, 0), 1);
    EXPECT_EQ(manager.FetchDeviceProfileName(&buffer, 0), 0);
}

}  // namespace
