#include "ui/service/DeviceListDialog.h"

#include <algorithm>
#include <new>

#include <QCloseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/IniFile.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "devices/DeviceManager.h"
#include "devices/HWInterface.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/WindowPlacement.h"

namespace {

constexpr std::uint32_t kDlTraceMask = 16;
const QColor kDlBackground(237, 244, 254);

// A device whose transport is real (not missing and not virtual).
bool DlHasHardware(const CDevice* device) {
    CHWInterface* hw = device != nullptr ? device->GetInterface() : nullptr;
    return hw != nullptr && !hw->IsVirtual();
}

} // namespace

// --- the list ---

CDeviceList::CDeviceList(QWidget* parent) : CGenericListBox<CDeviceData>(parent) {
    setMouseTracking(true);
    const auto icon = [](int id) {
        const QPixmap pixmap = LoadResourceIcon(id);
        return pixmap.isNull() ? pixmap : pixmap.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    m_currentIcon = icon(kCurrentIcon);
    m_cameraIcon = icon(kCameraIcon);
    m_scannerIcon = icon(kScannerIcon);
}

int CDeviceList::MeasureItem(int) const {
    return kLineHeight;
}

QString CDeviceList::GetLineText(int index) const {
    const CDeviceData* data = GetItem(index);
    if (data == nullptr)
        return QString();
    return QString::fromStdString(data->m_address + " " + data->m_model + " " + data->m_name);
}

void CDeviceList::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) {
    const CDeviceData* data = GetItem(index);
    if (data == nullptr)
        return;
    painter.fillRect(rect, selected ? palette().highlight().color() : kDlBackground);
    painter.setPen(selected ? palette().highlightedText().color() : palette().text().color());
    const int x0 = rect.left();
    const int w = rect.width();
    // The current device's mark, then the device kind (bit 1 camera, bit 2 scanner).
    const auto drawIcon = [&](int left, const QPixmap& icon) {
        if (!icon.isNull())
            painter.drawPixmap(QRect(left, rect.top() + 1, 16, 16), icon);
    };
    if ((data->m_flags & 1) != 0) {
        if (m_currentIcon.isNull())
            painter.drawText(QRect(x0 + 4, rect.top() + 1, 16, 16), Qt::AlignCenter, QStringLiteral("•"));
        drawIcon(x0 + 4, m_currentIcon);
    }
    if ((data->m_flags & 2) != 0)
        drawIcon(x0 + 24, m_cameraIcon);
    else if ((data->m_flags & 4) != 0)
        drawIcon(x0 + 24, m_scannerIcon);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    const QFontMetrics metrics(font());
    m_clipMarks.ForgetFrom(count() * 3);
    auto draw = [&](int column, int left, int right, const std::string& text) {
        const QRect box(left, rect.top(), std::max(right - left, 0), rect.height());
        painter.drawText(box, flags,
                         m_clipMarks.Elide(index * 3 + column, metrics, QString::fromStdString(text), Qt::ElideMiddle,
                                           box.width()));
    };
    // At least 30 pixels, and wide enough for every line's address in the list's font.
    int address = 30;
    for (int i = 0; i < count(); ++i)
        if (const CDeviceData* line = GetItem(i))
            address = std::max(address, metrics.horizontalAdvance(QString::fromStdString(line->m_address)) + 2);
    const int model = std::max(x0 + 38 + w / 2, x0 + 82 + address);
    draw(0, x0 + 44, x0 + 44 + address, data->m_address);
    draw(1, x0 + 48 + address, model, data->m_model);
    draw(2, model + 4, x0 + 2 + w, data->m_name);
}

bool CDeviceList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QListWidgetItem* item = itemAt(help->pos());
        const int index = item != nullptr ? row(item) : -1;
        if (index >= 0) {
            const QString text = GetLineText(index);
            QRect line = visualItemRect(item);
            line.translate(44, 0);
            line.setTop(line.top() + 2);
            line.setBottom(line.top() + 16);
            // Only a text that does not fit its line gets a tip.
            if (QFontMetrics(font()).horizontalAdvance(text) >= line.width()) {
                QToolTip::showText(viewport()->mapToGlobal(line.topLeft()), text, this);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return CGenericListBox<CDeviceData>::viewportEvent(event);
}

// --- the dialog ---

CDeviceListDialog::CDeviceListDialog(CDeviceManager* manager, QWidget* parent)
    : CToolWindow(kTemplateId, parent), m_pManager(manager) {
    setWindowTitle(QStringLiteral("Devices"));
    auto* layout = new QVBoxLayout(this);
    m_pList = new CDeviceList(this);
    SetDlgItemId(m_pList, kListId);
    layout->addWidget(m_pList, 1);
    // The buttons and the check box are themed buttons on the shared theme helper.
    const auto themed = [this](int id, int style, const char* text) {
        auto* button = new CXPStyleButtonST(this);
        SetupThemedButton(*button, id, this, style, false, &m_theme);
        button->setText(QString::fromLatin1(text));
        return button;
    };
    m_pModalChanges = themed(kModalChangesId, CXPStyleButtonST::eCheckBox, "Show device changes in a modal dialog");
    layout->addWidget(m_pModalChanges);
    auto* row = new QHBoxLayout;
    m_pControlPanels = themed(kControlPanelsId, CXPStyleButtonST::ePushButton, "Control panels");
    m_pRescan = themed(kRescanId, CXPStyleButtonST::ePushButton, "Rescan");
    m_pSelect = themed(kSelectId, CXPStyleButtonST::ePushButton, "Select");
    m_pOk = themed(IDOK, CXPStyleButtonST::ePushButton, "OK");
    row->addWidget(m_pControlPanels);
    row->addWidget(m_pRescan);
    row->addStretch();
    row->addWidget(m_pSelect);
    row->addWidget(m_pOk);
    layout->addLayout(row);
    resize(kTemplateWidth, kTemplateHeight);
    connect(m_pRescan, &QPushButton::clicked, this, [this] { OnRescan(); });
    connect(m_pSelect, &QPushButton::clicked, this, [this] { OnSelectDevice(); });
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pModalChanges, &QPushButton::clicked, this, [this] { OnModalChanges(); });
    connect(m_pList, &QListWidget::currentRowChanged, this, [this](int) { UpdateSelectButton(); });
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this] { OnSelectDevice(); });
    if (m_pManager != nullptr)
        m_pManager->Rescan(IsKeyHeld(eHeldKeyAlt), nullptr);
}

CDeviceListDialog::~CDeviceListDialog() {
    if (m_pList != nullptr)
        m_pList->DeleteAll();
}

std::string CDeviceListDialog::AddressOf(const CDevice* device) {
    if (!DlHasHardware(device))
        return "NC";
    const CDeviceID id = device->GetInterface()->GetDeviceID();
    char text[32];
    std::snprintf(text, sizeof(text), "%i-%i", id.GetBus(), id.GetUnit());
    return std::string(text) + " " + (id.GetBus() <= 8 ? " S" : " F");
}

void CDeviceListDialog::FillList() {
    m_pList->DeleteAll();
    if (m_pManager == nullptr)
        return;
    try {
        for (std::size_t i = 0; i < m_pManager->GetDeviceCount(); ++i) {
            const CDevice* device = m_pManager->GetDevice(static_cast<int>(i));
            if (device == nullptr)
                continue;
            auto data = std::make_unique<CDeviceData>();
            if (static_cast<int>(i) == m_pManager->GetCurrentIndex())
                data->m_flags |= 1;
            if (device->GetType() == kDeviceTypeCamera)
                data->m_flags |= 2;
            else if (device->GetType() == kDeviceTypeScanner)
                data->m_flags |= 4;
            data->m_address = AddressOf(device);
            data->m_model = device->GetModelName();
            data->m_name = device->GetName().empty() ? std::string(" ") : device->GetName();
            const int line = m_pList->AddItem(data.get());
            if (line < 0)
                break;
            data.release();
            if (static_cast<int>(i) == m_pManager->GetCurrentIndex())
                m_pList->setCurrentRow(line);
        }
    } catch (const std::bad_alloc&) {
        AppMessageBoxById(41787);
    }
}

void CDeviceListDialog::Refill() {
    FillList();
    m_pList->viewport()->update();
    if (m_pManager != nullptr)
        m_pList->setCurrentRow(m_pManager->GetCurrentIndex());
    UpdateSelectButton();
}

void CDeviceListDialog::UpdateSelectButton() {
    const int selected = m_pList->currentRow();
    bool enable = selected >= 0 && m_pManager != nullptr && selected != m_pManager->GetCurrentIndex() &&
                  DlHasHardware(m_pManager->GetDevice(selected));
    m_pSelect->setEnabled(enable);
}

void CDeviceListDialog::OnSelectDevice() {
    const int selected = m_pList->currentRow();
    if (m_pManager == nullptr || selected < 0 || selected == m_pManager->GetCurrentIndex())
        return;
    if (!DlHasHardware(m_pManager->GetDevice(selected)))
        return;
    if (CDeviceData* old = m_pList->GetItem(m_pManager->GetCurrentIndex()))
        old->m_flags &= ~1;
    CDeviceData* chosen = m_pList->GetItem(selected);
    if (chosen != nullptr && (chosen->m_flags & 1) == 0) {
        chosen->m_flags |= 1;
        TraceLog(kDlTraceMask, "CDeviceListDialog::OnSelectDevice user selected new device");
        // Closes the previous device and opens the new one.
        m_pManager->Activate(static_cast<std::int16_t>(selected));
        m_pManager->ActivateDevice(static_cast<std::int16_t>(selected), true);
        UpdateSelectButton();
    }
    m_pList->viewport()->update();
}

void CDeviceListDialog::OnRescan() {
    if (m_pManager == nullptr)
        return;
    m_pManager->Rescan(IsKeyHeld(eHeldKeyAlt), nullptr);
    Refill();
}

void CDeviceListDialog::OnModalChanges() {
    if (IAppLink* app = GetAppLink())
        app->SetShowDeviceChangesModal(m_pModalChanges->isChecked());
}

bool CDeviceListDialog::OnInitDialog() {
    // The control panels of another system have no counterpart here.
    m_pControlPanels->setEnabled(false);
    CToolWindow::OnInitDialog();
    // As wide as the template, and never so narrow that the buttons' texts are cut off.
    m_nMinWidth = std::max({width(), layout() != nullptr ? layout()->minimumSize().width() : 0, 100});
    if (width() < m_nMinWidth)
        resize(m_nMinWidth, height());
    // Never narrower than the template, never taller than the screen less 40.
    setMinimumSize(m_nMinWidth, 187);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setMaximumHeight(std::max(screen->virtualGeometry().height() - 40, 187));
    // Centred on its owner until a stored place says otherwise.
    CenterWindow(this);
    RestorePosition();
    RestoreWindowState(kWindowStateIndex, GetAppPreferences(), this, false);
    setEnabled(true);
    if (IAppLink* app = GetAppLink())
        m_pModalChanges->setChecked(app->GetShowDeviceChangesModal());
    if (m_pManager != nullptr)
        Refill();
    m_pModalChanges->setToolTip(QString::fromStdU16String(
        LoadResourceText("Show device changes in a modal dialog.", 41807)));
    m_pControlPanels->setToolTip(QString::fromStdU16String(
        LoadResourceText("Open System & Scanners/Cameras control panels.", 41808)));
    m_pSelect->setToolTip(QString::fromStdU16String(LoadResourceText("Select the highlighted device.", 41809)));
    return true;
}

void CDeviceListDialog::RestorePosition() {
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), false);
    if (!ini.Load(nullptr))
        return;
    const QRect now = geometry();
    int top = ini.GetInt(kSection, "DeviceListMenuTopKey", now.top());
    int left = ini.GetInt(kSection, "DeviceListMenuLeft", now.left());
    int right = ini.GetInt(kSection, "DeviceListMenuRightKey", now.left() + now.width());
    int bottom = ini.GetInt(kSection, "DeviceListMenuBottomKey", now.top() + now.height());
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (right - left <= 0 || bottom - top <= 0)
        return;
    setGeometry(left, top, std::max(right - left, m_nMinWidth), bottom - top);
}

void CDeviceListDialog::StorePosition() {
    const std::string path = BuildUserLinksIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    if (!ini.Load(nullptr))
        return;
    const QRect now = geometry();
    ini.SetInt(kSection, "DeviceListMenuTopKey", now.top());
    ini.SetInt(kSection, "DeviceListMenuLeft", now.left());
    ini.SetInt(kSection, "DeviceListMenuRightKey", now.left() + now.width());
    ini.SetInt(kSection, "DeviceListMenuBottomKey", now.top() + now.height());
}

void CDeviceListDialog::OnOK() {
    StorePosition();
    done(IDOK);
}

void CDeviceListDialog::OnCancel() {
    StorePosition();
    done(IDCANCEL);
}

void CDeviceListDialog::closeEvent(QCloseEvent* event) {
    StoreWindowState(this, GetAppPreferences(), kWindowStateIndex, false);
    event->accept();
    QDialog::closeEvent(event);
}

int CDeviceListDialog::DoModal() {
    OnInitDialog();
    setModal(true);
    const int result = exec();
    StoreWindowState(this, GetAppPreferences(), kWindowStateIndex, false);
    m_pList->DeleteAll();
    return result == IDOK ? IDOK : IDCANCEL;
}
