#include "ui/kit/WindowGlobals.h"
#include "ui/kit/DialogHelpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include <QFileInfo>

#include "core/ResourceText.h"
#include "core/UIMessage.h"
#include "settings/MessageFactory.h"

namespace {

std::recursive_mutex gDetailViewMutex;
std::recursive_mutex gDetailFeedbackMutex;
std::vector<int> gWindowMenuIds;

QString gFavoritesCaption;
QString gCtrlKeyName = QStringLiteral("Ctrl");
QString gAltKeyName = QStringLiteral("Alt");
QString gShiftKeyName = QStringLiteral("Shift");
QString gPlusKeyName = QStringLiteral("+");
QString gChooseLocationShortcut;
QString gExploreLocationShortcut;
bool gImageBrowserTextsLocalized = false;

QString gDragItemSearchPath;
QString gBatchScanBaseName;
std::uint16_t gBatchScanCounter = 0;
QString gOverlayImageExtension = QStringLiteral("jpg");

// Group and number of the favourites caption in the message catalogue.
constexpr std::int16_t kPrefixesGroup = 17;
constexpr int kFavoritesNumber = 13;

QString ComposeShortcut(QChar letter) {
    return kShortcutTab + gCtrlKeyName + gPlusKeyName + gShiftKeyName + gPlusKeyName + letter;
}

void ComposeShortcuts() {
    gChooseLocationShortcut = ComposeShortcut(QLatin1Char('L'));
    gExploreLocationShortcut = ComposeShortcut(QLatin1Char('O'));
}

} // namespace

std::u16string WithTraceLineEnd(const std::u16string& text) {
    const bool ends =
        text.size() >= kTraceLineEnd.size() &&
        text.compare(text.size() - kTraceLineEnd.size(), kTraceLineEnd.size(), kTraceLineEnd) == 0;
    return ends ? text : text + kTraceLineEnd;
}

QString WithCommandPrompt(const QString& line) {
    return line.startsWith(kDebugCommandPrompt) ? line : kDebugCommandPrompt + line;
}

QString CommandOfLine(const QString& line) {
    return QString(line).remove(kDebugCommandPrompt);
}

std::recursive_mutex& GetDetailViewMutex() {
    return gDetailViewMutex;
}

std::recursive_mutex& GetDetailFeedbackMutex() {
    return gDetailFeedbackMutex;
}

const std::vector<int>& GetWindowMenuIds() {
    return gWindowMenuIds;
}

void AddWindowMenuId(int id) {
    gWindowMenuIds.push_back(id);
}

void RemoveWindowMenuId(int id) {
    if (id == -1)
        return;
    const auto found = std::find(gWindowMenuIds.begin(), gWindowMenuIds.end(), id);
    if (found != gWindowMenuIds.end())
        gWindowMenuIds.erase(found);
}

const QString& GetFavoritesCaption() {
    return gFavoritesCaption;
}

const QString& GetCtrlKeyName() {
    return gCtrlKeyName;
}

const QString& GetAltKeyName() {
    return gAltKeyName;
}

const QString& GetShiftKeyName() {
    return gShiftKeyName;
}

const QString& GetPlusKeyName() {
    return gPlusKeyName;
}

const QString& GetChooseLocationShortcut() {
    if (gChooseLocationShortcut.isEmpty())
        ComposeShortcuts();
    return gChooseLocationShortcut;
}

const QString& GetExploreLocationShortcut() {
    if (gExploreLocationShortcut.isEmpty())
        ComposeShortcuts();
    return gExploreLocationShortcut;
}

void LocalizeImageBrowserTexts() {
    if (gImageBrowserTextsLocalized)
        return;
    gImageBrowserTextsLocalized = true;
    gFavoritesCaption = QString::fromStdU16String(
        LocalizeMessage(kPrefixesGroup, kFavoritesNumber, LoadResourceText("Favorites", 41852)));
    gCtrlKeyName = ResourceQString("Ctrl", 44143);
    gAltKeyName = ResourceQString("Alt", 44144);
    gShiftKeyName = ResourceQString("Shift", 44145);
    gPlusKeyName = ResourceQString("+", 44146);
    ComposeShortcuts();
}

bool AddUniqueDragPath(QStringList& paths, const QString& path) {
    gDragItemSearchPath = path;
    if (paths.contains(gDragItemSearchPath, Qt::CaseSensitive))
        return false;
    paths.append(path);
    return true;
}

const QString& GetDragItemSearchPath() {
    return gDragItemSearchPath;
}

const QString& GetOverlayImageExtension() {
    return gOverlayImageExtension;
}

void SetOverlayImageExtension(const QString& extension) {
    gOverlayImageExtension = extension;
}

bool IsMinusInfinityText(const QString& text) {
    const QString trimmed = text.trimmed();
    const QString signed_ = trimmed.startsWith(QLatin1Char('-')) ? trimmed : QLatin1Char('-') + trimmed;
    return signed_.compare(kMinusInfinityText, Qt::CaseInsensitive) == 0;
}

bool IsAtMinusInfinity(double stops, double scale) {
    if (scale <= 0)
        return false;
    return std::fabs(stops - (-16.1 * scale)) <= 0.1 / scale;
}

QString ProposeBatchScanName() {
    if (gBatchScanBaseName.isEmpty())
        gBatchScanBaseName = ResourceQString("Batch", 41565);
    return gBatchScanBaseName + QStringLiteral("%1").arg(gBatchScanCounter, 3, 10, QLatin1Char('0'));
}

void ChooseBatchScanName(const QString& fileName) {
    const QString name = QFileInfo(fileName).completeBaseName();
    if (name.isEmpty() || name == ProposeBatchScanName())
        return;
    gBatchScanBaseName = name;
    gBatchScanCounter = 0;
}

void CountBatchScanItem() {
    ++gBatchScanCounter;
}

CUpdateStopWatch gPreviewUpdateStopWatch{QStringLiteral("Updating preview")};

namespace {

std::uint32_t MonotonicTick() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

void CUpdateStopWatch::Start() {
    Start(MonotonicTick());
}

std::uint32_t CUpdateStopWatch::Stop() {
    return Stop(MonotonicTick());
}

QString PreviewUpdateTraceLine(bool applyCN, unsigned cnRadius, std::uint32_t milliseconds) {
    return QString::asprintf("Updating Preview (ApplyCN:%s CNRadius:%u) took %u millisecs",
                             applyCN ? "Yes" : "No", cnRadius, static_cast<unsigned>(milliseconds));
}

QList<QPointer<QWidget>> gVisibleThreadWindows;
