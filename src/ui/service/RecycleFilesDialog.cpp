#include "ui/service/RecycleFilesDialog.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <utility>

#include <QAction>
#include <QBitmap>
#include <QCheckBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QToolButton>

#include "core/AppState.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "platform/ProcessSpawn.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/SystemUtilities.h"
#include "ui/kit/WindowPlacement.h"

namespace {

// The dialog's own layout: its first size, the margins and the controls below the list.
constexpr int kRecycleDialogWidth = 460;
constexpr int kRecycleDialogHeight = 320;
constexpr int kRecycleMargin = 7;
constexpr int kRecycleButtonWidth = 75;
constexpr int kRecycleButtonHeight = 23;
constexpr int kRecycleCheckHeight = 20;
constexpr int kRecycleTrashButtonWidth = 32;
// Width of one picture of the header's check-image strip; the second is "all checked".
constexpr int kRecycleHeaderImageWidth = 16;
constexpr int kRecycleHeaderAllChecked = 1;

std::mutex g_recyclePreviewLock;
RecyclePreviewWindowSource g_recyclePreviewSource;

IPreviewWindowLink* FindRecyclePreviewWindow() {
    RecyclePreviewWindowSource source;
    {
        std::lock_guard<std::mutex> lock(g_recyclePreviewLock);
        source = g_recyclePreviewSource;
    }
    if (source)
        return source();
    IAppLink* app = GetAppLink();
    return app ? app->GetPreviewWindow() : nullptr;
}

// The list's header. The first column is narrow: a title wider than its section ends in an
// ellipsis, as a list header's title does, instead of being cut off on both sides of its
// centre (the header of this Qt draws a title whole, whatever its section's width).
class CEllipsisHeader : public QHeaderView {
public:
    explicit CEllipsisHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        int room = sectionSize(logicalIndex) - 2 * margin;
        if (!option->icon.isNull())
            room -= style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this) + margin;
        option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(0, room));
    }
};

QIcon HeaderCheckImage(int index) {
    QPixmap strip = LoadResourceBitmap(QString::number(CRecycleFilesDialog::kHeaderImagesId));
    if (strip.isNull() || strip.width() < (index + 1) * kRecycleHeaderImageWidth)
        return {};
    QPixmap image = strip.copy(index * kRecycleHeaderImageWidth, 0, kRecycleHeaderImageWidth, strip.height());
    image.setMask(image.createMaskFromColor(QColor(255, 0, 255)));
    return QIcon(image);
}

} // namespace

void SetRecyclePreviewWindowSource(RecyclePreviewWindowSource source) {
    std::lock_guard<std::mutex> lock(g_recyclePreviewLock);
    g_recyclePreviewSource = std::move(source);
}

CRecycleFilesDialog::CRecycleFilesDialog(QWidget* parent) : QDialog(parent) {
    resize(kRecycleDialogWidth, kRecycleDialogHeight);
    m_list = new QTableWidget(this);
    SetDlgItemId(m_list, kFileListId);
    m_list->setHorizontalHeader(new CEllipsisHeader(m_list));
    m_permanentBox = new QCheckBox(this);
    SetDlgItemId(m_permanentBox, kPermanentId);
    m_trashButton = new QToolButton(this);
    SetDlgItemId(m_trashButton, kTrashButtonId);
    m_trashMenu = new QMenu(m_trashButton);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetDlgItemId(m_ok, IDOK);
    SetDlgItemId(m_cancel, IDCANCEL);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_permanentBox, &QCheckBox::clicked, this, [this] { ReadPermanentBox(); });
}

CRecycleFilesDialog::~CRecycleFilesDialog() = default;

void CRecycleFilesDialog::Arrange() {
    const int bottom = height() - kRecycleMargin;
    const int buttonTop = bottom - kRecycleButtonHeight;
    const int checkTop = buttonTop - kRecycleMargin - kRecycleCheckHeight;
    m_list->setGeometry(kRecycleMargin, kRecycleMargin, m_list->width(), std::max(1, checkTop - 2 * kRecycleMargin));
    FitWindowToParent(m_list, false, kRecycleMargin, 0);
    m_permanentBox->setGeometry(kRecycleMargin, checkTop, width() - 2 * kRecycleMargin, kRecycleCheckHeight);
    m_trashButton->setGeometry(kRecycleMargin, buttonTop, kRecycleTrashButtonWidth, kRecycleButtonHeight);
    m_cancel->setGeometry(width() - kRecycleMargin - kRecycleButtonWidth, buttonTop, kRecycleButtonWidth,
                          kRecycleButtonHeight);
    m_ok->setGeometry(m_cancel->x() - kRecycleMargin - kRecycleButtonWidth, buttonTop, kRecycleButtonWidth,
                      kRecycleButtonHeight);
}

void CRecycleFilesDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Arrange();
}

std::vector<CRecycleFilesDialog::CColumn> CRecycleFilesDialog::GetColumns() const {
    return {{m_permanentBox->text(), 20}, {ResourceQString("File", 44137), 100}};
}

void CRecycleFilesDialog::UpdateHeaderText() {
    if (QTableWidgetItem* header = m_list->horizontalHeaderItem(0))
        header->setText(m_permanentBox->text());
}

void CRecycleFilesDialog::OnInitDialog() {
    Arrange();

    // The Trash menu button: the dialog runs the menu's commands.
    const QPixmap icon = LoadResourceIcon(kTrashButtonIconId);
    if (!icon.isNull())
        m_trashButton->setIcon(QIcon(icon));
    m_trashButton->setToolTip(ResourceQString("Explore Recycle Bin", 44194));
    m_trashButton->setPopupMode(QToolButton::InstantPopup);
    m_trashMenu->clear();
    const std::pair<int, const char*> commands[] = {{kExploreTrashCommand, "Explore Recycle Bin"},
                                                    {kEmptyTrashCommand, "Empty Recycle Bin"},
                                                    {kRestoreTrashCommand, "Restore Recycle Bin"}};
    for (const auto& [command, text] : commands) {
        QAction* action = m_trashMenu->addAction(QString::fromUtf8(text));
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command = command] { OnTrashCommand(command); });
    }
    m_trashButton->setMenu(m_trashMenu);

    // The check box first, so that the first column takes its caption.
    m_permanentBox->setChecked(m_mode == kRecycleModePermanent);
    m_permanentBox->setText(ResourceQString("", m_permanentBox->isChecked() ? 44135 : 44134));

    // Columns: each takes its nominal share of the list's client width.
    const std::vector<CColumn> columns = GetColumns();
    m_list->setColumnCount(static_cast<int>(columns.size()));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    const int total = std::accumulate(columns.begin(), columns.end(), 0,
                                      [](int sum, const CColumn& column) { return sum + column.width; });
    const int client = m_list->viewport()->width();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        auto* header = new QTableWidgetItem(columns[i].title);
        header->setTextAlignment(i == 0 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        if (i == 0)
            header->setIcon(HeaderCheckImage(kRecycleHeaderAllChecked));
        m_list->setHorizontalHeaderItem(i, header);
        m_list->setColumnWidth(i, total > 0 ? client * columns[i].width / total : 0);
    }

    if (m_windowRect.isEmpty())
        CenterWindow(this);
    else
        setGeometry(m_windowRect);

    // The rows, all checked.
    m_list->setUpdatesEnabled(false);
    m_list->setRowCount(static_cast<int>(m_paths.size()));
    for (int row = 0; row < static_cast<int>(m_paths.size()); ++row) {
        auto* check = new QTableWidgetItem();
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        check->setCheckState(Qt::Checked);
        check->setTextAlignment(Qt::AlignCenter);
        m_list->setItem(row, 0, check);
        auto* path = new QTableWidgetItem(QString::fromStdU16String(m_paths[row]));
        path->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_list->setItem(row, 1, path);
    }
    m_list->setUpdatesEnabled(true);

    ReadPermanentBox();
    const QPixmap small = LoadResourceIcon(kSmallIconId);
    if (!small.isNull())
        setWindowIcon(QIcon(small));
}

void CRecycleFilesDialog::ReadPermanentBox() {
    m_permanent = m_permanentBox->isChecked();
    m_mode = m_permanent ? kRecycleModePermanent : kRecycleModeTrash;
    m_permanentBox->setText(ResourceQString("", m_permanent ? 44135 : 44134));
    UpdateHeaderText();
    setWindowTitle(ResourceQString("", m_permanent ? 44131 : 44132));
}

bool CRecycleFilesDialog::IsRowChecked(int row) const {
    const QTableWidgetItem* item = m_list->item(row, 0);
    return item && item->checkState() == Qt::Checked;
}

void CRecycleFilesDialog::SetRowChecked(int row, bool checked) {
    if (QTableWidgetItem* item = m_list->item(row, 0))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool CRecycleFilesDialog::ApplyChoice() {
    bool asked = false;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const bool checked = IsRowChecked(row);
        const QTableWidgetItem* pathItem = m_list->item(row, 1);
        const std::string path = pathItem ? pathItem->text().toStdString() : std::string();
        int index = -1;
        if (m_view) {
            index = m_view->FindFileIndex(path);
            if (index < 0)
                continue;
        }
        if (checked && m_permanent && !asked && !IsKeyHeld(eHeldKeyShift)) {
            asked = true;
            const std::u16string caption = LoadResourceText("Delete", 41686);
            const int answer = AppMessageBoxEx(
                LoadResourceText("Are you sure you want to permanently delete the selected images?. Press shift key "
                                 "to skip this warning.",
                                 41685),
                ToWindowHandle(this), caption.c_str(), MB_OKCANCEL, -1);
            if (answer != IDOK)
                return false;
        }
        if (m_view && m_view->SetIconSelected(index, checked) != checked)
            m_view->UpdateFileIcon(path);
    }
    return true;
}

void CRecycleFilesDialog::RememberWindowRect() {
    m_windowRect = geometry();
}

void CRecycleFilesDialog::OnOk() {
    m_permanent = m_permanentBox->isChecked();
    if (!ApplyChoice())
        return;
    RememberWindowRect();
    accept();
}

void CRecycleFilesDialog::reject() {
    RememberWindowRect();
    QDialog::reject();
}

int CRecycleFilesDialog::DoModal() {
    setModal(true);
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CRecycleFilesDialog::OnTrashCommand(int command) {
    switch (command) {
    case kExploreTrashCommand:
        // A failure to start the file manager is not reported.
        StartXdgOpen("trash:///");
        break;
    case kEmptyTrashCommand:
        if (EmptyTrash() && !IsAppQuitting()) {
            if (IPreviewWindowLink* preview = FindRecyclePreviewWindow())
                preview->PostMessage(kRefreshImageStatusMessage, 0, 0);
        }
        break;
    case kRestoreTrashCommand:
        // Every item found is restored once.
        m_trashItems = ListTrashItems();
        for (const CTrashItem& item : m_trashItems)
            RestoreTrashItem(item);
        break;
    default:
        break;
    }
}
