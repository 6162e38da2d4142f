#include "settings/MessageFactory.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "platform/StringConversions.h"
#include "core/TextLookup.h"
#include "core/TraceLog.h"
#include "settings/KeyFileAccess.h"
#include "tables/MessageGroups.h"
#include "tables/CoreRecordKeys.h"

namespace {

// The process-wide group list and every group's texts share one lock, so that a lookup
// on a worker thread never sees a group while a catalogue is being loaded into it.
std::recursive_mutex& GroupLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::vector<std::unique_ptr<CMessageGroup>>& Groups() {
    static std::vector<std::unique_ptr<CMessageGroup>> groups;
    return groups;
}

// Caller holds GroupLock.
CMessageGroup* FindGroupByName(std::string_view name) {
    for (const auto& group : Groups())
        if (group->GetName() == name)
            return group.get();
    return nullptr;
}

std::atomic<CMessageFactory*> gMessageFactory{nullptr};

// Shown outside the group lock: the box may wait for the user-interface thread, which
// looks texts up itself.
void ReportSetMessageFailure(std::int16_t section, int index) {
    if (CMessageFactory* factory = gMessageFactory.load()) {
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "Unable to add UCMessage! \n\nError: (%i,%li)", section,
                      static_cast<long>(index));
        factory->ShowError(buffer);
    }
}

std::mutex gFolderLock;
bool gFolderSet = false;
CFileSpec& MessageFolder() {
    static CFileSpec folder;
    return folder;
}

} // namespace

// ---------------------------------------------------------------------------------------
// CMessageGroup

CMessageGroup::CMessageGroup(CMessageFactory* factory, const std::string& name, std::int16_t sectionNumber)
    : m_factory(factory), m_name(name), m_sectionNumber(sectionNumber) {}

CMessageGroup::~CMessageGroup() = default;

int CMessageGroup::Encode(CKeyCoder* coder) {
    std::lock_guard lock(GroupLock());
    if (!m_messages.empty())
        coder->WriteWStringArray(m_name, m_messages.data(), static_cast<int>(m_messages.size()));
    return 0;
}

int CMessageGroup::Decode(CKeyCoder* coder) {
    unsigned count = 0;
    coder->ReadWStringArray(m_name, nullptr, &count);
    if (count == 0)
        return 0;
    std::lock_guard lock(GroupLock());
    // The array overwrites the texts it holds and empty texts in the document store
    // nothing, so earlier (English) texts survive there. An array longer than the group
    // replaces it whole: every entry then comes from the document, and one the document
    // leaves empty is empty.
    if (m_messages.size() < count)
        m_messages.assign(count, std::u16string());
    unsigned read = count;
    coder->ReadWStringArray(m_name, m_messages.data(), &read);
    return 0;
}

void CMessageGroup::ExportStrings(CStream* stream) {
    std::vector<std::u16string> messages;
    {
        std::lock_guard lock(GroupLock());
        messages = m_messages;
    }
    std::u16string line;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        line = Utf8StringToWide("\"" + m_name + "#" + std::to_string(i) + "\" = \"");
        if (line.size() > 1000)
            line.resize(1000);
        for (char16_t c : messages[i]) {
            if (c == u'"')
                line.push_back(u'\\');
            line.push_back(c);
        }
        line += u"\";\n";
        for (char16_t c : line)
            WriteShort(stream, static_cast<std::int16_t>(c));
    }
}

void CMessageGroup::SetMessage(int index, const std::u16string& text, int length) {
    {
        std::lock_guard lock(GroupLock());
        if (index >= 0 && static_cast<std::size_t>(index) < m_messages.size()) {
            const std::size_t size = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), text.size());
            m_messages[static_cast<std::size_t>(index)] = text.substr(0, size);
            return;
        }
    }
    ReportSetMessageFailure(m_sectionNumber, index);
}

std::u16string CMessageGroup::GetMessage(int index) const {
    std::lock_guard lock(GroupLock());
    if (index < 0 || static_cast<std::size_t>(index) >= m_messages.size())
        return {};
    return m_messages[static_cast<std::size_t>(index)];
}

unsigned CMessageGroup::GetCount() const {
    std::lock_guard lock(GroupLock());
    return static_cast<unsigned>(m_messages.size());
}

// ---------------------------------------------------------------------------------------
// CMessageFactory

int CMessageFactory::Encode(CKeyCoder* coder) {
    std::lock_guard lock(GroupLock());
    for (const auto& group : Groups())
        group->Encode(coder);
    return 0;
}

int CMessageFactory::Decode(CKeyCoder* coder) {
    std::lock_guard lock(GroupLock());
    for (const MessageGroupEntry& entry : kMessageGroups) {
        CMessageGroup* group = FindGroupByName(entry.name);
        if (group == nullptr) {
            Groups().push_back(std::make_unique<CMessageGroup>(this, std::string(entry.name),
                                                               static_cast<std::int16_t>(entry.id)));
            group = Groups().back().get();
        }
        group->Decode(coder);
        if (entry.isLast)
            break;
    }
    return 0;
}

std::u16string CMessageFactory::GetMessageW(std::int16_t section, int number) {
    const MessageGroupEntry* entry = FindMessageGroup(section);
    std::u16string text;
    if (entry != nullptr) {
        std::lock_guard lock(GroupLock());
        if (const CMessageGroup* group = FindGroupByName(entry->name))
            text = group->GetMessage(number - 1);
    }
    ReportTextLookup(ETextLookup::eCatalogue, section, static_cast<unsigned>(number), !text.empty());
    if (!text.empty())
        return text;

    // At most three boxes per factory, also when several threads miss texts at once.
    std::int16_t shown = m_errorCount.load();
    while (shown < kMaxErrorBoxes &&
           !m_errorCount.compare_exchange_weak(shown, static_cast<std::int16_t>(shown + 1))) {
    }
    if (shown < kMaxErrorBoxes) {
        const std::string name(GetMessageGroupName(section));
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "Error!\n\n%s(%i) not found in message file!", name.c_str(),
                      number);
        ShowError(buffer);
    }
    return text;
}

std::string CMessageFactory::GetMessage(std::int16_t section, int number) {
    return CutUtf8(WideToUtf8String(GetMessageW(section, number)), kMaxMessageBytes);
}

std::u16string CMessageFactory::GetNumberedText(int number, bool first) {
    if (!m_secondaryTexts || m_secondary[0] == nullptr || m_secondary[1] == nullptr)
        return {};
    return m_secondary[first ? 0 : 1]->ReadWString(std::to_string(number));
}

CFileSpec CMessageFactory::GetCatalogueFileSpec(bool /*flag*/) {
    CFileSpec spec = GetMessageFolderSpec();
    spec.AppendToName("messages.xml");
    spec.SetReadOnly(true);
    return spec;
}

void CMessageFactory::ShowMessageBox(std::int16_t section, int number) {
    ShowError(GetMessage(section, number));
}

// ---------------------------------------------------------------------------------------
// Process-wide state and helpers

CMessageFactory* GetMessageFactory() {
    return gMessageFactory.load(std::memory_order_acquire);
}

void SetMessageFactory(CMessageFactory* factory) {
    gMessageFactory.store(factory, std::memory_order_release);
}

CFileSpec GetMessageFolderSpec() {
    {
        std::lock_guard lock(gFolderLock);
        if (gFolderSet)
            return MessageFolder();
    }
    return GetAppFolderSpec();
}

void SetMessageFolderSpec(const CFileSpec& folder) {
    std::lock_guard lock(gFolderLock);
    MessageFolder() = folder;
    gFolderSet = true;
}

bool LoadCatalogue(CMessageFactory* factory, bool flag) {
    if (factory == nullptr)
        return false;
    const CFileSpec spec = factory->GetCatalogueFileSpec(flag);
    if (spec.GetName().empty())
        return false;
    try {
        std::unique_ptr<CStream> stream = OpenSettingsFile(spec);
        if (!stream)
            return false;
        std::unique_ptr<CKeyCoder> coder = ReadKeyDocument(stream.get());
        if (!coder) {
            // A damaged catalogue leaves the texts as they were; lookups fall back to them.
            TraceLog(eTraceMessageFactory, "Message catalogue %s is damaged and was not loaded",
                     spec.GetFullPath().c_str());
            return false;
        }
        if (!coder->HasKey(kMessageCatalogueMessagesKey))
            return false;
        coder->ReadObject(kMessageCatalogueMessagesKey, factory);
        return true;
    } catch (...) {
        TraceLog(eTraceMessageFactory, "Message catalogue %s could not be read", spec.GetFullPath().c_str());
        return false;
    }
}

void DeleteAllGroups() {
    std::lock_guard lock(GroupLock());
    Groups().clear();
}

void ReloadCatalogue(CMessageFactory* factory) {
    DeleteAllGroups();
    LoadCatalogue(factory, false);
    LoadCatalogue(factory, true);
}

void SetMessageByName(const std::string& sectionName, int index, const std::u16string& text, int length) {
    std::int16_t section = 0;
    {
        // The group is used under the lock, so a reload on another thread cannot delete it
        // in between; only the error box waits until the lock is released.
        std::lock_guard lock(GroupLock());
        CMessageGroup* group = FindGroupByName(sectionName);
        if (group == nullptr)
            return;
        if (index >= 0 && static_cast<unsigned>(index) < group->GetCount()) {
            group->SetMessage(index, text, length);
            return;
        }
        section = group->GetSectionNumber();
    }
    ReportSetMessageFailure(section, index);
}

std::u16string LocalizeMessage(std::int16_t section, int number, const std::u16string& fallback) {
    CMessageFactory* factory = GetMessageFactory();
    if (factory == nullptr)
        return fallback;
    return ReplaceEllipsis(factory->GetMessageW(section, number));
}

bool AskMessageQuestion(std::int16_t section, int number) {
    CMessageFactory* factory = GetMessageFactory();
    if (factory == nullptr)
        return false;
    return factory->AskYesNo(factory->GetMessage(section, number));
}
