// The preferences sheet's services for the output profiles page: the page owns the three
// lists (RGB, CMYK, gray); the sheet fills them with the installed profiles, selects the
// stored defaults, remembers what the page opened with and stores the choices at OK, the
// preview reloading its profiles when a choice changed.
#include "color/ProfileFiles.h"
#include "core/FileSpec.h"
#include "settings/Preferences.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PrefsWindow.h"

namespace {

CColorProfileComboBox* OutputProfileList(IPrefsPage* page, int list) {
    return page ? page->GetOutputProfileList(list) : nullptr;
}

} // namespace

void CPrefsWindow::RememberOutputProfileSelections() {
    for (int list = 0; list < 3; ++list)
        if (CColorProfileComboBox* combo = OutputProfileList(m_outputProfilesPage.get(), list))
            m_outputProfileSelections[list] = combo->currentIndex();
}

void CPrefsWindow::FillOutputProfileLists() {
    bool separators[4] = {false, false, false, false};
    FillProfileCombos(nullptr, OutputProfileList(m_outputProfilesPage.get(), 0),
                      OutputProfileList(m_outputProfilesPage.get(), 1), OutputProfileList(m_outputProfilesPage.get(), 2),
                      separators, true, true);
    for (int kind = 1; kind <= 3; ++kind) {
        CColorProfileComboBox* combo = OutputProfileList(m_outputProfilesPage.get(), kind - 1);
        if (!combo)
            continue;
        if (combo->count() == 0)
            continue;
        // The profile in effect: a default still named by its placeholder (a fresh account's)
        // shows the profile it stands for, so that OK keeps it rather than storing "None".
        const std::string name =
            m_pPreferences ? m_pPreferences->GetDefaultOutProfileSpec(kind).GetName() : std::string();
        int selected = 0;
        if (!name.empty()) {
            std::string description = GetProfileDescription(AppendProfileExtension(name, ".icm"));
            if (description.empty())
                description = GetProfileDescription(AppendProfileExtension(name, ".icc"));
            const int found = description.empty() ? -1 : combo->findText(QString::fromStdString(description), Qt::MatchExactly);
            if (found >= 0)
                selected = found;
        }
        combo->setCurrentIndex(selected);
    }
}

void CPrefsWindow::ApplyOutputProfiles() {
    int now[3] = {-1, -1, -1};
    CFileSpec profiles[3];
    for (int list = 0; list < 3; ++list) {
        CColorProfileComboBox* combo = OutputProfileList(m_outputProfilesPage.get(), list);
        if (!combo)
            continue;
        now[list] = combo->currentIndex();
        if (now[list] < 0)
            continue;
        const QString* file = now[list] == 0 ? nullptr : GetComboItemNote(combo, now[list]);
        const QString text = now[list] == 0 ? combo->itemText(0) : file ? *file : QString();
        std::string name = ProfileNameFromComboText(text.toStdString());
        if (name.size() > 255)
            name.resize(255);
        profiles[list].SetName(name);
    }
    if (m_pPreferences)
        for (int kind = 1; kind <= 3; ++kind)
            m_pPreferences->SetDefaultOutProfile(kind, profiles[kind - 1]);
    m_bChanged = false;
    for (int list = 0; list < 3; ++list)
        if (now[list] != m_outputProfileSelections[list])
            m_bChanged = true;
    // The preview reloads its profiles only for a changed choice.
    if (m_bChanged && m_pDevices)
        m_pDevices->ApplyDefaultOutputProfiles();
}
