#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/KeyCoder.h"
#include "core/StringListArray.h"

namespace {

// Keeps string arrays in write order and finds keys ignoring letter case, as the real
// coder does; a reader with a null buffer gets the count, then copies at most *count.
class CStringArrayCoder : public CKeyCoder {
public:
    std::vector<std::pair<std::string, std::vector<std::string>>> arrays;

    bool WriteStringArray(const std::string& key, const std::string* values, int count) override {
        arrays.emplace_back(key, std::vector<std::string>(values, values + count));
        return true;
    }
    bool ReadStringArray(const std::string& key, std::string* values, unsigned* count) override {
        const auto found = std::find_if(arrays.begin(), arrays.end(), [&](const auto& entry) {
            return std::equal(entry.first.begin(), entry.first.end(), key.begin(), key.end(),
                              [](char a, char b) { return std::tolower(a) == std::tolower(b); });
        });
        if (found == arrays.end()) {
            *count = 0;
            return false;
        }
        if (values == nullptr) {
            *count = static_cast<unsigned>(found->second.size());
            return true;
        }
        *count = std::min<unsigned>(*count, static_cast<unsigned>(found->second.size()));
        std::copy_n(found->second.begin(), *count, values);
        return true;
    }

    void WriteLong(const std::string&, long) override {}
    void WriteDouble(const std::string&, double) override {}
    void WriteBool(const std::string&, bool) override {}
    void WriteString(const std::string&, const std::string&) override {}
    void WriteObject(const std::string&, CStreamable*) override {}
    void WriteData(const std::string&, const void*, int) override {}
    long ReadLong(const std::string&) override { return 0; }
    double ReadDouble(const std::string&) override { return 0; }
    bool ReadBool(const std::string&) override { return false; }
    std::string ReadString(const std::string&) override { return {}; }
    void ReadObject(const std::string&, CStreamable*) override {}
    void ReadData(const std::string&, void*, int* size) override { *size = 0; }
    bool HasKey(const std::string&) override { return false; }
    bool WriteLongArray(const std::string&, const long*, int) override { return false; }
    bool WriteDoubleArray(const std::string&, const double*, int) override { return false; }
    bool WriteBoolArray(const std::string&, const bool*, int) override { return false; }
    bool WriteCStringArray(const std::string&, const char* const*, int) override { return false; }
    bool ReadDoubleArray(const std::string&, double*, unsigned* count) override { return *count = 0, false; }
    void WriteObjectList(const std::string&, CStreamable**, int) override {}
    bool ReadBoolArray(const std::string&, bool*, unsigned* count) override { return *count = 0, false; }
    bool ReadLongArray(const std::string&, long*, unsigned* count) override { return *count = 0, false; }
    void ReadObjectList(const std::string&, CStreamable**, unsigned* count) override { *count = 0; }
    CKeyCoderPC* CreateSubCoder(const std::string&) override { return nullptr; }
};

using List = CStringListArray::List;

TEST(StringListArray, ListsAreCopiedReplacedAndOrderedByBytes) {
    CStringListArray lists;
    List source = {"x"};
    lists.SetList("beta", source);
    lists.SetList("Alpha", {"1", "2"});
    source.push_back("changed later");
    EXPECT_EQ(*lists.FindList("beta"), List{"x"});
    EXPECT_EQ(lists.FindList("BETA"), nullptr) << "names compare exactly";
    lists.SetList("beta", {"y", "z"});
    EXPECT_EQ(*lists.FindList("beta"), (List{"y", "z"}));

    List names = {"stale"};
    lists.GetNames(names);
    EXPECT_EQ(names, (List{"Alpha", "beta"}));
    EXPECT_EQ(lists.GetCount(), 2);
    lists.Clear();
    EXPECT_EQ(lists.GetCount(), 0);
}

TEST(StringListArray, KeyedFormLeavesOutEmptyListsAndRoundTrips) {
    CStringListArray lists;
    lists.SetList("b", {});
    lists.SetList("a", {"x", "y"});
    lists.SetList("c", {"only"});
    CStringArrayCoder coder;
    EXPECT_EQ(lists.Encode(&coder), 0);
    ASSERT_EQ(coder.arrays.size(), 3u);
    EXPECT_EQ(coder.arrays[0], (std::pair<std::string, List>{"a", {"x", "y"}}));
    EXPECT_EQ(coder.arrays[1], (std::pair<std::string, List>{"c", {"only"}}));
    EXPECT_EQ(coder.arrays[2], (std::pair<std::string, List>{"Keylist", {"a", "c"}}));

    CStringListArray decoded;
    decoded.SetList("old", {"gone"});
    EXPECT_EQ(decoded.Decode(&coder), 0);
    List names;
    decoded.GetNames(names);
    EXPECT_EQ(names, (List{"a", "c"}));
    EXPECT_EQ(*decoded.FindList("a"), (List{"x", "y"}));
    EXPECT_EQ(*decoded.FindList("c"), List{"only"});
}

TEST(StringListArray, DecodingEdgeCases) {
    CStringListArray lists;
    lists.SetList("old", {"gone"});
    CStringArrayCoder empty;
    lists.Decode(&empty);
    EXPECT_EQ(lists.GetCount(), 0) << "no Keylist: the object is left empty";

    CStringListArray nothing;
    nothing.SetList("e", {});
    CStringArrayCoder written;
    nothing.Encode(&written);
    EXPECT_TRUE(written.arrays.empty()) << "an object of empty lists writes not even Keylist";

    // A name listed without strings gets no entry.
    CStringArrayCoder partial;
    partial.arrays = {{"Keylist", {"missing", "here"}}, {"here", {"1"}}};
    lists.Decode(&partial);
    EXPECT_EQ(lists.GetCount(), 1);
    EXPECT_EQ(lists.FindList("missing"), nullptr);
    EXPECT_EQ(*lists.FindList("here"), List{"1"});
}

} // namespace
