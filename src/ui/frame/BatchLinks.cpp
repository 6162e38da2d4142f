#include "ui/frame/BatchLinks.h"

#include <memory>

#include "core/ResourceText.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"

namespace {

constexpr unsigned kBatchSaveFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER |
                                     OFN_ENABLESIZING;
constexpr unsigned kBatchSaveFilterText = 41453;

IBatchLinks* g_batchLinks = nullptr;

} // namespace

int IBatchLinks::GetFeederType(CImageData* /*source*/) { return 0; }

std::int32_t IBatchLinks::EstimateScanSeconds(CImageData* /*source*/, CImageDescription* /*description*/,
                                              std::uint32_t /*bytes*/) {
    return 0;
}

void IBatchLinks::PrepareSource(CImageData* /*source*/) {}

int IBatchLinks::RunSaveDialog(QWidget* parent, int location, const std::u16string& initial, std::u16string& chosen) {
    static_assert(kBatchSaveFlags == 0x880806);
    const QString filter = QString::fromStdU16String(LoadResourceText("", kBatchSaveFilterText));
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(QString::fromStdU16String(initial), false,
                                                           QStringLiteral("tif"), kBatchSaveFlags, filter, parent,
                                                           location, QString()));
    const int result = RunModalDialog(dialog.get());
    if (result == 1)
        chosen = dialog->GetPathName().toStdU16String();
    return result;
}

IBatchLinks& GetBatchLinks() {
    static IBatchLinks defaults;
    return g_batchLinks ? *g_batchLinks : defaults;
}

void SetBatchLinks(IBatchLinks* links) { g_batchLinks = links; }
