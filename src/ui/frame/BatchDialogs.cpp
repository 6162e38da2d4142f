#include "ui/frame/BatchDialogs.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "core/ResourceText.h"
#include "film/FrameManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/MessageFactory.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchLinks.h"
#include "ui/frame/TransparentBitmap.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr int kBatchDialogIcon = 110;
constexpr unsigned kBatchColorModeText = 6040;
constexpr unsigned kBatchWaitingText = 41454;
constexpr unsigned kBatchScanningText = 41455;
constexpr unsigned kBatchDoneText = 41456;
constexpr unsigned kBatchFailedText = 41457;
constexpr unsigned kBatchReplaceText = 41464;
constexpr std::int16_t kBatchFailureSection = 19;
constexpr int kBatchFailureMessage = 10;

QString BatchResourceText(const char* english, unsigned id) {
    return QString::fromStdU16String(LoadResourceText(english, id));
}

CXPStyleButtonST* AddBatchButton(QWidget* dialog, QBoxLayout* row, int id, const QString& caption,
                                 CThemeHelperST* theme) {
    auto* button = new CXPStyleButtonST(dialog);
    button->setText(caption);
    button->SetThemeHelper(theme);
    button->SetButtonStyle(CXPStyleButtonST::ePushButton);
    SetDlgItemId(button, id);
    row->addWidget(button);
    return button;
}

QLabel* AddBatchLabel(QWidget* dialog, int id) {
    auto* label = new QLabel(dialog);
    SetDlgItemId(label, id);
    return label;
}

void SetBatchDialogIcon(QWidget* dialog) {
    const QPixmap icon = LoadResourceIcon(kBatchDialogIcon);
    if (!icon.isNull())
        dialog->setWindowIcon(QIcon(icon));
}

// The info dialog's texts, by control.
struct SBatchInfoRow {
    int id;
    const char* caption;
};
constexpr SBatchInfoRow kBatchInfoRows[] = {
    {1023, "Destination"}, {1011, "Resolution"}, {1072, "Frame"},   {1007, "Height"}, {1015, "Width"},
    {1008, "Zoom"},        {1070, "Color mode"}, {417, "Size (MB)"}, {1024, "State"},  {1073, "Time"},
};

} // namespace

QString FormatBatchFailure(const QString& format, int cause) {
    QString text = format;
    static const QRegularExpression placeholder(QStringLiteral("%[di]"));
    const QRegularExpressionMatch match = placeholder.match(text);
    if (match.hasMatch())
        text.replace(match.capturedStart(), match.capturedLength(), QString::number(cause));
    if (cause == 2)
        text += QStringLiteral(" (File not found)");
    else if (cause == 3)
        text += QStringLiteral(" (Path not found)");
    return text;
}

// --- CBatchInfoDialog ---

CBatchInfoDialog::CBatchInfoDialog(CBatchItem* item) : CDialog(kTemplateId), m_item(item) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    for (const SBatchInfoRow& info : kBatchInfoRows) {
        grid->addWidget(new QLabel(QString::fromLatin1(info.caption), this), row, 0);
        QLabel* value = AddBatchLabel(this, info.id);
        if (info.id == kDestinationId) {
            value->setMinimumWidth(200);
            value->setMaximumWidth(320);
        }
        grid->addWidget(value, row++, 1);
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    AddBatchButton(this, buttons, kChooseId, QStringLiteral("Change..."), &m_theme);
    buttons->addStretch();
    AddBatchButton(this, buttons, kIdOk, QStringLiteral("OK"), &m_theme)->setDefault(true);
    AddBatchButton(this, buttons, kIdCancel, QStringLiteral("Cancel"), &m_theme);
    layout->addLayout(buttons);

    if (!item)
        return;
    m_destination = QString::fromStdU16String(item->GetDestination());
    const CImageDescription* description = item->GetDescription();
    if (description) {
        m_resolution = QString::asprintf("%i", static_cast<int>(description->m_resolution));
        if (const CFrameManager* frames = GetFrameManager())
            m_frame = QString::fromStdString(frames->GetFrameName(static_cast<std::int32_t>(description->m_frame)));
        m_height = QString::asprintf("%.2f", static_cast<double>(description->m_cropBottom - description->m_cropTop));
        m_width = QString::asprintf("%.2f", static_cast<double>(description->m_cropRight - description->m_cropLeft));
        m_zoom = QString::asprintf("%i", static_cast<int>(description->m_zoom));
    }
    const int mode = item->GetCorrection() ? item->GetCorrection()->m_mode : -1;
    if (mode >= 0 && mode <= 5)
        m_colorMode = BatchResourceText("", kBatchColorModeText + static_cast<unsigned>(mode));
    m_size = FormatMegabytes(item->GetByteSize());
    switch (item->GetState()) {
    case CBatchItem::eWaiting:
        m_state = BatchResourceText("Waiting", kBatchWaitingText) + QStringLiteral("...");
        break;
    case CBatchItem::eScanning:
        m_state = BatchResourceText("Scanning", kBatchScanningText);
        break;
    case CBatchItem::eDone:
        m_state = BatchResourceText("Done", kBatchDoneText);
        break;
    case CBatchItem::eFailed: {
        const std::u16string format =
            LocalizeMessage(kBatchFailureSection, kBatchFailureMessage, LoadResourceText("Failed (%d)", kBatchFailedText));
        m_state = FormatBatchFailure(QString::fromStdU16String(format), item->GetErrorCause());
        break;
    }
    default:
        break;
    }
    m_time = FormatHMS(item->GetEstimatedSeconds());
}

CBatchInfoDialog::~CBatchInfoDialog() = default;

QString CBatchInfoDialog::GetControlText(int id) const {
    const auto* label = dynamic_cast<QLabel*>(GetDlgItem(this, id));
    return label ? label->text() : QString();
}

bool CBatchInfoDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    SetBatchDialogIcon(this);
    m_toolTip = new CPPToolTip();
    m_toolTip->setParent(this);
    m_toolTip->Create(this);
    m_toolTip->SetBehaviour(CPPToolTip::kShowEveryTime);
    if (QWidget* destination = GetDlgItem(this, kDestinationId))
        m_toolTip->AddTool(destination, QString::fromLatin1(kDynamicTipPlaceholder));
    return true;
}

void CBatchInfoDialog::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, 1023, m_destination);
    DDX_Text(dx, 1011, m_resolution);
    DDX_Text(dx, 1072, m_frame);
    DDX_Text(dx, 1007, m_height);
    DDX_Text(dx, 1070, m_colorMode);
    DDX_Text(dx, 417, m_size);
    DDX_Text(dx, 1024, m_state);
    DDX_Text(dx, 1073, m_time);
    DDX_Text(dx, 1015, m_width);
    DDX_Text(dx, 1008, m_zoom);
}

bool CBatchInfoDialog::OnCommand(int id, int notifyCode) {
    if (id == kChooseId && notifyCode == static_cast<int>(kBnClicked)) {
        OnChooseDestination();
        return true;
    }
    return CDialog::OnCommand(id, notifyCode);
}

void CBatchInfoDialog::OnChooseDestination() {
    FillBatchLocation(0, 1);
    std::u16string chosen;
    if (GetBatchLinks().RunSaveDialog(this, 0, m_destination.toStdU16String(), chosen) != kIdOk)
        return;
    m_destination = QString::fromStdU16String(chosen);
    UpdateData(false);
}

std::intptr_t CBatchInfoDialog::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                           bool& handled) {
    if (message == kWmNotify && lParam != 0) {
        auto* display = reinterpret_cast<CPPToolTipDisplay*>(lParam);
        QWidget* control = GetDlgItem(this, kDestinationId);
        if (display->hdr.m_nCode == kPPToolTipDisplayCode && display->ti && control &&
            display->ti->m_hWnd == control) {
            handled = true;
            const QFontMetrics metrics(control->font());
            if (metrics.horizontalAdvance(m_destination) >= control->contentsRect().width()) {
                display->ti->m_sTooltip = m_destination;
                if (display->pt)
                    *display->pt = control->mapToGlobal(QPoint(0, 0));
            } else {
                display->ti->m_sTooltip.clear();
            }
            return 0;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam, handled);
}

// --- CBatchReplaceDlg ---

CBatchReplaceDlg::CBatchReplaceDlg(CBatchItem* item) : CDialog(kTemplateId), m_item(item) {
    auto* layout = new QVBoxLayout(this);
    QLabel* question = AddBatchLabel(this, kQuestionId);
    question->setWordWrap(true);
    layout->addWidget(question);
    auto* buttons = new QHBoxLayout;
    AddBatchButton(this, buttons, kNewNameId, QStringLiteral("New name..."), &m_theme);
    AddBatchButton(this, buttons, kIdOk, QStringLiteral("Replace"), &m_theme)->setDefault(true);
    AddBatchButton(this, buttons, kReplaceAllId, QStringLiteral("Replace all"), &m_theme);
    AddBatchButton(this, buttons, kIdCancel, QStringLiteral("Cancel"), &m_theme);
    layout->addLayout(buttons);
}

CBatchReplaceDlg::~CBatchReplaceDlg() = default;

QString CBatchReplaceDlg::GetQuestion() const {
    const auto* label = dynamic_cast<QLabel*>(GetDlgItem(this, kQuestionId));
    return label ? label->text() : QString();
}

bool CBatchReplaceDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetBatchDialogIcon(this);
    return true;
}

void CBatchReplaceDlg::DoDataExchange(CDataExchange* dx) {
    QString text = BatchResourceText("The file ^0 already exists. Do you want to replace it?", kBatchReplaceText);
    text.replace(QStringLiteral("^0"), m_item ? QString::fromStdU16String(m_item->GetDestination()) : QString());
    DDX_Text(dx, kQuestionId, text);
}

bool CBatchReplaceDlg::OnCommand(int id, int notifyCode) {
    if (notifyCode == static_cast<int>(kBnClicked)) {
        if (id == kNewNameId) {
            if (m_item && m_item->ChooseDestination())
                EndDialog(kNewNameId);
            return true;
        }
        if (id == kReplaceAllId) {
            EndDialog(kReplaceAllId);
            return true;
        }
    }
    return CDialog::OnCommand(id, notifyCode);
}

// --- CBatchCancel ---

CBatchCancel::CBatchCancel(const std::u16string& text)
    : CDialog(kTemplateId), m_text(QString::fromStdU16String(text)) {
    auto* layout = new QVBoxLayout(this);
    QLabel* label = AddBatchLabel(this, kTextId);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* buttons = new QHBoxLayout;
    AddBatchButton(this, buttons, kIdOk, QStringLiteral("Continue"), &m_theme)->setDefault(true);
    AddBatchButton(this, buttons, kStopId, QStringLiteral("Stop"), &m_theme);
    layout->addLayout(buttons);
}

CBatchCancel::~CBatchCancel() = default;

bool CBatchCancel::OnInitDialog() {
    CDialog::OnInitDialog();
    SetBatchDialogIcon(this);
    return true;
}

void CBatchCancel::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, kTextId, m_text); }

bool CBatchCancel::OnCommand(int id, int notifyCode) {
    if (id == kStopId && notifyCode == static_cast<int>(kBnClicked)) {
        EndDialog(kStopId);
        return true;
    }
    return CDialog::OnCommand(id, notifyCode);
}

// --- The runs ---

int RunBatchReplace(CBatchReplaceDlg& dialog) {
    const int result = RunModalDialog(&dialog);
    switch (result) {
    case kIdOk:
    case CBatchReplaceDlg::kNewNameId:
    case CBatchReplaceDlg::kReplaceAllId:
        return result;
    default:
        return kIdCancel;
    }
}

bool RunBatchInfo(CBatchInfoDialog& dialog) { return RunModalDialog(&dialog) == kIdOk; }

bool RunBatchCancel(CBatchCancel& dialog) { return RunModalDialog(&dialog) == kIdOk; }
