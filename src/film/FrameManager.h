// CFrameManager: the one owner of the film frame list and the holder list. It rebuilds
// them from the built-in tables, answers the geometry and holder lookups of the scanner
// code for the current scanner, and keeps the user's changes in the frame preferences
// files "FramesPref.xml" (keyed form, read and written) and "FramesPref.prf" (binary
// form, read when the keyed file is missing or does not decode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/FileSpec.h"
#include "core/Streamable.h"

class CFrame;
class CFrameScanner;
class CHolder;

class CFrameManager : public CStreamable {
public:
    static constexpr std::int8_t kVersion = 3;
    // Longest name a user frame keeps in the binary form (the reader takes 31 bytes).
    static constexpr std::size_t kMaxBinaryNameLength = 30;

    // Loads the frame preferences of the preferences folder (GetPrefsFolderSpec).
    CFrameManager();
    // Loads the frame preferences of the given folder.
    explicit CFrameManager(const CFileSpec& prefsFolder);
    CFrameManager(const CFrameManager&) = delete;
    CFrameManager& operator=(const CFrameManager&) = delete;
    ~CFrameManager() override;

    // Binary form ("FramesPref.prf"); reading always answers true.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return kVersion; }
    // Keyed form ("FramesPref.xml"): "streamableVersion", "Frames", "Holders". Decode
    // answers 0 when it read both lists and -1 otherwise; the lists change only then.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    // Writes "FramesPref.xml" into the preferences folder; false when it could not.
    bool Save();

    void SetScanner(CFrameScanner* scanner) { fScanner = scanner; }
    CFrameScanner* GetScanner() const { return fScanner; }

    // Frame list.
    CFrame* FindFrame(std::int32_t id, bool usableOnly) const;
    CFrame* FindFrameForModels(std::int32_t id, std::uint32_t mask) const;
    CFrame* FindTypeFrame(std::int32_t type) const;
    std::string GetFrameName(std::int32_t id) const;
    std::int32_t GetFrameModel(std::int32_t id) const;
    bool IsOwnTypeFrame(std::int32_t id) const;
    std::int32_t GetFrameOption(std::int32_t id) const;
    std::int32_t GetFrameGroup(std::int32_t id) const;
    std::uint32_t GetDefaultModelMap(std::int32_t type) const;

    bool IsFrameUsable(const CFrame& frame) const;
    bool IsFrameAvailable(std::int32_t id) const;

    // Holder apertures. An aperture with bit 0x80 set takes the id as it is.
    std::int32_t ResolveFrameID(std::int32_t id, std::uint8_t aperture) const;
    int CountApertures(std::int32_t holderFrame, bool includeWhole) const;
    int GetApertureRange(std::int32_t holderFrame, std::uint8_t& lowest, std::uint8_t& highest) const;
    int GetFirstApertureNo(std::int32_t holderFrame) const;
    int GetFirstPhysicalApertureNo(std::int32_t holderFrame) const;
    bool IsPhysicalAperture(std::int32_t holderFrame, std::uint8_t aperture) const;
    float GetPhysicalOffset(std::int32_t holderFrame, std::uint8_t aperture) const;
    float GetPhysicalHeight(std::int32_t holderFrame, std::uint8_t aperture) const;
    float GetPhysicalWidth(std::int32_t holderFrame, std::uint8_t aperture) const;
    bool IsApertureOfHolder(std::int32_t holderFrame, std::int32_t frame) const;
    void FindGroupAperture(std::int32_t& id, std::uint8_t& aperture) const;

    // Holder codes.
    CHolder* FindHolder(std::uint16_t code, std::uint8_t aperture, bool usableOnly) const;
    // The holder's frame; -3 when the code is known but suits no current scanner, -2
    // when it is unknown.
    std::int32_t FindHolderFrame(std::uint16_t code) const;
    std::int32_t GetHolderFrame(std::uint16_t code, float& offset) const;
    std::uint16_t GetHolderIDOfFrame(std::int32_t holderFrame) const;
    bool IsUnknownHolderCode(std::uint16_t code) const;
    static float GetUnknownHolderLength(std::uint16_t code);

    // Geometry in centimetres.
    float GetFrameWidth(std::int32_t id, std::uint8_t aperture) const;
    float GetFrameHeight(std::int32_t id, std::uint8_t aperture) const;
    float GetFrameOffset(std::int32_t id, std::uint8_t aperture) const;
    float GetLimitedFrameWidth(std::int32_t id, std::uint8_t aperture) const;
    std::int32_t GetFrameType(std::int32_t id) const;
    float GetModelTableEntry(int frameClass) const;
    float GetModelExtraEntry(int frameClass) const;
    int GetModelGroup() const;
    int GetTypePosition(std::int32_t type) const;
    float GetLargestAspectRatio();
    bool SnapToStandardWidth(float& width);
    std::int32_t GetDefaultFrameID() const;
    static float GetFeederStep(int index);
    static float GetFeederMargin(std::int32_t frame);

    // List maintenance used by loading.
    void RebuildDefaultFrames(bool keepMenuMaps);
    void RebuildDefaultHolders();
    void ReconcileFrames();

    // The user frame and holder operations that loading needs.
    void AddCustomFrame(std::int32_t id, std::int32_t type, float yOffset, float width6k0m, float width6k1m,
                        float width8k0m, float width8k1m, float height, const std::string& name,
                        std::uint32_t menuMap, std::uint32_t modelMap);
    void SetHolderAperture(std::uint16_t code, std::uint8_t apertureNo, bool isPhysical, std::int32_t frame,
                           std::int32_t aperture, float offset, std::uint32_t modelMap);
    // Recomputes the groups of the user frames that are parts of user holders (all
    // holders for -1).
    void UpdateGroups(std::int32_t frame);
    // Sorts the frame list by id (kind 0; other kinds belong to the menus).
    void SortFramesById();
    void SortHolders();

    // --- holder selections for the scanner (FrameManagerApertures.cpp) ---
    // The (frame, aperture number) entries of a holder frame for a selection mode (0 the
    // physical apertures from the first, 1 every number from 1, 2 those resolving to
    // `target`, others every physical aperture); the number of entries.
    int CollectApertures(std::vector<std::pair<std::int32_t, std::uint8_t>>& list, std::int32_t frame,
                         std::int32_t target, int mode) const;
    // A holder whose code is known but not for this scanner may be adopted by it once (its
    // courtesy map names the scanner); frame becomes the holder's frame then.
    void ApplyCourtesy(std::uint16_t code, std::int32_t& frame);
    // --- end of the holder selections ---

    const std::vector<std::unique_ptr<CFrame>>& GetFrames() const { return fFrames; }
    const std::vector<std::unique_ptr<CHolder>>& GetHolders() const { return fHolders; }
    // The frame identifiers the frame combo boxes offer, in display order; an entry -1 ends
    // the used part.
    const std::vector<std::int32_t>& GetFrameMenu() const { return fFrameMenu; }
    std::vector<std::int32_t>& GetFrameMenu() { return fFrameMenu; }
    bool IsMenuStale() const { return fMenuStale; }
    void ClearMenuStale() { fMenuStale = false; }

private:
    // Hash lookups over both lists for the passes that touch every entry.
    struct SLookup;

    CFrame* FindFrame(const SLookup& lookup, std::int32_t id, bool usableOnly) const;
    void AddCustomFrame(SLookup& lookup, std::int32_t id, std::int32_t type, float yOffset, float width6k0m,
                        float width6k1m, float width8k0m, float width8k1m, float height,
                        const std::string& name, std::uint32_t menuMap, std::uint32_t modelMap);
    void SetHolderAperture(SLookup& lookup, std::uint16_t code, std::uint8_t apertureNo, bool isPhysical,
                           std::int32_t frame, std::int32_t aperture, float offset, std::uint32_t modelMap);

    void Load();
    bool LoadKeyedFile();
    bool LoadBinaryFile();
    std::string GetFilePath(const char* name) const;
    bool SuitsScanner(std::uint32_t modelMap) const;
    bool IsMatchingEntry(const CHolder& holder, std::int32_t holderFrame) const;
    const CHolder* FirstMatching(std::int32_t holderFrame, std::uint8_t aperture, bool physicalOnly) const;
    float SelectWidth(const CFrame& frame) const;
    int ScannerModelIndex() const;

    CFrameScanner* fScanner = nullptr;
    std::vector<std::int32_t> fFrameMenu;
    bool fMenuStale = true;
    std::vector<std::unique_ptr<CFrame>> fFrames;
    std::vector<std::unique_ptr<CHolder>> fHolders;
    CFileSpec fPrefsFolder;
};

// The process-wide frame manager; null until the application creates it.
CFrameManager* GetFrameManager();
void SetFrameManager(CFrameManager* manager);
