// The viewer's settings on its handler and its parent's controls: file types, sort mode,
// thumbnail size, show-all, the image name field and the name of the next scan file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include <QComboBox>
#include <QCoreApplication>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "pipeline/ImageCache.h"
#include "settings/DebugManager.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ThemedButton.h"

namespace {
// The raw-file debug level among the debug values: above 0 the bank lists "ibi" files too.
constexpr int kRawFileDebugValue = 14;
constexpr unsigned kUnknownCharactersText = 41945;
constexpr unsigned kScanNameRefusedText = 41870;
constexpr std::size_t kMaxImageNameBytes = 255;

bool EndsWithRuvNoCase(const std::string& text) {
    if (text.size() < 4)
        return false;
    std::string tail = text.substr(text.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".ruv";
}

bool IconFileExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The field's text through the UTF-8 round trip; false when the user refused the loss.
bool ConfirmFieldText(QWidget* parent, std::string& utf8) {
    const QString field = GetItemText(parent, CIconViewer::kImageNameId);
    std::u16string text(reinterpret_cast<const char16_t*>(field.utf16()), static_cast<std::size_t>(field.size()));
    const bool accepted =
        ConfirmUtf8Conversion(LoadResourceText("The string contains unknown character(s).", kUnknownCharactersText),
                              text, !IsAppQuitting());
    utf8 = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
    return accepted;
}
} // namespace

void CIconViewer::BindThumbnailHandler() {
    if (!m_pThumbnailHandler)
        return;
    SetFileTypes();
    QWidget* parent = parentWidget();
    if (m_bOwnsHandler && parent && GetDlgItem(parent, kShowAllCheckId))
        m_pThumbnailHandler->SetShowAll(IsShowAllChecked());
    if (!IsBankMode()) {
        m_pThumbnailHandler->SetFolder(m_Folder);
        UpdateThumbnailSize();
    }
}

void CIconViewer::SetFileTypes() {
    if (!m_pThumbnailHandler)
        return;
    std::set<std::string> types;
    if (m_pThumbnailHandler->IsBankList() || m_bOwnsHandler) {
        types = {"dng", "ruvr"};
        if (debugValue[kRawFileDebugValue].load() > 0)
            types.insert("ibi");
    } else {
        types = {"ruv"};
    }
    m_pThumbnailHandler->SetFileTypes(types);
}

void CIconViewer::SetSortMode(int mode) {
    m_nSortMode = mode;
    const bool byDate = mode != 2 && mode != 3;
    const bool descending = mode == 1 || mode == 3;
    const int icon = descending ? kIconDescending : kIconAscending;
    QWidget* parent = parentWidget();
    if (parent) {
        if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(parent, kSortKeyComboId)))
            combo->setCurrentIndex(byDate ? 0 : 1);
        QCoreApplication::postEvent(parent, new CWindowMessageEvent(kSortIconMessage, reinterpret_cast<std::uintptr_t>(this),
                                                                    static_cast<std::intptr_t>(icon)));
    }
    if (m_pThumbnailHandler)
        m_pThumbnailHandler->SetSortOrder(byDate, descending, IsApproveChecked());
}

void CIconViewer::SetZoomLevel(int level) {
    static constexpr double kZooms[] = {0.25, 0.5, 1.0};
    if (level >= 0 && level <= 2) {
        if (QWidget* parent = parentWidget())
            if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(parent, kZoomComboId)))
                combo->setCurrentIndex(level);
        m_dZoom = kZooms[level];
    }
    // Here also in bank mode.
    if (CImageCache* cache = GetThumbnailCache())
        cache->SetThumbnailSize(CImageCache::GetSideForZoom(m_dZoom));
}

int CIconViewer::GetZoomLevel() const {
    return m_dZoom < 0.3 ? 0 : m_dZoom < 0.6 ? 1 : 2;
}

CRect CIconViewer::GetMarkRect() const {
    CRect rect(4, 5, 24, 11);
    if (!VisualStylesActive())
        rect.OffsetRect(-1, -1);
    const int level = GetZoomLevel();
    if (level == 1)
        rect.right *= 2;
    else if (level == 2)
        rect.right *= 3;
    return rect;
}

bool CIconViewer::IsShowAllChecked() const {
    QWidget* parent = parentWidget();
    return parent && IsDlgItemChecked(parent, kShowAllCheckId);
}

void CIconViewer::SetShowAllChecked(bool checked) {
    if (QWidget* parent = parentWidget())
        SetDlgItemCheck(parent, kShowAllCheckId, checked);
}

void CIconViewer::SetImageNameText(const std::string& text) {
    if (QWidget* parent = parentWidget())
        SetItemText(parent, kImageNameId, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string CIconViewer::GetImageNameText() {
    std::string text;
    QWidget* parent = parentWidget();
    if (!parent || !ConfirmFieldText(parent, text)) {
        CPreferencesPC* preferences = GetAppPreferences();
        text = preferences ? preferences->GetIconFileName() : std::string();
    }
    return CutUtf8(text, kMaxImageNameBytes);
}

CFileSpec CIconViewer::MakeNextScanFileSpec() {
    std::string base;
    if (QWidget* parent = parentWidget()) {
        if (!ConfirmFieldText(parent, base)) {
            const std::u16string refused = LoadResourceText("", kScanNameRefusedText);
            SetItemText(parent, kImageNameId, QString::fromUtf16(refused.data(), static_cast<qsizetype>(refused.size())));
        }
    }
    long long counter = 0;
    if (m_pThumbnailHandler) {
        const int count = m_pThumbnailHandler->GetImageCount();
        for (int i = 0; i < count; ++i) {
            CFileSpec spec;
            if (!m_pThumbnailHandler->GetFileSpec(i, spec))
                continue;
            // The file name: the part of its full path after the last separator.
            const std::string name = WideToUtf8String(GetFileNameOfSpec(spec));
            if (name.size() < base.size() + 4 || name.compare(0, base.size(), base) != 0)
                continue;
            const std::size_t digits = base.size() + 1;
            bool threeDigits = true;
            for (std::size_t k = digits; k < digits + 3; ++k)
                threeDigits = threeDigits && name[k] >= '0' && name[k] <= '9';
            if (!threeDigits)
                continue;
            long long number = 0;
            for (std::size_t k = digits; k < name.size() && name[k] >= '0' && name[k] <= '9' && number < 1000000000;
                 ++k)
                number = number * 10 + (name[k] - '0');
            counter = std::max(counter, number);
        }
    }
    std::string folder = m_Folder.GetPath();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::string candidate;
    try {
        for (;;) {
            char number[32];
            std::snprintf(number, sizeof number, " %03lld", counter + 1);
            candidate = base + number;
            if (!EndsWithRuvNoCase(candidate))
                candidate += ".ruv";
            if (!IconFileExists(folder + candidate))
                break;
            ++counter;
        }
    } catch (...) {
        ReportCurrentException("..\\Source\\CIconViewer", __LINE__);
    }
    CFileSpec spec;
    spec.SetPath(folder);
    spec.SetName(candidate);
    return spec;
}
