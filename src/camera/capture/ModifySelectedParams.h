// CModifySelectedParams: the parameters of the Modify Selected Images dialog that an image
// list keeps and its modify routine reads, fields in their order. The owned setting and
// neutralisation are shared between copies, so that a saved copy can be installed again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FileSpec.h"

class CImageSetting;
class CNeutralization;

struct CModifyKeyword {
    std::string m_text;
    bool m_enabled = true;
    bool operator==(const CModifyKeyword&) const = default;
};

class CModifySelectedParams {
public:
    // Empties every text, the list and the file spec, zeroes every other field.
    void Reset() { *this = CModifySelectedParams(Zeroed{}); }

    std::uint8_t m_addSetting = 0;
    std::string m_settingName;
    // Whether a run on given images redraws the cells of the selected ones after adding the
    // setting (on unless a caller turns it off; zero after Reset).
    std::int32_t m_invalidateCells = 1;
    std::array<double, 4> m_crop{};
    std::uint8_t m_rename = 0;
    std::string m_renameBase;
    std::int32_t m_nextNumber = 1;
    std::uint8_t m_neutralise = 1;
    // 0 none, 1 preprocess small raw captures, 2 restore the unprocessed state.
    std::int32_t m_afterAction = 0;
    std::uint8_t m_changeIptc = 0;
    std::string m_copyright;
    std::string m_byline;
    std::vector<CModifyKeyword> m_keywords;
    std::uint8_t m_addKeywords = 1;
    // The last open state of the dialog's groups: add setting, rename, IPTC, buttons.
    std::array<bool, 4> m_groupOpen{};
    // The eight further flag bytes the desktop list writes.
    std::array<std::uint8_t, 8> m_furtherFlags{};
    std::shared_ptr<CImageSetting> m_setting;
    // 0 add the setting, 1 add it and make it current, 2 replace the current setting.
    std::int32_t m_settingMode = 1;
    std::shared_ptr<CNeutralization> m_neutralization;
    CFileSpec m_currentFile;
    // 0 all shown images, 1 those of the approval mask, 2 the selected ones, 3 the current file.
    std::int32_t m_imageChoice = 2;
    std::int32_t m_partFlags = -1;
    std::int32_t m_approvalMask = 1;

    CModifySelectedParams() = default;

private:
    struct Zeroed {};
    explicit CModifySelectedParams(Zeroed)
        : m_invalidateCells(0), m_nextNumber(0), m_neutralise(0), m_addKeywords(0), m_settingMode(0), m_imageChoice(0), m_partFlags(0),
          m_approvalMask(0) {}
};
