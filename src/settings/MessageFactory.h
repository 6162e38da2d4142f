// The message catalogue: texts grouped into numbered sections (CMessageGroup), loaded from
// the keyed catalogue documents and looked up by section and message number through the
// one process-wide CMessageFactory. Lookups may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Streamable.h"

class CFileSpec;
class CKeyCoder;
class CProgress;
class CStream;
class CMessageFactory;

// One section's texts, addressed by index from 0.
class CMessageGroup : public CStreamable {
public:
    CMessageGroup(CMessageFactory* factory, const std::string& name, std::int16_t sectionNumber);
    ~CMessageGroup() override;

    // The messages as a wide-string array under the group's name (nothing when empty).
    int Encode(CKeyCoder* coder) override;
    // Reads the array under the group's name over the current texts: each non-empty entry
    // replaces its text, and a longer array grows the group to its length.
    int Decode(CKeyCoder* coder) override;
    // Lines of the form "Name#index" = "text"; in UTF-16 code units in the stream's order.
    virtual void ExportStrings(CStream* stream);
    // Stores the first `length` characters of `text` at `index`; an index beyond the group
    // is reported through the global factory's error box.
    virtual void SetMessage(int index, const std::u16string& text, int length);

    // The text at `index`, empty when out of range.
    std::u16string GetMessage(int index) const;
    unsigned GetCount() const;
    const std::string& GetName() const { return m_name; }
    std::int16_t GetSectionNumber() const { return m_sectionNumber; }

private:
    [[maybe_unused]] CMessageFactory* m_factory; // reports go through the global factory
    std::vector<std::u16string> m_messages;
    std::string m_name;
    std::int16_t m_sectionNumber;
};

class CMessageFactory : public CStreamable {
public:
    // Longest UTF-8 result of GetMessage, in bytes.
    static constexpr std::size_t kMaxMessageBytes = 255;
    // Missing-text boxes a factory shows at most.
    static constexpr int kMaxErrorBoxes = 3;

    CMessageFactory() = default;
    ~CMessageFactory() override = default;

    // Encodes every group in list order.
    int Encode(CKeyCoder* coder) override;
    // Decodes every section of the section table into its group, creating missing groups.
    int Decode(CKeyCoder* coder) override;

    // The text of message `number` (from 1) of the section as UTF-8, at most 255 bytes
    // (cut at a character boundary). Returned by value, so callers on several threads
    // never share a buffer.
    virtual std::string GetMessage(std::int16_t section, int number);
    // The same as a wide text; a missing text shows the error box (at most three per factory).
    virtual std::u16string GetMessageW(std::int16_t section, int number);
    // Texts by decimal number from the secondary documents; empty unless both are attached.
    virtual std::u16string GetNumberedText(int number, bool first);
    virtual int ShowError(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual CProgress* CreateProgress() = 0;
    // The catalogue folder with the name "messages.xml", read-only.
    virtual CFileSpec GetCatalogueFileSpec(bool flag);

    void ShowMessageBox(std::int16_t section, int number);
    int GetErrorCount() const { return m_errorCount.load(); }

private:
    bool m_secondaryTexts = false;
    CKeyCoder* m_secondary[2] = {nullptr, nullptr};
    std::atomic<std::int16_t> m_errorCount{0};
};

// The process-wide factory; null when none exists.
CMessageFactory* GetMessageFactory();
void SetMessageFactory(CMessageFactory* factory);

// The folder of the catalogue file; the program folder until it is set.
CFileSpec GetMessageFolderSpec();
void SetMessageFolderSpec(const CFileSpec& folder);

// Reads the catalogue file of GetCatalogueFileSpec(flag) into the groups. False, with the
// groups unchanged, when the file is missing, damaged or holds no "Messages".
bool LoadCatalogue(CMessageFactory* factory, bool flag);
void DeleteAllGroups();
void ReloadCatalogue(CMessageFactory* factory);
void SetMessageByName(const std::string& sectionName, int index, const std::u16string& text, int length);

// The message with every ellipsis written as three full stops; `fallback` without a factory.
std::u16string LocalizeMessage(std::int16_t section, int number, const std::u16string& fallback);
// Asks the message as a yes/no question: true for yes; false without a factory.
bool AskMessageQuestion(std::int16_t section, int number);
