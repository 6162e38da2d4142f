// CImageSetting: a named, saved image setting (name, comment, created and modified dates,
// a flag word, and an owned correction record and image description). Setups are lists of
// them; ApplySettingParts copies chosen parts of one setting into another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/DateTime.h"
#include "core/Streamable.h"

class CImageCorrection;
class CImageDescription;

class CImageSetting : public CStreamable {
public:
    // Bits of ApplySettingParts above the correction parts 0 to 12.
    static constexpr std::uint32_t kApplyCrop = 0x2000;
    static constexpr std::uint32_t kApplyResolutionAndZoom = 0x4000;
    static constexpr std::uint32_t kApplyRotationAndMirror = 0x8000;
    // Longest name and info the binary reader takes, terminator included.
    static constexpr int kMaxBinaryTextBytes = 255;

    CImageSetting();
    // Takes ownership of both records (either may be null).
    CImageSetting(CImageCorrection* correction, CImageDescription* description);
    // Copies the texts, dates, flags and mark; deep copies of the records through an
    // in-memory key document (none when no document can be made).
    CImageSetting(const CImageSetting& other);
    CImageSetting& operator=(const CImageSetting&) = delete;
    ~CImageSetting() override;

    // Binary form: version, name and info (NUL-terminated), flags, then created, modified,
    // correction and description, each after its byte length. Reading answers false when a
    // length does not fit the stream; what was read before stays.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    // Keyed form: "Name", "Info", "Flags", "Created", "Modified", "ImageCorrection",
    // "ImageDescription".
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;

    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    std::string GetInfo() const { return m_info; }
    void SetInfo(const std::string& info) { m_info = info; }
    CDateTime GetCreated() const { return m_created; }
    void SetCreated(const CDateTime& date) { m_created = date; }
    CDateTime GetModified() const { return m_modified; }
    void SetModified(const CDateTime& date) { m_modified = date; }
    std::int32_t GetFlags() const { return m_flags; }
    void SetFlags(std::int32_t flags) { m_flags = flags; }
    CImageDescription* GetImageDescription() const { return m_description.get(); }
    CImageCorrection* GetImageCorrection() const { return m_correction.get(); }
    void SetImageDescription(CImageDescription* description);
    void SetImageCorrection(CImageCorrection* correction);
    std::uint8_t GetMark() const { return m_mark; }
    void SetMark(std::uint8_t mark) { m_mark = mark; }

    // Copies the correction parts whose bits 0 to 12 are set, and with bits 13, 14 and 15
    // the crop, the resolution and zoom, and the rotation and mirror, from source to target.
    static void ApplySettingParts(CImageSetting* target, CImageSetting* source, std::uint32_t flags);

private:
    void EnsureRecords();

    std::string m_name;
    std::string m_info;
    CDateTime m_created;
    CDateTime m_modified;
    std::int32_t m_flags = 0;
    std::unique_ptr<CImageDescription> m_description;
    std::unique_ptr<CImageCorrection> m_correction;
    std::uint8_t m_mark = 0;
};
