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
#include "settings/FrameTableLink.h"

class CFrame;
class CFrameScanner;
class CHolder;

class CFrameManager : public CStreamable, public IFrameTableLink {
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
    bool IsFrameAvailable(std::int32_t id) const override;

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
    float GetLargestAspectRatio() override;
    bool SnapToStandardWidth(float& width);
    std::int32_t GetDefaultFrameID() const override;
    static float GetFeederStep(int index);
    static float GetFeederMargin(std::int32_t frame);
    // The strip frames of the focus series (ids 45 to 54): the frame pitch (the feeder step of
    // the frame) and the margin (0.15 for frame 45, else the feeder margin), both in cm; false
    // and both 0 for any other frame.
    static bool GetFocusOffsets(std::int32_t frame, float& pitch, float& margin);
    // Roll film: the gap between frames (cm) of a frame id, and the frame length (cm) of a
    // roll-film format by index (frame id - 45); 0 for an index without a roll-film format.
    static float GetRollFilmFrameGap(std::int32_t id);
    static float GetRollFilmFrameLength(int index);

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
    // Holder list order: code, then aperture number.
    void SortHolders();

    // Orders of the frame list (SortFrames). Names compare upper-cased byte by byte.
    static constexpr int kSortById = 0;
    static constexpr int kSortByName = 1;
    // Standard frames by class (2 counts as 0), own type last, width, height; then user frames.
    static constexpr int kSortMenuOrder = 2;
    // Standard frames by their sort order; then user frames, the parts of a holder together.
    static constexpr int kSortListOrder = 3;
    void SortFrames(int kind);

    // User frames (ids 100 and above).
    std::int32_t GetFreeFrameID();
    // Creates (id -1: a free id) or changes the user frame of that id from the type frame
    // `type`; answers the id, or -1 when the id is below 100.
    std::int32_t SetCustomFrame(std::int32_t id, std::int32_t type, float yOffset, float width, float height,
                                const std::string& name);
    // Copies the geometry of the usable frame fromId into the user frame newId (made when
    // missing); false, and nothing made or changed, when fromId is not usable or newId is
    // below 100.
    bool CopyCustomFrame(std::int32_t newId, std::int32_t fromId, const std::string& name);
    void SetCustomFrameName(std::int32_t id, const std::string& name);
    void DeleteFrame(std::int32_t id);
    // 1-based position among the usable user frames in name order; 0 when not there.
    int GetCustomFrameIndex(std::int32_t id);
    // The n-th (from 1) usable user frame in name order; -1 when there are fewer.
    std::int32_t GetCustomFrameAt(int n);
    // The first usable frame with that name ignoring case; -1 when none.
    std::int32_t FindFrameByName(const std::string& name) const;

    // The frame a part belongs to (its group, set by UpdateGroups); -1 when none.
    std::int32_t GetParentFrame(std::int32_t id) const;
    // False only for the templates whose width the user gives (13, 14, 15, 28, 31, 44, 45,
    // 50, 61) on a scanner of width variant 1.
    bool IsWidthFixed(std::int32_t templateId) const;
    // The templates a user frame of the current scanner may be based on, in offer order;
    // empty when no row applies.
    std::vector<std::int32_t> GetTemplateList() const;
    // Whether the holder's aperture-1 entry exists and is an alias.
    bool IsApertureOneAlias(std::uint16_t code) const;

    // Set by the users that changed frames or holders; the application saves the frame
    // preferences then.
    void MarkChanged() { fChanged = true; }
    bool IsChanged() const { return fChanged; }
    void ClearChanged() { fChanged = false; }

    // User holders (codes 2048 to 20479; new ones from 2048 to 4095).
    std::uint16_t GetFreeHolderID();
    void SetHolderFrame(std::uint16_t code, std::int32_t frame, std::int32_t aperture, float offset,
                        std::uint32_t modelMap);
    void SetHolderPhysicalSize(std::uint16_t code, std::uint8_t apertureNo, float offset, float width,
                               float height);
    void SetApertureOffset(std::int32_t frame, float offset);
    std::int32_t GetCustomHolderFrame(std::uint16_t code) const;
    void DeleteHolderEntries(std::uint16_t code);
    void RemoveFrameFromHolders(std::int32_t frame);
    void RemoveFrameEverywhere(std::int32_t frame);
    void RenumberApertures(std::uint16_t code);
    void DeleteCustomHolder(std::int32_t frame);
    void ClearGroup(std::int32_t groupId);
    // Lets the current scanner adopt a built-in holder made for other models when its
    // courtesy map names the scanner; frame becomes the holder's frame then.
    void ApplyCourtesy(std::uint16_t code, std::int32_t& frame);

    // Frame menu: frame ids, separators and a final end mark, rebuilt when stale.
    static constexpr std::int32_t kMenuSeparator = -2;
    static constexpr std::int32_t kMenuEnd = -1;
    void BuildFrameMenu();
    std::int32_t GetMenuEntry(int index) const;
    void MarkMenuStale() { fMenuStale = true; }
    void SetFrameInMenu(std::int32_t id, bool show);
    void SetFrameMenuMap(std::int32_t id, std::uint32_t modelMask, std::uint32_t menuMap);
    // Puts the current scanner's menu bit of every built-in frame back to its default.
    void ResetMenuMaps();

    // One row of the frame list of the custom frame window.
    struct SFrameListEntry {
        std::int32_t id;
        bool shown; // in the current scanner's menu
    };
    // Every usable frame but the scanner types 13 to 16, in list order or menu order.
    void FillFrameList(std::vector<SFrameListEntry>& list, bool listOrder);

    // A frame and an aperture number of it (255: the frame as a whole).
    struct SFrameAperture {
        std::int32_t frame;
        std::uint8_t aperture;
    };
    // The apertures of a holder frame that a selection scans. Mode 0: the physical ones
    // from the first physical one; 1: all from 1 (frame 44: only 0); 2: the physical ones
    // showing `target`; others: the physical ones. Answers the number of entries.
    int CollectApertures(std::vector<SFrameAperture>& list, std::int32_t frame, std::int32_t target,
                         int mode) const;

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
    std::uint32_t ScannerModelBit() const;
    // Usable for the current scanner; every frame is without one (as FindFrame answers).
    bool IsListedFrame(const CFrame& frame) const;
    void AppendFrame(std::unique_ptr<CFrame> frame);

    CFrameScanner* fScanner = nullptr;
    std::vector<std::int32_t> fFrameMenu;
    bool fMenuStale = true;
    bool fChanged = false;
    std::vector<std::unique_ptr<CFrame>> fFrames;
    std::vector<std::unique_ptr<CHolder>> fHolders;
    CFileSpec fPrefsFolder;
};

// The process-wide frame manager; null until the application creates it. Setting it also
// installs it as the settings' frame table link.
CFrameManager* GetFrameManager();
void SetFrameManager(CFrameManager* manager);
