#include "settings/DebugManager.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyCoder.h"
#include "core/Mutex.h"
#include "core/Stream.h"
#include "platform/StringConversions.h"
#include "core/StringListArray.h"
#include "settings/CommandoStack.h"
#include "settings/DebugValueText.h"
#include "settings/KeyFileAccess.h"

std::atomic<std::int16_t> debugValue[kDebugValueCount] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

namespace {

constexpr int kHistoryCapacity = 50;
constexpr std::u16string_view kIndent = u"     ";

std::atomic<CDebugManager*> gDebugManager{nullptr};

// Lower case of the ASCII letters only, as the C locale does it.
std::u16string ToLower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string Indented(std::u16string_view text) {
    std::u16string line(kIndent);
    line += text;
    return line;
}

bool Contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

bool HasLetter(const std::u16string& qualifiers, char16_t letter) {
    return qualifiers.find(letter) != std::u16string::npos;
}

bool OnlyLetters(const std::u16string& qualifiers, std::u16string_view allowed) {
    for (char16_t c : qualifiers)
        if (allowed.find(c) == std::u16string_view::npos)
            return false;
    return true;
}

// Pads `line` with blanks to `column`, with at least five blanks.
void PadTo(std::u16string& line, std::size_t column) {
    std::size_t blanks = line.size() < column ? column - line.size() : 0;
    if (blanks <= 4)
        blanks = 5;
    line.append(blanks, u' ');
}

std::u16string DecimalText(unsigned long long value) {
    return Utf8StringToWide(std::to_string(value));
}

// Which of the ordered names a range, containing or equality walk selects. With a second
// name greater than the first: the names from the first to the second inclusive. With
// `containing`: the names holding either text. Otherwise the names equal to either,
// stopping at the first when there is no second name.
enum class EMatch { eAll, eContaining, eRange, eEqual };

EMatch ChooseMatch(bool all, bool containing, const std::u16string& name, const std::u16string& second) {
    if (all)
        return EMatch::eAll;
    if (containing)
        return EMatch::eContaining;
    if (!second.empty() && second > name)
        return EMatch::eRange;
    return EMatch::eEqual;
}

// Visits `subject` against the match; answers whether it matches and sets `stop` when the
// walk must end after (or, for a name beyond the range, at) this entry.
bool Matches(EMatch match, const std::u16string& subject, const std::u16string& name,
             const std::u16string& second, bool stopAfterFirst, bool& stop) {
    switch (match) {
    case EMatch::eAll:
        return true;
    case EMatch::eContaining:
        return (!name.empty() && Contains(subject, name)) || (!second.empty() && Contains(subject, second));
    case EMatch::eRange:
        if (subject > second) {
            stop = true;
            return false;
        }
        return subject >= name;
    case EMatch::eEqual:
        if (subject == name || (!second.empty() && subject == second)) {
            stop = stopAfterFirst;
            return true;
        }
        return false;
    }
    return false;
}

CFileSpec PrefsFile(const char* name, bool readOnly) {
    CFileSpec spec = GetPrefsFolderSpec();
    spec.AppendToName(name);
    spec.SetReadOnly(readOnly);
    return spec;
}

constexpr std::uint32_t FourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

std::unique_ptr<CStream> OpenDebugFile(const CFileSpec& spec) {
    return OpenSettingsFile(spec);
}

// The number keys of a DebugKeys.xml document; false when the file is not a key document.
bool ReadDebugKeys(CStream* stream, std::vector<std::pair<std::string, double>>& keys) {
    std::unique_ptr<CKeyCoder> coder = ReadKeyDocument(stream);
    if (!coder)
        return false;
    for (const std::string& name : coder->GetKeys())
        keys.emplace_back(name, coder->ReadDouble(name));
    return true;
}

bool WriteDebugKeys(CStream* stream, const std::vector<std::pair<std::string, double>>& keys) {
    std::unique_ptr<CKeyCoder> coder = CreateKeyDocument();
    if (!coder)
        return false;
    for (const auto& [name, value] : keys)
        coder->WriteDouble(name, value);
    stream->SetLength(0);
    stream->Seek(0);
    return coder->WriteDocument(stream, false) >= 0;
}

// Each line as UTF-8 followed by CR LF, at the end of the file or over it.
bool WriteDebugLog(CStream* stream, const std::vector<std::u16string>& lines, bool append) {
    if (append) {
        stream->Seek(stream->GetLength());
    } else {
        stream->SetLength(0);
        stream->Seek(0);
    }
    std::string bytes;
    for (const std::u16string& line : lines) {
        bytes += WideToUtf8String(line);
        bytes += "\r\n";
    }
    // File streams answer 1 for a complete write, memory streams the byte count.
    return bytes.empty() || stream->Write(bytes.data(), static_cast<int>(bytes.size())) > 0;
}

bool ReadDebugHelp(CStream* stream, CStringListArray& help) {
    std::unique_ptr<CKeyCoder> coder = ReadKeyDocument(stream);
    if (!coder)
        return false;
    help.Decode(coder.get());
    return true;
}

} // namespace

CDebugManager::CDebugManager()
    : m_pendingLock(std::make_unique<CMutexPC>()), m_logLock(std::make_unique<CMutexPC>()),
      m_keyLock(std::make_unique<CMutexPC>()), m_history(std::make_unique<CCommandoStack>(kHistoryCapacity)),
      m_consoleLock(std::make_unique<CMutexPC>()) {}

CDebugManager::~CDebugManager() = default;

// ---------------------------------------------------------------------------------------
// Log

void CDebugManager::AddLogLine(const std::u16string& line) {
    CMutexProtector lock(m_pendingLock.get());
    m_pending.push_back(line);
}

void CDebugManager::AddLogLineUtf8(const std::string& line) {
    AddLogLine(Utf8StringToWide(line));
}

int CDebugManager::PopPendingLine() {
    // The stored-log lock is held across the move (the pending-log lock only inside it,
    // the allowed order), so two threads pulling lines at once can neither store one line
    // twice nor drop the next one.
    CMutexProtector logLock(m_logLock.get());
    std::u16string line;
    {
        CMutexProtector lock(m_pendingLock.get());
        if (m_pending.empty())
            return -1;
        line = std::move(m_pending.front());
        m_pending.pop_front();
    }
    const std::size_t index = m_log.size();
    m_log.push_back(std::move(line));
    return static_cast<int>(index);
}

std::u16string CDebugManager::GetLogLine(int index) {
    CMutexProtector lock(m_logLock.get());
    if (index < 0 || static_cast<std::size_t>(index) >= m_log.size())
        return {};
    return m_log[static_cast<std::size_t>(index)];
}

int CDebugManager::GetLogLineCount() {
    CMutexProtector lock(m_logLock.get());
    return static_cast<int>(m_log.size());
}

void CDebugManager::ClearLog() {
    {
        CMutexProtector lock(m_logLock.get());
        m_log.clear();
    }
    AddLogLine(u"Log cleared!");
}

std::int16_t CDebugManager::SaveLog(const CFileSpec& target, bool append) {
    CFileSpec spec = target;
    spec.SetReadOnly(false);
    spec.SetCreator(FourCharCode("cQvr"));
    spec.SetType(FourCharCode("TEXT"));
    std::unique_ptr<CStream> stream = OpenDebugFile(spec);
    if (!stream) {
        ReportFileNotFound(spec);
        return -1;
    }
    while (PopPendingLine() != -1) {
    }
    CMutexProtector lock(m_logLock.get());
    if (!WriteDebugLog(stream.get(), m_log, append)) {
        AddLogLine(u"File " + Utf8StringToWide(spec.GetName()) + u" could not be written!");
        return -1;
    }
    // The pending lock may be taken inside the stored-log lock, never the other way round.
    AddLogLine(u"Log saved in: " + Utf8StringToWide(spec.GetName()));
    return m_log.empty() ? 0 : 1;
}

void CDebugManager::ReportFileNotFound(const CFileSpec& spec) {
    AddLogLine(u"File " + Utf8StringToWide(spec.GetName()) + u" not found!");
}

// ---------------------------------------------------------------------------------------
// Keys

bool CDebugManager::FindKey(const std::u16string& name, double& value) {
    const std::u16string key = ToLower(name);
    CMutexProtector lock(m_keyLock.get());
    auto it = m_keys.find(key);
    if (it == m_keys.end())
        return false;
    value = it->second.value;
    ++it->second.useCount;
    return true;
}

bool CDebugManager::GetKeyInt(const std::string& name, int& value) {
    double number = 0.0;
    if (!FindKey(Utf8StringToWide(name), number))
        return false;
    const double rounded = number > 0 ? number + 0.5 : number - 0.5;
    // A value beyond the int range (typed, or from a key file) gives the nearest int
    // instead of an undefined conversion; a NaN reads as 0.
    if (std::isnan(rounded))
        value = 0;
    else if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        value = std::numeric_limits<int>::max();
    else if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        value = std::numeric_limits<int>::min();
    else
        value = static_cast<int>(rounded);
    return true;
}

bool CDebugManager::GetKeyDouble(const std::string& name, double& value) {
    return FindKey(Utf8StringToWide(name), value);
}

void CDebugManager::SetKey(const std::u16string& name, double value, bool echo) {
    const std::u16string key = ToLower(name);
    DebugKeyEntry entry;
    {
        CMutexProtector lock(m_keyLock.get());
        DebugKeyEntry& stored = m_keys[key];
        stored.value = value;
        stored.useCount = 0;
        entry = stored;
    }
    if (echo)
        AddLogLine(Indented(FormatKeyLine(key, entry)));
}

void CDebugManager::RemoveKey(const std::u16string& name, bool echo) {
    const std::u16string key = ToLower(name);
    bool removed;
    {
        CMutexProtector lock(m_keyLock.get());
        removed = m_keys.erase(key) != 0;
    }
    if (removed && echo)
        AddLogLine(Indented(u"removed: " + key));
}

std::map<std::u16string, DebugKeyEntry> CDebugManager::GetKeys() {
    CMutexProtector lock(m_keyLock.get());
    return m_keys;
}

std::u16string CDebugManager::FormatKeyLine(const std::u16string& name, const DebugKeyEntry& entry) {
    std::u16string line = name;
    PadTo(line, 30);
    line += FormatDebugNumber(entry.value);
    if (entry.useCount != 0) {
        PadTo(line, 50);
        line += u"   Ref count: ";
        line += DecimalText(entry.useCount);
    }
    return line;
}

std::int16_t CDebugManager::LoadKeys(const CFileSpec& spec, bool add) {
    std::unique_ptr<CStream> stream = OpenDebugFile(spec);
    if (!stream) {
        ReportFileNotFound(spec);
        return 0;
    }
    std::vector<std::pair<std::string, double>> keys;
    if (!ReadDebugKeys(stream.get(), keys)) {
        // A damaged file changes nothing: the keys stay as they were.
        AddLogLine(u"File " + Utf8StringToWide(spec.GetName()) + u" is damaged!");
        return 0;
    }
    AddLogLine(u"Adding keys from file");
    if (!add) {
        {
            CMutexProtector lock(m_keyLock.get());
            m_keys.clear();
        }
        AddLogLine(u"Debug setting cleared");
    }
    for (const auto& [name, value] : keys)
        SetKey(Utf8StringToWide(name), value, true);
    return keys.empty() ? 0 : 1;
}

std::int16_t CDebugManager::SaveKeys(const CFileSpec& target) {
    CFileSpec spec = target;
    spec.SetReadOnly(false);
    std::unique_ptr<CStream> stream = OpenDebugFile(spec);
    if (!stream) {
        ReportFileNotFound(spec);
        return 0;
    }
    std::vector<std::pair<std::string, double>> keys;
    {
        CMutexProtector lock(m_keyLock.get());
        for (const auto& [name, entry] : m_keys)
            keys.emplace_back(WideToUtf8String(name), entry.value);
    }
    if (!WriteDebugKeys(stream.get(), keys)) {
        AddLogLine(u"File " + Utf8StringToWide(spec.GetName()) + u" could not be written!");
        return 0;
    }
    AddLogLine(u"Keys saved in: " + Utf8StringToWide(spec.GetName()));
    return keys.empty() ? 0 : 1;
}

void CDebugManager::LoadHelp() {
    CMutexProtector consoleLock(m_consoleLock.get());
    CFileSpec spec = PrefsFile("debugHelp.xml", true);
    std::unique_ptr<CStream> stream = OpenDebugFile(spec);
    if (!stream)
        return;
    auto help = std::make_unique<CStringListArray>();
    if (!ReadDebugHelp(stream.get(), *help)) {
        AddLogLine(u"File " + Utf8StringToWide(spec.GetName()) + u" is damaged!");
        return;
    }
    m_help = std::move(help);
}

void CDebugManager::SetDeviceCommandHandler(DebugDeviceCommandHandler handler, void* context) {
    CMutexProtector consoleLock(m_consoleLock.get());
    m_deviceHandler = handler;
    m_deviceContext = context;
}

// ---------------------------------------------------------------------------------------
// Console

std::int16_t CDebugManager::ExecuteCommand(const std::u16string& typed) {
    CMutexProtector consoleLock(m_consoleLock.get());
    m_history->Push(typed);
    const std::u16string text = ToLower(typed);

    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == u'>' || text[pos] == u' '))
        ++pos;

    std::vector<std::u16string> words;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == u' ')
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && text[end] != u' ')
            ++end;
        if (end > pos)
            words.push_back(text.substr(pos, end - pos));
        pos = end;
    }

    CommandLine line;
    bool nameTaken = false;
    bool valueTaken = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i == 0) {
            line.command = words[0];
        } else if (!nameTaken) {
            if (words[i][0] == u'-') {
                line.qualifiers += words[i].substr(1);
            } else {
                line.name = words[i];
                nameTaken = true;
            }
        } else if (!valueTaken) {
            line.value = words[i];
            valueTaken = true;
        }
    }

    if (line.command.empty())
        return ReportCommandError(line, u"Unknown command!");

    std::int16_t result;
    const std::u16string& c = line.command;
    if (c == u"set")
        result = DoSet(line);
    else if (c == u"unset")
        result = DoUnset(line);
    else if (c == u"list")
        result = DoList(line);
    else if (c == u"help")
        result = DoHelp(line);
    else if (c == u"loadkeys" || c == u"load")
        result = DoLoadKeys(line);
    else if (c == u"savekeys")
        result = DoSaveKeys(line);
    else if (c == u"savelog")
        result = DoSaveLog(line);
    else if (c == u"save" && (line.qualifiers.size() == 1 || line.qualifiers.size() == 2))
        result = DoSave(line);
    else if (c == u"do")
        result = DoDevice(line);
    else if (c == u"gdebugvalue")
        result = DoDebugValue(line);
    else
        return ReportCommandError(line, u"Invalid command!");

    if (result == -1)
        ReportCommandError(line, u"Invalid command!");
    return result;
}

std::int16_t CDebugManager::ReportCommandError(const CommandLine& line, const std::u16string& message) {
    std::u16string text(kIndent);
    text += message.empty() ? u"Invalid command!" : message;
    text += u" : ";
    text += line.command.empty() ? u"cmd??" : line.command;
    if (!line.qualifiers.empty())
        text += u" -" + line.qualifiers;
    if (!line.name.empty())
        text += u" " + line.name;
    if (!line.value.empty())
        text += u" " + line.value;
    AddLogLine(text);
    return 0;
}

std::int16_t CDebugManager::DoSet(const CommandLine& line) {
    if (line.name.empty())
        return ReportCommandError(line, u"Key name missing!");
    SetKey(line.name, ParseDebugNumber(line.value), true);
    return 1;
}

std::int16_t CDebugManager::DoUnset(const CommandLine& line) {
    bool all = false;
    bool containing = false;
    if (!line.qualifiers.empty()) {
        const char16_t first = line.qualifiers[0];
        if (first == u'a' && line.name.empty())
            all = true;
        else if (first == u'l' && !line.name.empty())
            containing = true;
        else
            return ReportCommandError(line, u"Invalid qualifier!");
    }

    std::vector<std::u16string> doomed;
    bool cleared = false;
    bool wasEmpty = false;
    {
        CMutexProtector lock(m_keyLock.get());
        if (m_keys.empty() || all) {
            wasEmpty = m_keys.empty();
            m_keys.clear();
            cleared = true;
        } else {
            // Unlike list, a range wins over the l qualifier here, and both containing and
            // equality look at the name alone, never at the second name.
            const bool range = !line.value.empty() && line.value > line.name;
            const EMatch match = range ? EMatch::eRange : containing ? EMatch::eContaining : EMatch::eEqual;
            const std::u16string second = range ? line.value : std::u16string();
            for (const auto& entry : m_keys) {
                bool stop = false;
                if (Matches(match, entry.first, line.name, second, true, stop))
                    doomed.push_back(entry.first);
                if (stop)
                    break;
            }
        }
    }
    // Lines are added after the key-store lock is released: it is never held with another.
    if (cleared) {
        AddLogLine(Indented(wasEmpty ? u"No active keys!" : u"All keys removed!"));
        return 1;
    }
    for (const std::u16string& name : doomed)
        RemoveKey(name, true);
    return doomed.empty() ? 0 : 1;
}

std::int16_t CDebugManager::DoList(const CommandLine& line) {
    const std::u16string& q = line.qualifiers;
    const bool all = HasLetter(q, u'a');
    const bool containing = HasLetter(q, u'l');
    const bool commands = HasLetter(q, u'c');
    const bool referred = HasLetter(q, u'r');
    if (!OnlyLetters(q, u"alcr") || (commands && referred) || (all && containing) ||
        (all && !line.name.empty()))
        return ReportCommandError(line, u"Invalid qualifier!");
    if (containing && line.name.empty())
        return ReportCommandError(line, u"Name missing!");
    const bool listAll = all || line.name.empty();

    if (commands) {
        CommandLine help = line;
        help.command = u"help";
        if (listAll) {
            help.qualifiers = u"csa";
            help.name.clear();
            help.value.clear();
        } else {
            help.qualifiers = u"csl";
        }
        return DoHelp(help);
    }

    std::vector<std::u16string> shown;
    bool storeEmpty;
    {
        CMutexProtector lock(m_keyLock.get());
        storeEmpty = m_keys.empty();
        const EMatch match = ChooseMatch(listAll, containing, line.name, line.value);
        for (const auto& [name, entry] : m_keys) {
            bool stop = false;
            const bool matched = Matches(match, name, line.name, line.value, line.value.empty(), stop);
            if (matched && (!referred || entry.useCount != 0))
                shown.push_back(Indented(FormatKeyLine(name, entry)));
            if (stop)
                break;
        }
    }
    for (const std::u16string& text : shown)
        AddLogLine(text);
    if (!shown.empty())
        return 1;
    if (storeEmpty)
        AddLogLine(u"     No active keys!");
    else if (referred && line.name.empty())
        AddLogLine(u"     No active keys referred!");
    else
        AddLogLine(u"     No keys found!");
    return 0;
}

std::int16_t CDebugManager::DoHelp(const CommandLine& line) {
    if (!m_help) {
        LoadHelp();
        AddLogLine(u"     Loading helpfile...");
    }
    if (line.qualifiers == u"reload") {
        m_help.reset();
        LoadHelp();
        return 0;
    }
    const std::u16string& q = line.qualifiers;
    const bool all = HasLetter(q, u'a');
    const bool containing = HasLetter(q, u'l');
    const bool commands = HasLetter(q, u'c');
    const bool topics = HasLetter(q, u't');
    const bool shortForm = HasLetter(q, u's');
    if (!OnlyLetters(q, u"aclts") || (all && containing) || (all && !line.name.empty()) ||
        (containing && line.name.empty()))
        return ReportCommandError(line, u"Invalid qualifier!");
    if (!m_help) {
        AddLogLine(u"     No help available");
        return 0;
    }

    std::vector<std::string> names;
    m_help->GetNames(names);
    bool shown = false;
    auto showLines = [&](const std::vector<std::string>& list, bool withHeading,
                         const std::string& entryName) {
        if (withHeading) {
            char heading[600];
            std::snprintf(heading, sizeof heading, "  %s - topic: %s", entryName.c_str(),
                          list.empty() ? "" : list[0].c_str());
            AddLogLineUtf8(heading);
        }
        if (shortForm && withHeading) {
            shown = true;
            return;
        }
        for (std::size_t i = 1; i < list.size(); ++i) {
            AddLogLineUtf8("  " + list[i]);
            if (shortForm)
                break;
        }
        shown = true;
    };

    const bool general = q.empty() && line.name.empty() && line.value.empty();
    if (general) {
        if (const CStringListArray::List* list = m_help->FindList("help"))
            showLines(*list, false, "help");
    } else {
        const bool keyMode = !commands && !topics;
        const bool listAll = all || line.name.empty();
        // Commands and keys match on the entry name; topics on the topic, by containing
        // unless a range or "all" was asked for.
        const EMatch nameMatch = ChooseMatch(listAll, containing, line.name, line.value);
        const bool topicRange = !line.value.empty() && line.value > line.name;
        const EMatch topicMatch = listAll                       ? EMatch::eAll
                                  : (containing || !topicRange) ? EMatch::eContaining
                                                                : EMatch::eRange;
        bool stopCommands = false;
        bool stopOthers = false;
        for (const std::string& entryName : names) {
            const CStringListArray::List* list = m_help->FindList(entryName);
            if (!list || list->empty() || entryName == "help")
                continue;
            const bool isCommand = (*list)[0] == "command";
            const std::u16string lowerName = ToLower(Utf8StringToWide(entryName));
            if (isCommand) {
                if (!commands || stopCommands)
                    continue;
                if (Matches(nameMatch, lowerName, line.name, line.value, line.value.empty(), stopCommands))
                    showLines(*list, false, entryName);
            } else if (topics) {
                if (stopOthers)
                    continue;
                const std::u16string lowerTopic = ToLower(Utf8StringToWide((*list)[0]));
                if (Matches(topicMatch, lowerTopic, line.name, line.value, false, stopOthers))
                    showLines(*list, true, entryName);
            } else if (keyMode) {
                if (stopOthers)
                    continue;
                if (Matches(nameMatch, lowerName, line.name, line.value, line.value.empty(), stopOthers))
                    showLines(*list, true, entryName);
            }
        }
    }
    if (shown)
        return 1;

    std::u16string text = u"     No help available";
    if (commands && topics)
        text += u" for command or for topic ";
    else if (commands)
        text += u" for command ";
    else if (topics)
        text += u" for topic ";
    else if (!general)
        text += u" for key ";
    text += u"!";
    AddLogLine(text);
    return -1;
}

std::int16_t CDebugManager::DoLoadKeys(const CommandLine& line) {
    if (line.qualifiers.size() >= 2)
        return ReportCommandError(line, u"To many qualifiers!");
    if (!line.qualifiers.empty() && line.qualifiers != u"a")
        return ReportCommandError(line, u"Invalid qualifier!");
    return LoadKeys(PrefsFile("DebugKeys.xml", true), line.qualifiers == u"a");
}

std::int16_t CDebugManager::DoSaveKeys(const CommandLine& line) {
    if (!line.qualifiers.empty())
        return ReportCommandError(line, u"Invalid qualifier!");
    return SaveKeys(PrefsFile("DebugKeys.xml", false));
}

std::int16_t CDebugManager::DoSaveLog(const CommandLine& line) {
    if (!line.qualifiers.empty() && line.qualifiers != u"a")
        return ReportCommandError(line, u"Invalid qualifier!");
    return SaveLog(PrefsFile("DebugLog.txt", false), line.qualifiers == u"a");
}

std::int16_t CDebugManager::DoSave(const CommandLine& line) {
    if (HasLetter(line.qualifiers, u'l'))
        return SaveLog(PrefsFile("DebugLog.txt", false), HasLetter(line.qualifiers, u'a'));
    if (HasLetter(line.qualifiers, u'k'))
        return SaveKeys(PrefsFile("DebugKeys.xml", false));
    return -1;
}

std::int16_t CDebugManager::DoDevice(const CommandLine& line) {
    if (m_deviceHandler == nullptr)
        return ReportCommandError(line, u"Scanner not available!");
    m_deviceHandler(WideToUtf8String(line.name), ParseDebugNumber(line.value), m_deviceContext);
    return 0;
}

std::int16_t CDebugManager::DoDebugValue(const CommandLine& line) {
    std::u16string assignments = line.name;
    if (!line.value.empty())
        assignments += u" " + line.value;
    const bool reset = HasLetter(line.qualifiers, u'r');
    const bool listing = assignments.empty() || HasLetter(line.qualifiers, u'l');

    if (reset)
        for (auto& entry : debugValue)
            entry.store(0, std::memory_order_relaxed);

    // A text that reads as 0 counts only when it is written with a digit 0.
    auto readNumber = [](const std::u16string& text, double& number) {
        number = ParseDebugNumber(text);
        return number != 0.0 || text.find(u'0') != std::u16string::npos;
    };
    bool accepted = false;
    std::size_t start = 0;
    while (start < assignments.size()) {
        std::size_t end = assignments.find_first_of(u",.", start);
        if (end == std::u16string::npos)
            end = assignments.size();
        const std::u16string piece = assignments.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = piece.find(u'=');
        const std::u16string indexText = piece.substr(0, equals);
        const std::u16string valueText = equals == std::u16string::npos ? u"" : piece.substr(equals + 1);
        double index = 0.0;
        double value = 0.0;
        if (!readNumber(indexText, index) || !readNumber(valueText, value))
            continue;
        if (index < 0 || index >= kDebugValueCount || value < 0 || value >= 256)
            continue;
        debugValue[static_cast<int>(index)].store(static_cast<std::int16_t>(value),
                                                  std::memory_order_relaxed);
        accepted = true;
    }

    if (reset && (!listing || accepted))
        AddLogLine(u"     All debugValues set to zero");
    if (listing) {
        bool any = false;
        for (int i = 0; i < kDebugValueCount; ++i) {
            const int value = debugValue[i].load(std::memory_order_relaxed);
            if (value == 0)
                continue;
            char text[64];
            std::snprintf(text, sizeof text, "     debugValue[%i]=%i", i, value);
            AddLogLineUtf8(text);
            any = true;
        }
        if (!any)
            AddLogLine(u"     All debugValues are zero");
    }
    return (reset || listing || accepted) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------
// Global manager and queries

CDebugManager* GetDebugManager() {
    return gDebugManager.load(std::memory_order_acquire);
}

void SetDebugManager(CDebugManager* manager) {
    gDebugManager.store(manager, std::memory_order_release);
}

bool IsDebugKeySet(const std::string& name) {
    CDebugManager* manager = GetDebugManager();
    double value = 0.0;
    return manager != nullptr && manager->FindKey(Utf8StringToWide(name), value);
}

int GetDebugKeyInt(const std::string& name) {
    CDebugManager* manager = GetDebugManager();
    int value = 0;
    if (manager == nullptr || !manager->GetKeyInt(name, value))
        return 0;
    return value;
}

double GetDebugKeyDouble(const std::string& name) {
    CDebugManager* manager = GetDebugManager();
    double value = 0.0;
    if (manager == nullptr || !manager->GetKeyDouble(name, value))
        return 0.0;
    return value;
}

void DebugLogPrintf(const char* format, ...) {
    CDebugManager* manager = GetDebugManager();
    if (manager == nullptr || format == nullptr)
        return;
    char text[1000];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    manager->AddLogLineUtf8(text);
}

std::string GetDebugLogLine(int index) {
    CDebugManager* manager = GetDebugManager();
    return manager != nullptr ? WideToUtf8String(manager->GetLogLine(index)) : std::string();
}

std::int16_t ExecuteDebugCommand(const std::string& line) {
    CDebugManager* manager = GetDebugManager();
    return manager != nullptr ? manager->ExecuteCommand(Utf8StringToWide(line)) : 0;
}
