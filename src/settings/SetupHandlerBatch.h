// CSetupHandlerBatch: the setup list of the batch presets, saved batch lists of the batch
// scan tool, in "Batch Presets/User defined" below the preferences folder. One category,
// which is also the user category; menus have no separator lines. What a preset holds is
// read and written by the batch scan tool through the reader and writer it passes in.
// CSetupHandlerBatchPC, the list the program makes, also takes the older ".bpr" files.
#pragma once

#include <cstdint>
#include <string>

#include "settings/SetupListHandler.h"

class CKeyCoder;

// Reads a preset: kind 1 with a key document, kind 0 with a byte stream at offset 0.
using BatchPresetReader = void (*)(int kind, void* source, void* context);
// Writes the batch list given as context into the key document.
using BatchPresetWriter = void (*)(CKeyCoder* document, void* context);

class CSetupHandlerBatch : public CSetupListHandler {
public:
    CSetupHandlerBatch();
    ~CSetupHandlerBatch() override;

    std::string GetUserCategoryName() override;
    std::string GetCategoryTitle(std::int16_t category, bool forMenu) override;
    bool GetSetupFolder(std::int16_t category, CFileSpec& spec, const std::string& fileName,
                        bool create) override;
    bool GetNewSetupSpec(CFileSpec& spec, const std::string& fileName) override;
    std::int16_t GetUserCategory() override { return 0; }
    bool CheckEntryFile(SetupEntry& entry) override;
    bool IsSetupFileName(const CFileSpec& spec, std::string& extension) override;

    // Hands the file to the reader: 0, or -1 when it cannot be opened.
    std::int16_t ReadBatchPresetFile(const CFileSpec& spec, BatchPresetReader reader, void* context);
    std::int16_t LoadBatchPreset(std::int32_t id, BatchPresetReader reader, void* context);
    // Rewrites a preset with what the writer puts into a new document (an older byte-stream
    // preset becomes a key document): 0 or -1.
    std::int16_t SaveBatchPreset(std::int32_t id, BatchPresetWriter writer, void* context);
    std::int16_t SaveBatchPresetAs(const std::string& name, std::int32_t& newId, BatchPresetWriter writer,
                                   void* context);
    // The preset's file name from its last full stop on; empty without one.
    std::string GetBatchPresetExtension(std::int32_t id) const;
};

class CSetupHandlerBatchPC : public CSetupHandlerBatch {
public:
    bool CheckEntryFile(SetupEntry& entry) override;
    bool IsSetupFileName(const CFileSpec& spec, std::string& extension) override;
};
