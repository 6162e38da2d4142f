#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/StringConversions.h"
#include "settings/CommandoStack.h"
#include "settings/DebugManager.h"

namespace {

// A manager installed as the global one, with helpers that run a console line and
// collect the lines it showed.
class DebugConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugManager(&m_manager);
        for (auto& value : debugValue)
            m_savedValues.push_back(value.load());
    }
    void TearDown() override {
        SetDebugManager(nullptr);
        for (int i = 0; i < kDebugValueCount; ++i)
            debugValue[i] = m_savedValues[static_cast<std::size_t>(i)];
    }

    std::vector<std::string> Drain() {
        std::vector<std::string> lines;
        for (int index = m_manager.PopPendingLine(); index != -1; index = m_manager.PopPendingLine())
            lines.push_back(WideToUtf8String(m_manager.GetLogLine(index)));
        return lines;
    }
    std::vector<std::string> Run(const std::string& line, int* result = nullptr) {
        const int r = ExecuteDebugCommand(line);
        if (result != nullptr)
            *result = r;
        return Drain();
    }
    static std::string Padded(const std::string& name, std::size_t column) {
        std::string line = name;
        line.append(column > name.size() + 4 ? column - name.size() : 5, ' ');
        return line;
    }

    CDebugManager m_manager;
    std::vector<std::int16_t> m_savedValues;
};

using Lines = std::vector<std::string>;

TEST_F(DebugConsoleTest, SetAndListPadTheValueToColumn30AndTheRefCountToColumn50) {
    int result = 0;
    EXPECT_EQ(Run("set Foo 1,5", &result), Lines{"     " + Padded("foo", 30) + "1,5"});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Run("list"), Lines{"     foo                           1,5"});

    int value = 0;
    ASSERT_TRUE(m_manager.GetKeyInt("FOO", value));
    EXPECT_EQ(value, 2);
    const std::string used = "     " + Padded(Padded("foo", 30) + "1,5", 50) + "   Ref count: 1";
    EXPECT_EQ(Run("list -a"), Lines{used});
    EXPECT_EQ(used.size(), 5u + 50u + 15u);
    EXPECT_EQ(Run("list -r"), Lines{used});

    // Setting a key again resets its use count.
    Run("set foo -0.25");
    EXPECT_EQ(Run("list foo"), Lines{"     " + Padded("foo", 30) + "-0,25"});
    EXPECT_EQ(Run("list -r"), Lines{"     No active keys referred!"});
}

TEST_F(DebugConsoleTest, LongNamesGetExactlyFiveBlanksBeforeTheValue) {
    const std::string name(26, 'k');
    EXPECT_EQ(Run("set " + name + " 100"), Lines{"     " + name + "     100"});
    const std::string name25(25, 'k');
    EXPECT_EQ(Run("set " + name25 + " 2"), Lines{"     " + name25 + "     2"});
}

TEST_F(DebugConsoleTest, SetWithoutValueSetsZeroAndTheKeyCountsAsSet) {
    Run("set Verbose");
    EXPECT_TRUE(IsDebugKeySet("VERBOSE"));
    EXPECT_EQ(GetDebugKeyDouble("verbose"), 0.0);
    EXPECT_FALSE(IsDebugKeySet("other"));
    EXPECT_EQ(GetDebugKeyInt("other"), 0);
}

TEST_F(DebugConsoleTest, IntegerValuesRoundHalfAwayFromZero) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"1,5", 2}, {"1,49", 1}, {"-1,5", -2}, {"-1,49", -1}, {"0", 0}, {"2.5", 3}};
    for (const auto& c : cases) {
        Run(std::string("set k ") + c.value);
        EXPECT_EQ(GetDebugKeyInt("k"), c.expected) << c.value;
    }
    EXPECT_DOUBLE_EQ(GetDebugKeyDouble("K"), 2.5);
}

TEST_F(DebugConsoleTest, ErrorLinesEchoCommandQualifiersNameAndValue) {
    const struct {
        const char* line;
        const char* expected;
        int result;
    } cases[] = {
        {"", "     Unknown command! : cmd??", 0},
        {"   >> ", "     Unknown command! : cmd??", 0},
        {"Frob -x A b", "     Invalid command! : frob -x a b", 0},
        {"unset -a foo", "     Invalid qualifier! : unset -a foo", 0},
        {"unset -l", "     Invalid qualifier! : unset -l", 0},
        {"unset -x foo", "     Invalid qualifier! : unset -x foo", 0},
        {"loadkeys -al", "     To many qualifiers! : loadkeys -al", 0},
        {"load -a -l", "     To many qualifiers! : load -al", 0},
        {"loadkeys -x", "     Invalid qualifier! : loadkeys -x", 0},
        {"savekeys -a", "     Invalid qualifier! : savekeys -a", 0},
        {"savelog -l", "     Invalid qualifier! : savelog -l", 0},
        {"savelog -aa", "     Invalid qualifier! : savelog -aa", 0},
        {"set", "     Key name missing! : set", 0},
        {"set -q", "     Key name missing! : set -q", 0},
        {"do focus 3", "     Scanner not available! : do focus 3", 0},
        {"save -a", "     Invalid command! : save -a", -1},
        {"save", "     Invalid command! : save", 0},
        {"save -alkx", "     Invalid command! : save -alkx", 0},
        {"list -l", "     Name missing! : list -l", 0},
        {"list -cr", "     Invalid qualifier! : list -cr", 0},
        {"list -al x", "     Invalid qualifier! : list -al x", 0},
        {"list -a x", "     Invalid qualifier! : list -a x", 0},
        {"list -z", "     Invalid qualifier! : list -z", 0},
    };
    for (const auto& c : cases) {
        int result = 99;
        EXPECT_EQ(Run(c.line, &result), Lines{c.expected}) << c.line;
        EXPECT_EQ(result, c.result) << c.line;
    }
}

TEST_F(DebugConsoleTest, LineIsSplitAtRunsOfBlanksAndWordsAfterTheValueAreIgnored) {
    Run(">> SET   -x   Alpha   7   extra words");
    EXPECT_EQ(GetDebugKeyInt("alpha"), 7);
    // A minus word after the name is the value.
    Run("set beta -3");
    EXPECT_EQ(GetDebugKeyInt("beta"), -3);
}

TEST_F(DebugConsoleTest, ListSelectsByRangeContainingAndEquality) {
    for (const char* name : {"apple", "banana", "cherry", "date", "grape"})
        Run(std::string("set ") + name + " 1");
    auto names = [&](const std::string& line) {
        Lines names;
        for (const std::string& shown : Run(line))
            names.push_back(shown.substr(5, shown.find(' ', 5) - 5));
        return names;
    };
    EXPECT_EQ(names("list banana date"), (Lines{"banana", "cherry", "date"}));
    EXPECT_EQ(names("list -l an ap"), (Lines{"apple", "banana", "grape"}));
    EXPECT_EQ(names("list cherry"), (Lines{"cherry"}));
    EXPECT_EQ(names("list grape apple"), (Lines{"apple", "grape"}));
    EXPECT_EQ(Run("list kiwi"), Lines{"     No keys found!"});
    Run("unset -a");
    EXPECT_EQ(Run("list"), Lines{"     No active keys!"});
}

TEST_F(DebugConsoleTest, UnsetRemovesRangesContainingOrSingleKeys) {
    for (const char* name : {"a1", "a2", "b1", "b2", "c1"})
        Run(std::string("set ") + name + " 1");
    int result = 0;
    EXPECT_EQ(Run("unset a2 b2", &result),
              (Lines{"     removed: a2", "     removed: b1", "     removed: b2"}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Run("unset -l 1"), (Lines{"     removed: a1", "     removed: c1"}));
    Run("set x 1");
    EXPECT_EQ(Run("unset zz x", &result), Lines{});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Run("unset -a"), Lines{"     All keys removed!"});
    EXPECT_EQ(Run("unset -a", &result), Lines{"     No active keys!"});
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(m_manager.GetKeys().empty());
}

TEST_F(DebugConsoleTest, UnsetPrefersARangeOverContainingAndMatchesTheNameAlone) {
    const struct {
        const char* line;
        Lines removed;
    } cases[] = {
        // A second name greater than the name is a range, also with -l.
        {"unset -l a1 b1", {"     removed: a1", "     removed: a2", "     removed: b1"}},
        // Otherwise -l removes the keys containing the name, not those containing the second name.
        {"unset -l b a", {"     removed: b1", "     removed: b2"}},
        // Without -l only the key equal to the name goes.
        {"unset c1 b1", {"     removed: c1"}},
    };
    for (const auto& c : cases) {
        Run("unset -a");
        for (const char* name : {"a1", "a2", "b1", "b2", "c1"})
            Run(std::string("set ") + name + " 1");
        EXPECT_EQ(Run(c.line), c.removed) << c.line;
    }
}

TEST_F(DebugConsoleTest, IntegerValuesBeyondTheIntRangeGiveTheNearestInt) {
    Run("set big 99999999999");
    Run("set small -99999999999");
    EXPECT_EQ(GetDebugKeyInt("big"), std::numeric_limits<int>::max());
    EXPECT_EQ(GetDebugKeyInt("small"), std::numeric_limits<int>::min());
    EXPECT_EQ(GetDebugKeyDouble("big"), 99999999999.0);
}

TEST_F(DebugConsoleTest, DebugValueAssignmentsAcceptOnlyIndicesAndValuesInRange) {
    int result = 99;
    EXPECT_EQ(Run("gdebugvalue 3=2,60=1", &result), Lines{});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(debugValue[3].load(), 2);

    EXPECT_EQ(Run("gdebugvalue x=5", &result), Lines{"     Invalid command! : gdebugvalue x=5"});
    EXPECT_EQ(result, -1);
    EXPECT_EQ(debugValue[0].load(), 0);
    // Zero written with a digit is accepted; a value of 256 is not.
    Run("gdebugvalue 0=0.4=256");
    EXPECT_EQ(debugValue[4].load(), 0);

    EXPECT_EQ(Run("gdebugvalue -l 7=9"),
              (Lines{"     debugValue[3]=2", "     debugValue[7]=9", "     debugValue[36]=1"}));
    EXPECT_EQ(Run("gdebugvalue -r 5=1"), Lines{"     All debugValues set to zero"});
    EXPECT_EQ(debugValue[3].load(), 0);
    EXPECT_EQ(debugValue[5].load(), 1);
    EXPECT_EQ(Run("gdebugvalue -r", &result), Lines{"     All debugValues are zero"});
    EXPECT_EQ(result, 0);
}

TEST_F(DebugConsoleTest, DoCallsAnInstalledHandlerWithNameAndValue) {
    struct Call {
        std::string name;
        double value = 0;
    } call;
    m_manager.SetDeviceCommandHandler(
        [](const std::string& name, double value, void* context) {
            *static_cast<Call*>(context) = {name, value};
        },
        &call);
    int result = 99;
    EXPECT_EQ(Run("do Focus 2,5", &result), Lines{});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(call.name, "focus");
    EXPECT_EQ(call.value, 2.5);
}

TEST_F(DebugConsoleTest, PoppedLinesKeepTheirIndexAndClearLogStartsAgain) {
    m_manager.AddLogLineUtf8("first");
    DebugLogPrintf("second %d", 2);
    EXPECT_EQ(m_manager.PopPendingLine(), 0);
    EXPECT_EQ(m_manager.PopPendingLine(), 1);
    EXPECT_EQ(m_manager.PopPendingLine(), -1);
    EXPECT_EQ(GetDebugLogLine(1), "second 2");
    EXPECT_EQ(GetDebugLogLine(2), "");
    m_manager.ClearLog();
    EXPECT_EQ(Drain(), Lines{"Log cleared!"});
    EXPECT_EQ(m_manager.GetLogLineCount(), 1);

    DebugLogPrintf("%s", std::string(1500, 'x').c_str());
    EXPECT_EQ(Drain().at(0).size(), 999u);
}

TEST(DebugKeysWithoutManager, EveryKeyReadsAsNotSet) {
    SetDebugManager(nullptr);
    EXPECT_FALSE(IsDebugKeySet("anything"));
    EXPECT_EQ(GetDebugKeyInt("anything"), 0);
    EXPECT_EQ(GetDebugKeyDouble("anything"), 0.0);
    EXPECT_EQ(ExecuteDebugCommand("set a 1"), 0);
    EXPECT_EQ(GetDebugLogLine(0), "");
}

TEST(CommandoStack, DropsTheOldestWhenFullAndWrapsWhenStepping) {
    CCommandoStack history(10);
    EXPECT_EQ(history.Step(true), u"");
    for (int i = 1; i <= 11; ++i)
        history.Push(Utf8StringToWide("line " + std::to_string(i)));
    EXPECT_EQ(history.GetCount(), 10);
    EXPECT_EQ(history.GetPosition(), 10);
    EXPECT_EQ(history.GetCurrent(), u"");
    EXPECT_EQ(history.Step(false), u"line 11");
    EXPECT_EQ(history.Step(false), u"line 10");
    EXPECT_EQ(history.Step(true), u"line 11");
    EXPECT_EQ(history.Step(true), u"line 2");   // from the newest forward wraps to the oldest
    EXPECT_EQ(history.Step(false), u"line 11"); // from the oldest backward goes to the newest
}

TEST(DebugManagerThreads, QueriesAndLogLinesFromManyThreadsWhileTheConsoleChangesKeys) {
    CDebugManager manager;
    SetDebugManager(&manager);
    manager.SetKey(u"Shared", 1.0, false);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (IsDebugKeySet("shared"))
                    ++found;
                GetDebugKeyInt("toggled");
                DebugLogPrintf("thread %d line %d", t, i);
            }
        });
    for (int i = 0; i < kRounds; ++i) {
        manager.ExecuteCommand(u"set toggled 3");
        manager.ExecuteCommand(u"unset toggled");
        manager.PopPendingLine();
    }
    for (std::thread& thread : threads)
        thread.join();
    SetDebugManager(nullptr);

    EXPECT_EQ(found.load(), kThreads * kRounds);
    EXPECT_EQ(manager.GetKeys().at(u"shared").useCount, static_cast<std::uint32_t>(kThreads * kRounds));
    while (manager.PopPendingLine() != -1) {
    }
    // Every printed line and both echo lines of every set and unset arrived once.
    EXPECT_EQ(manager.GetLogLineCount(), kThreads * kRounds + 2 * kRounds);
}

TEST(DebugLog, LinesBeyond32767KeepTheirIndexAndAllArrive) {
    CDebugManager manager;
    constexpr int kLines = 70000;
    for (int i = 0; i < kLines; ++i)
        manager.AddLogLine(Utf8StringToWide(std::to_string(i)));
    int popped = 0;
    for (int index = manager.PopPendingLine(); index != -1; index = manager.PopPendingLine()) {
        ASSERT_EQ(index, popped);
        ++popped;
    }
    EXPECT_EQ(popped, kLines);
    EXPECT_EQ(manager.GetLogLine(kLines - 1), u"69999");
}

TEST(DebugLog, ThreadsPullingLinesAtOnceStoreEachLineOnce) {
    CDebugManager manager;
    constexpr int kLines = 100000;
    for (int i = 0; i < kLines; ++i)
        manager.AddLogLine(Utf8StringToWide(std::to_string(i)));
    std::vector<std::thread> pullers;
    for (int t = 0; t < 4; ++t)
        pullers.emplace_back([&] {
            while (manager.PopPendingLine() != -1) {
            }
        });
    for (std::thread& puller : pullers)
        puller.join();
    ASSERT_EQ(manager.GetLogLineCount(), kLines);
    std::set<std::u16string> distinct;
    for (int i = 0; i < kLines; ++i)
        distinct.insert(manager.GetLogLine(i));
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kLines));
}

TEST(DebugManagerThreads, ConsoleLinesFromSeveralThreadsRunOneAfterTheOther) {
    CDebugManager manager;
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Built by appending: GCC 12 warns falsely on "k" + std::to_string(...).
                std::string name = "k";
                name += std::to_string(t);
                name += '_';
                name += std::to_string(i);
                manager.ExecuteCommand(Utf8StringToWide("set " + name + " " + std::to_string(i)));
                manager.ExecuteCommand(Utf8StringToWide("list " + name));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(manager.GetKeys().size(), static_cast<std::size_t>(kThreads * kRounds));
    EXPECT_EQ(manager.GetHistory().GetCount(), 50);
    int lines = 0;
    while (manager.PopPendingLine() != -1)
        ++lines;
    EXPECT_EQ(lines, 2 * kThreads * kRounds);
}

} // namespace
