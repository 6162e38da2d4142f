#include "settings/MessageFactoryPC.h"

#include <atomic>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/StringConversions.h"

namespace {

constexpr unsigned kCaptionStringId = 41524;

// Error boxes being shown; a box asked for while one is open is dropped.
std::atomic<int> gErrorBoxesShowing{0};

} // namespace

CMessageFactoryPC::CMessageFactoryPC() {
    DeleteAllGroups();
    LoadCatalogue(this, false);
    LoadCatalogue(this, true);
}

CFileSpec CMessageFactoryPC::GetCatalogueFileSpec(bool flag) {
    if (flag)
        return CMessageFactory::GetCatalogueFileSpec(flag);
    CFileSpec spec = GetAppFolderSpec();
    for (const char* part : {"Language", "English", "Cross", "messages.xml"})
        spec.AppendToName(part);
    spec.SetReadOnly(true);
    return spec;
}

int CMessageFactoryPC::ShowError(const std::string& text) {
    if (text.empty())
        return 0;
    int expected = 0;
    if (!gErrorBoxesShowing.compare_exchange_strong(expected, 1))
        return 0;
    const std::u16string caption = LoadResourceText("Vantrel message", kCaptionStringId);
    AppMessageBoxEx(Utf8StringToWide(text), nullptr, caption.c_str(),
                    MB_SETFOREGROUND | MB_SYSTEMMODAL | MB_ICONERROR);
    gErrorBoxesShowing.store(0);
    return 0;
}

bool CMessageFactoryPC::AskYesNo(const std::string& text) {
    return AppMessageBox(Utf8StringToWide(text), MB_YESNO) == IDYES;
}
