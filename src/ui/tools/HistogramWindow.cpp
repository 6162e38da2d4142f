#include "ui/tools/HistogramWindow.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "pipeline/ImageData.h"
#include "settings/ImageCorrection.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/CorrectionToolServices.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/WindowGlobals.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewNeighbours.h"

namespace {

// The level fields: control, kind, channel.
struct SHistogramField {
    int id;
    int kind;
    int channel;
};
constexpr SHistogramField kHistogramFields[] = {
    {1034, 0, 0}, {1046, 1, 0}, {1035, 2, 0}, {1036, 0, 1}, {1037, 1, 1}, {1038, 2, 1},
    {1039, 0, 2}, {1040, 1, 2}, {1041, 2, 2}, {1042, 0, 3}, {1043, 1, 3}, {1044, 2, 3},
};
constexpr int kHistogramViewIds[4] = {1033, 1005, 1006, 1007};
// Labels of the channel rows, hidden in camera mode.
constexpr int kChannelLabelIds[] = {1454, 1455, 1456, 1457, 1458, 1459, 1449, 1450, 1451};
constexpr int kHistogramAnchorId = 1188;
constexpr int kHistogramDisclosureId = 1187;
constexpr int kFieldHeight = 20;
constexpr int kViewWidth = 284;
// One character of a dot label, and the window: wide enough for the views and a whole
// three-digit label beside the master view.
constexpr int kDotLabelWidth = 7;
constexpr int kWindowWidth = 8 + kViewWidth + 3 * kDotLabelWidth + 5;
constexpr int kNeverApplied = -9999;
// The dot labels: one character of the dot's "%3d" text in each control, from the top.
constexpr int kShadowDotLabelIds[3] = {1271, 1256, 1257};
constexpr int kHighlightDotLabelIds[3] = {1253, 1254, 1255};

// Pick tools and their cursors.
constexpr int kShadowPickTool = 1;
constexpr int kNeutralPickTool = 2;
constexpr int kHighlightPickTool = 3;

// The channels' names are those of the gradation window's channel list.
constexpr int kChannelNameFirstString = 47083;

QString ChannelName(int channel) {
    static const char* const channels[4] = {"Master", "Red", "Green", "Blue"};
    return QString::fromStdU16String(
        LoadResourceText(channels[channel], static_cast<unsigned>(kChannelNameFirstString + channel)));
}

QString LevelFieldName(int kind, int channel) {
    static const char* const kinds[3] = {"shadow", "midtone", "highlight"};
    return ChannelName(channel) + u' ' + QString::fromStdU16String(LoadResourceText(kinds[kind], 0));
}

} // namespace

// The window as the preview's histogram neighbour: the preview marks the levels under its
// cursor, asks for fresh histograms after a render or a crop change, and has the picked
// levels taken over after a point pick.
class CHistogramPreviewNeighbour : public IPreviewHistogram {
public:
    explicit CHistogramPreviewNeighbour(CHistogramWindow* window) : m_pWindow(window) {}
    bool ShowsLiveHistogram() override { return m_pWindow && m_pWindow->isVisible(); }
    void UpdateHistograms() override {
        if (m_pWindow)
            m_pWindow->UpdateHistograms();
    }
    bool ShowsOutput() override { return m_pWindow && m_pWindow->ShowsOutputHistogram(); }
    void MarkValues(const std::uint16_t* values) override {
        if (m_pWindow && values)
            m_pWindow->ShowCursorLevels(values[0], values[1], values[2]);
    }
    void SyncToolButton() override {
        if (m_pWindow)
            m_pWindow->SyncToolButton();
    }
    void ReadLevels() override {
        if (m_pWindow)
            m_pWindow->SaveChannelLevels();
    }
    void SyncMasterLevels(bool flag) override {
        if (m_pWindow)
            m_pWindow->SyncMasterLevels(flag);
    }

private:
    QPointer<CHistogramWindow> m_pWindow;
};

CHistogramWindow::CHistogramWindow(CToolManager* toolManager, IPreviewViewLink* view)
    : CToolWindow(toolManager, view, kToolNumber) {
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Histogram", 0)));
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(kPendingDelayMs);
    connect(m_pTimer, &QTimer::timeout, this, [this] { OnPendingTimer(); });
    BuildControls();
}

CHistogramWindow::~CHistogramWindow() {
    if (auto* preview = dynamic_cast<CPreview*>(GetView()); preview && m_pNeighbour) {
        CPreviewNeighbours neighbours = preview->GetNeighbours();
        if (neighbours.histogram == m_pNeighbour.get()) {
            neighbours.histogram = nullptr;
            preview->SetNeighbours(neighbours);
        }
    }
    m_pTimer->stop();
    m_PendingIds.clear();
    m_AppliedValues.clear();
    m_ReloadTools.reset();
}

void CHistogramWindow::BuildControls() {
    resize(kWindowWidth, 480);
    auto place = [this](QWidget* widget, int id, int x, int y, int w, int h) {
        SetDlgItemId(widget, id);
        widget->setGeometry(x, y, w, h);
        return widget;
    };
    // Master view and fields.
    place(new QLabel(QStringLiteral("Input"), this), eInputLabel, 8, 4, 60, 14)->hide();
    for (int c = 0; c < 4; ++c) {
        auto* histogram = new CHistogramView(this);
        histogram->setAccessibleName(ChannelName(c) + u' ' + windowTitle().toLower());
        m_pViews[static_cast<std::size_t>(c)] = histogram;
    }
    place(m_pViews[0], eMasterView, 8, 18, kViewWidth, 96);
    const int rowY[4] = {116, 246, 334, 422};
    for (const SHistogramField& f : kHistogramFields) {
        auto* field = new CEditHistogramVal(this);
        field->SetKind(f.kind, f.channel);
        field->SetFieldOwner(this);
        // No caption stands beside a level field: its name says whose level it is.
        field->setAccessibleName(LevelFieldName(f.kind, f.channel));
        const int x = f.kind == 0 ? 8 : f.kind == 1 ? 128 : 8 + kViewWidth - 44;
        place(field, f.id, x, rowY[f.channel], 44, kFieldHeight);
        m_Fields[f.id] = field;
        const int id = f.id;
        connect(field, &QLineEdit::textChanged, this, [this, id] { OnFieldEdited(id); });
    }
    // The disclosure and the lower part.
    m_DisclosureButton = new CDisclosureButton(this);
    place(m_DisclosureButton, kHistogramDisclosureId, 8, 142, 16, 16);
    m_DisclosureButton->setAccessibleName(QString::fromStdU16String(LoadResourceText("Channels and pickers", 0)));
    auto* anchor = new QWidget(this);
    place(anchor, kHistogramAnchorId, 0, 160, kWindowWidth, 320);
    anchor->lower();
    auto button = [&](int id, int x, bool check) {
        auto* b = new CXPStyleButtonST(this);
        place(b, id, x, 164, 26, 24);
        if (check) {
            b->SetButtonStyle(CXPStyleButtonST::eBitmapCheck);
            b->setCheckable(true);
        }
        return b;
    };
    m_AutoButton = button(eAutoButton, 8, false);
    m_KeepCastButton = button(eKeepCastButton, 110, false);
    m_OutputButton = button(eOutputButton, 140, true);
    m_FStopButton = button(eFStopButton, 170, true);
    m_FStopButton->hide();
    auto mode = [&](int id, int x) {
        auto* b = new CModeButton(this);
        place(b, id, x, 164, 26, 24);
        return b;
    };
    m_ShadowPickButton = mode(eShadowPick, 206);
    m_NeutralPickButton = mode(eNeutralPick, 234);
    m_HighlightPickButton = mode(eHighlightPick, 262);
    // The names of their pictures, and what they do.
    m_ShadowPickButton->SetPictureName(QStringLiteral("PickShadow"));
    m_NeutralPickButton->SetPictureName(QStringLiteral("PickNeutral"));
    m_HighlightPickButton->SetPictureName(QStringLiteral("PickHighlight"));
    m_ShadowPickButton->setText(QString::fromStdU16String(LoadResourceText("Pick shadow point", 0)));
    m_NeutralPickButton->setText(QString::fromStdU16String(LoadResourceText("Pick neutral point", 0)));
    m_HighlightPickButton->setText(QString::fromStdU16String(LoadResourceText("Pick highlight point", 0)));
    // Channel rows.
    const char* names[3] = {"Red", "Green", "Blue"};
    const int labelIds[3] = {1449, eGreenLabel, eBlueLabel};
    const int viewY[3] = {208, 296, 384};
    for (int c = 0; c < 3; ++c) {
        place(new QLabel(QString::fromLatin1(names[c]), this), labelIds[c], 8, viewY[c] - 14, 80, 14);
        place(m_pViews[static_cast<std::size_t>(c + 1)], kHistogramViewIds[c + 1], 8, viewY[c], kViewWidth, 36);
    }
    // Row captions of the channel fields.
    const int captionIds[6] = {1454, 1455, 1456, 1457, 1458, 1459};
    for (int i = 0; i < 6; ++i)
        place(new QLabel(this), captionIds[i], 60 + (i % 2) * 130, rowY[1 + i / 2] + 2, 60, 14);
    // The dot labels beside the master view's output dots: a row of three characters that
    // reads as the value, the highlight dot's at the top, the shadow dot's at the bottom.
    for (int i = 0; i < 3; ++i) {
        auto* highlight = new QLabel(this);
        auto* shadow = new QLabel(this);
        for (QLabel* label : {highlight, shadow}) {
            label->setAlignment(Qt::AlignCenter);
            QFont font = label->font();
            font.setPointSize(7);
            label->setFont(font);
        }
        const int x = 8 + kViewWidth + i * kDotLabelWidth;
        place(highlight, kHighlightDotLabelIds[i], x, 19, kDotLabelWidth, 11);
        place(shadow, kShadowDotLabelIds[i], x, 97, kDotLabelWidth, 11);
    }
    place(new QLabel(this), 1450, 60, rowY[2] - 30, 10, 10)->hide();
    place(new QLabel(this), 1451, 60, rowY[3] - 30, 10, 10)->hide();
}

CEditHistogramVal* CHistogramWindow::GetField(int controlId) const {
    const auto it = m_Fields.find(controlId);
    return it == m_Fields.end() ? nullptr : it->second;
}

CImageCorrection* CHistogramWindow::GetRecord() const {
    return m_pImageData ? m_pImageData->GetCorrection() : nullptr;
}

bool CHistogramWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    m_FullHeight = height();
    m_AutoButton->SetBitmaps(479);
    m_KeepCastButton->SetBitmaps(483);
    m_OutputButton->SetBitmaps(498);
    m_FStopButton->SetBitmaps(562);
    const CPreferencesPC* preferences = GetAppPreferences();
    m_FStopButton->SetCheck(preferences && preferences->GetShowAsFStops() ? 1 : 0);

    connect(m_AutoButton, &QPushButton::clicked, this, [this] { OnAutoCorrections(); });
    connect(m_KeepCastButton, &QPushButton::clicked, this,
            [this] { OnKeepCast((QApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0); });
    connect(m_OutputButton, &QPushButton::clicked, this, [this] { UpdateHistograms(); });
    connect(m_FStopButton, &QPushButton::clicked, this, [this] { OnFStopDisplay(); });
    connect(m_DisclosureButton, &QAbstractButton::clicked, this, [this] { OnDisclosure(); });
    for (CModeButton* b : {m_ShadowPickButton, m_NeutralPickButton, m_HighlightPickButton}) {
        const int id = b->objectName().toInt();
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnPickButton(id); });
    }

    // The pick tools of the preview.
    if (ICorrectionToolServices* services = GetCorrectionToolServices(); services && GetToolManager()) {
        const struct {
            int tool, kind, cursor;
            CModeButton* button;
        } picks[] = {{kShadowPickTool, 0, 4005, m_ShadowPickButton},
                     {kNeutralPickTool, 1, 270, m_NeutralPickButton},
                     {kHighlightPickTool, 2, 147, m_HighlightPickButton}};
        for (const auto& pick : picks)
            if (CToolHandler* tool = services->CreatePickTool(pick.kind, GetView(), pick.button, pick.cursor, this))
                GetToolManager()->SetTool(pick.tool, tool);
    }
    // The reload tools right of the auto button.
    if (ICorrectionToolServices* services = GetCorrectionToolServices()) {
        const CImageCorrection* record = GetRecord();
        const QPoint at = m_AutoButton->geometry().topRight() + QPoint(1, 0);
        m_ReloadTools = services->CreateReloadTools(this, record ? record->m_applyHistogram != 0 : true, at, 2);
        if (m_ReloadTools)
            RegisterReloadTools(m_ReloadTools->GetPanel());
    }
    // The fields.
    for (const SHistogramField& f : kHistogramFields) {
        CEditHistogramVal* field = GetField(f.id);
        if (f.channel == 0 && f.kind == 1) {
            field->SetDecimals(2);
            field->SetRange(1, 300);
            field->SetDigitsOnly(false);
        } else {
            field->SetDecimals(0);
            field->SetStep(1.0);
            field->SetRange(0, 255);
            field->SetDigitsOnly(true);
        }
    }
    GetToolTip().AddTool(m_AutoButton, QString::fromStdU16String(LoadResourceText("Perform auto corrections", 41823)));
    GetToolTip().AddTool(m_KeepCastButton, QString::fromStdU16String(LoadResourceText("Keep highlight cast", 43122)));
    GetToolTip().AddTool(m_OutputButton, QString::fromStdU16String(LoadResourceText("Show output histogram", 43121)));
    GetToolTip().AddTool(m_FStopButton, QString::fromStdU16String(LoadResourceText("Display as f-stops", 45053)));
    GetToolTip().AddTool(m_HighlightPickButton, QString::fromStdU16String(LoadResourceText("Highlight point picker", 43123)));
    GetToolTip().AddTool(m_NeutralPickButton, QString::fromStdU16String(LoadResourceText("Neutralization picker", 43124)));
    GetToolTip().AddTool(m_ShadowPickButton, QString::fromStdU16String(LoadResourceText("Shadow point picker", 43125)));
    m_KeepCastRect = m_KeepCastButton->geometry();
    ApplyStopsForm();
    if (m_pAttachOnCreate)
        Attach(std::exchange(m_pAttachOnCreate, nullptr));
    return true;
}

void CHistogramWindow::Attach(CImageData* imageData) {
    if (QWidget* label = GetDlgItem(this, eInputLabel))
        label->show();
    GetField(eMasterMidtone)->show();
    m_pImageData = imageData;
    CImageCorrection* record = GetRecord();
    for (int c = 0; c < 4; ++c) {
        const int base = c == 0 ? 0 : c * 3;
        m_pViews[static_cast<std::size_t>(c)]->Init(this, c, record, kHistogramFields[base].id,
                                                      kHistogramFields[base + 1].id, kHistogramFields[base + 2].id);
    }
    IPreviewWindowLink* preview = GetPreviewWindow();
    const bool camera = preview && preview->HasStopsCamera() && preview->GetCurrentDeviceType() == 1;
    for (CHistogramView* histogram : m_pViews)
        histogram->m_bCameraMode = camera;
    ShowForSource(camera);
    SaveChannelLevels();
    m_bInitialising = false;
    if (auto* view = dynamic_cast<CPreview*>(GetView())) {
        if (!m_pNeighbour)
            m_pNeighbour = std::make_unique<CHistogramPreviewNeighbour>(this);
        CPreviewNeighbours neighbours = view->GetNeighbours();
        neighbours.histogram = m_pNeighbour.get();
        view->SetNeighbours(neighbours);
    }
    AlignFieldColumns();
}

void CHistogramWindow::AlignFieldColumns() {
    // The shadow fields line up with the master plot's left edge, the highlight fields with
    // its right edge.
    if (!m_pViews[0])
        return;
    const QRect plot = m_pViews[0]->GetPlotRect().translated(m_pViews[0]->pos());
    for (int id : {1034, 1036, 1039, 1042})
        if (CEditHistogramVal* field = GetField(id))
            field->move(plot.left(), field->y());
    for (int id : {1035, 1038, 1041, 1044})
        if (CEditHistogramVal* field = GetField(id))
            field->move(plot.right() + 1 - field->width(), field->y());
}

bool CHistogramWindow::IsBusy() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    return preview && (preview->GetStateWord() & kBusyBit) != 0;
}

void CHistogramWindow::RepaintUnlessBusy() {
    if (!IsBusy())
        update();
}

bool CHistogramWindow::FStopsOn() const {
    return m_FStopButton && m_FStopButton->GetCheck() != 0 && m_pViews[0]->m_bCameraMode;
}

void CHistogramWindow::SetFieldForm(CEditHistogramVal* field, bool fStops) {
    if (fStops) {
        field->SetDecimals(1);
        field->SetStep(1.0);
        field->SetRange(-161, 0);
        field->SetDigitsOnly(false);
    } else {
        field->SetDecimals(0);
        field->SetStep(1.0);
        field->SetRange(0, 255);
        field->SetDigitsOnly(!m_bCameraLayout);
    }
    IPreviewWindowLink* preview = GetPreviewWindow();
    field->SetStopsSource(fStops && preview && preview->HasStopsCamera() ? this : nullptr);
}

void CHistogramWindow::ApplyStopsForm() {
    const bool on = FStopsOn();
    for (CHistogramView* histogram : m_pViews)
        histogram->m_bNoEVScale = !(m_FStopButton->GetCheck() != 0);
    SetFieldForm(GetField(eMasterShadow), on);
    SetFieldForm(GetField(eMasterHighlight), on);
}

void CHistogramWindow::SetCameraMode(bool camera) {
    const CPreferencesPC* preferences = GetAppPreferences();
    const bool f = camera && preferences && preferences->GetShowAsFStops();
    for (CHistogramView* histogram : m_pViews) {
        const bool changed = histogram->m_bCameraMode != camera || histogram->m_bNoEVScale != !f;
        histogram->m_bCameraMode = camera;
        histogram->m_bNoEVScale = !f;
        if (changed)
            histogram->update();
    }
    m_FStopButton->SetCheck(f ? 1 : 0);
    ShowForSource(camera);
    SetFieldForm(GetField(eMasterShadow), f);
    SetFieldForm(GetField(eMasterHighlight), f);
    RefreshViews();
}

void CHistogramWindow::ShowForSource(bool camera) {
    for (int id : kChannelLabelIds)
        if (QWidget* control = GetDlgItem(this, id))
            control->setVisible(!camera && id != 1450 && id != 1451);
    for (const SHistogramField& f : kHistogramFields) {
        if (f.channel == 0)
            continue;
        CEditHistogramVal* field = GetField(f.id);
        field->SetShown(!camera);
        if (!camera)
            field->show();
    }
    m_KeepCastButton->setVisible(!camera);
    m_FStopButton->setVisible(camera);
    GetField(eMasterShadow)->SetDigitsOnly(!camera && !FStopsOn());
    GetField(eMasterHighlight)->SetDigitsOnly(!camera && !FStopsOn());
    GetField(eMasterMidtone)->SetDigitsOnly(false);
    (camera ? m_FStopButton : m_KeepCastButton)->setGeometry(m_KeepCastRect.isNull() ? m_KeepCastButton->geometry()
                                                                                      : m_KeepCastRect);
    RepaintUnlessBusy();
    if (m_DisclosureButton->IsOpen() || m_bInitialising)
        ApplyCompactLayout(camera);
    else if (camera != m_bCameraLayout)
        m_bLayoutPending = true;
}

void CHistogramWindow::ApplyCompactLayout(bool camera) {
    if (camera == m_bCameraLayout && !m_bLayoutPending)
        return;
    m_bLayoutPending = false;
    if (camera != m_bCameraLayout) {
        const int r = GetField(eMasterShadow)->height();
        const int d = camera ? -r : r;
        auto shift = [this](int id, int dy) {
            if (QWidget* control = GetDlgItem(this, id))
                control->move(control->x(), control->y() + dy);
        };
        shift(eGreenLabel, d);
        shift(eGreenView, d);
        shift(eBlueLabel, 2 * d);
        shift(eBlueView, 2 * d);
        if (QWidget* anchor = GetDlgItem(this, kHistogramAnchorId))
            anchor->resize(anchor->width(), anchor->height() + 3 * d);
        m_bCameraLayout = camera;
    }
    if (m_FullHeight <= 0)
        return;
    if (!camera) {
        resize(width(), m_FullHeight);
    } else {
        if (m_CompactHeight < 0)
            m_CompactHeight = std::min(height() - 3 * GetField(eMasterShadow)->height(), m_FullHeight);
        resize(width(), m_CompactHeight);
    }
}

void CHistogramWindow::OnDisclosure() {
    const bool open = !m_DisclosureButton->IsOpen();
    Disclose(open, kHistogramAnchorId, kHistogramDisclosureId);
    if (m_bLayoutPending) {
        ApplyCompactLayout(!m_bCameraLayout);
    } else if (open) {
        const int wanted = m_bCameraLayout && m_CompactHeight > 0 ? m_CompactHeight : m_FullHeight;
        if (wanted > 0 && height() != wanted)
            resize(width(), wanted);
    }
}

namespace {

std::function<bool()>& CropNormalizer() {
    static std::function<bool()> normalize;
    return normalize;
}

} // namespace

void CHistogramWindow::SetCropNormalizer(std::function<bool()> normalize) {
    CropNormalizer() = std::move(normalize);
}

void CHistogramWindow::UpdateHistograms() {
    if (IsBusy())
        return;
    if (const std::function<bool()>& normalize = CropNormalizer())
        normalize();
    if (m_pImageData) {
        const bool output = m_OutputButton->GetCheck() != 0 && m_bOutputAllowed;
        m_pImageData->ComputeHistograms(output, m_pViews[0]->m_Counts.data(), m_pViews[1]->m_Counts.data(),
                                        m_pViews[2]->m_Counts.data(), m_pViews[3]->m_Counts.data());
    }
    for (CHistogramView* histogram : m_pViews)
        histogram->UpdateFields();
    for (CHistogramView* histogram : m_pViews)
        histogram->update();
    update();
}

bool CHistogramWindow::ShowsOutputHistogram() const {
    return m_OutputButton && m_OutputButton->GetCheck() != 0;
}

void CHistogramWindow::RefreshViews() {
    for (CHistogramView* histogram : m_pViews)
        histogram->UpdateFields();
    if (!IsBusy()) {
        for (CHistogramView* histogram : m_pViews)
            histogram->update();
        update();
    }
}

void CHistogramWindow::ClearHistograms() {
    for (CHistogramView* histogram : m_pViews) {
        histogram->ClearCounts();
        histogram->update();
    }
}

void CHistogramWindow::ResetShadowFields() {
    for (int id : {1034, 1036, 1039, 1042})
        SetFieldTextSilently(id, QStringLiteral("0"));
}

void CHistogramWindow::ShowCursorLevels(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    m_pViews[0]->ShowCursorLevel(static_cast<std::uint16_t>((red + green + blue) / 3));
    m_pViews[1]->ShowCursorLevel(red);
    m_pViews[2]->ShowCursorLevel(green);
    m_pViews[3]->ShowCursorLevel(blue);
}

void CHistogramWindow::SaveChannelLevels() {
    if (const CImageCorrection* record = GetRecord())
        ::SaveChannelLevels(*record, m_Saved);
}

void CHistogramWindow::SyncMasterLevels(bool masterChanged) {
    if (CImageCorrection* record = GetRecord())
        ::SyncMasterLevels(*record, m_Saved, masterChanged);
    RefreshViews();
}

void CHistogramWindow::SetFieldText(int fieldId, const QString& text) {
    if (GetField(fieldId)) {
        SetFieldTextSilently(fieldId, text);
        return;
    }
    QWidget* control = GetDlgItem(this, fieldId);
    if (auto* edit = dynamic_cast<QLineEdit*>(control)) {
        if (edit->text() != text)
            edit->setText(text);
    } else if (auto* label = dynamic_cast<QLabel*>(control)) {
        if (label->text() != text)
            label->setText(text);
    } else {
        return;
    }
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (ok)
        m_AppliedValues[fieldId] = value;
}

void CHistogramWindow::SetFieldTextSilently(int controlId, const QString& text) {
    CEditHistogramVal* field = GetField(controlId);
    if (!field)
        return;
    const QString trimmed = text.trimmed();
    field->m_bBusy = true;
    if (IsMinusInfinityText(trimmed)) {
        if (field->text() != kMinusInfinityText)
            field->setText(kMinusInfinityText);
    } else {
        bool ok = false;
        const double number = trimmed.toDouble(&ok);
        if (ok)
            field->SetValue(field->GetDecimals() > 0 ? number * field->GetScale() : number);
    }
    field->m_bBusy = false;
    m_AppliedValues[controlId] = field->GetValue();
}

void CHistogramWindow::MarkFieldApplied(int fieldId) {
    if (CEditHistogramVal* field = GetField(fieldId))
        m_AppliedValues[fieldId] = field->GetValue();
}

void CHistogramWindow::DeselectOtherViews(CHistogramView* view) {
    for (CHistogramView* histogram : m_pViews)
        if (histogram != view)
            histogram->SelectMarker(eMarkerNone);
}

void CHistogramWindow::SetCorrectionUiFlag(bool on) {
    SetCorrectionUiOn(on);
}

void CHistogramWindow::SetDotLabel(int marker, const QString& text) {
    if (marker != eMarkerShadowDot && marker != eMarkerHighlightDot)
        return;
    const int* ids = marker == eMarkerShadowDot ? kShadowDotLabelIds : kHighlightDotLabelIds;
    for (int i = 0; i < 3; ++i)
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(this, ids[i]))) {
            // A padding blank leaves its control empty.
            const QString character = i < text.size() && text[i] != QLatin1Char(' ') ? QString(text[i]) : QString();
            if (label->text() != character)
                label->setText(character);
        }
}

IHistogramStops* CHistogramWindow::GetStops() {
    IPreviewWindowLink* preview = GetPreviewWindow();
    return preview && preview->HasStopsCamera() ? this : nullptr;
}

double CHistogramWindow::LevelToStops(double fraction) {
    IPreviewWindowLink* preview = GetPreviewWindow();
    return preview ? preview->LevelToStops(fraction) : -100.0;
}

double CHistogramWindow::StopsToLevel(double stops) {
    IPreviewWindowLink* preview = GetPreviewWindow();
    return preview ? preview->StopsToLevel(stops) : 0.0;
}

// ---- typed fields ----

bool CHistogramWindow::IsTimerRunning() const {
    return m_pTimer->isActive();
}

void CHistogramWindow::StopPendingTimer() {
    m_pTimer->stop();
}

void CHistogramWindow::StartPendingTimer() {
    m_pTimer->start(kPendingDelayMs);
}

void CHistogramWindow::OnFieldEdited(int controlId) {
    CEditHistogramVal* field = GetField(controlId);
    if (!field || field->m_bBusy || m_bInitialising)
        return;
    const int channel = field->GetChannel();
    if (channel >= 0 && channel < 4 && m_pViews[static_cast<std::size_t>(channel)]->IsCapturing())
        return;
    if (std::find(m_PendingIds.begin(), m_PendingIds.end(), controlId) == m_PendingIds.end())
        m_PendingIds.push_back(controlId);
    if (!m_pTimer->isActive())
        StartPendingTimer();
}

void CHistogramWindow::OnPendingTimer() {
    if (IsModalStateActive())
        return; // the timer keeps running and tries again
    StopPendingTimer();
    m_bInTimer = true;
    const std::vector<int> pending = m_PendingIds;
    for (std::size_t i = 0; i < pending.size(); ++i)
        HandleEditChange(pending[i], i + 1 == pending.size());
    m_PendingIds.clear();
    m_bInTimer = false;
}

void CHistogramWindow::OnFieldKillFocus(CEditHistogramVal* field) {
    if (m_bInTimer)
        return;
    const int id = field->objectName().toInt();
    StopPendingTimer();
    const auto it = std::find(m_PendingIds.begin(), m_PendingIds.end(), id);
    if (it != m_PendingIds.end())
        m_PendingIds.erase(it);
    else if (!m_PendingIds.empty())
        StartPendingTimer();
    QCoreApplication::postEvent(this, new CWindowMessageEvent(kApplyFieldMessage, static_cast<std::uintptr_t>(id), 0));
}

std::intptr_t CHistogramWindow::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                           bool& handled) {
    if (message == kApplyFieldMessage) {
        handled = true;
        HandleEditChange(static_cast<int>(wParam), true);
        return 0;
    }
    return CToolWindow::WindowProc(message, wParam, lParam, handled);
}

void CHistogramWindow::HandleEditChange(int controlId, bool final) {
    CEditHistogramVal* field = GetField(controlId);
    if (!m_pImageData || !field || field->GetKind() < 0 || field->GetChannel() < 0 || IsAppQuitting())
        return;
    const double v = field->GetValue();
    const auto applied = m_AppliedValues.find(controlId);
    const double last = applied == m_AppliedValues.end() ? kNeverApplied : applied->second;
    if (std::fabs(v - last) <= 0.001)
        return;
    TraceLog(eTraceHistogram, "CHistogramWindow::HandleEditChange(ulViewId:%u)\n", static_cast<unsigned>(controlId));
    const int kind = field->GetKind();
    const int channel = field->GetChannel();
    double value = v;
    if (kind != 1) {
        EnforceLevelGap(controlId);
        value = field->GetValue();
    }
    CImageCorrection* record = GetRecord();
    if (record) {
        const int level = static_cast<int>(std::trunc(value)) & 255;
        if (kind == 0)
            record->m_shadow[channel] = LevelToStored(level);
        else if (kind == 2)
            record->m_highlight[channel] = LevelToStored(level);
        else if (channel == 0)
            record->m_gamma = static_cast<float>(value + 1.0);
        else
            record->m_gray[channel] = static_cast<std::uint16_t>(level);
    }
    if (channel == 0) {
        for (CHistogramView* histogram : m_pViews)
            histogram->update();
    } else {
        m_pViews[static_cast<std::size_t>(channel)]->update();
    }
    if (final && (!record || !GetPreviewWindow() || record->m_applyHistogram != 0)) {
        m_pViews[static_cast<std::size_t>(channel)]->m_TrackIdx = static_cast<std::int16_t>(kind);
        SyncMasterLevels(channel == 0);
        UpdatePreview(0);
    }
    m_AppliedValues[controlId] = field->GetValue();
}

CEditHistogramVal* CHistogramWindow::PartnerOf(int controlId) const {
    const CEditHistogramVal* field = GetField(controlId);
    if (!field || field->GetKind() == 1)
        return nullptr;
    for (const SHistogramField& f : kHistogramFields)
        if (f.channel == field->GetChannel() && f.kind == 2 - field->GetKind())
            return GetField(f.id);
    return nullptr;
}

void CHistogramWindow::EnforceLevelGap(int fieldId) {
    CEditHistogramVal* field = GetField(fieldId);
    CEditHistogramVal* partner = PartnerOf(fieldId);
    if (!field || !partner || !field->IsShown() || !partner->IsShown() || IsAppQuitting())
        return;
    const bool highlight = field->GetKind() == 2;
    const int v = static_cast<int>(std::trunc(field->GetValue()));
    const int p = static_cast<int>(std::trunc(partner->GetValue()));
    int partnerMin = 0, partnerMax = 0;
    partner->GetRange(partnerMin, partnerMax);
    // The range in levels (the conversions are the identity outside the f-stop form).
    int levelMin = static_cast<int>(partner->EVToLevel(partnerMin));
    int levelMax = static_cast<int>(partner->EVToLevel(partnerMax));
    if (levelMin > levelMax)
        std::swap(levelMin, levelMax);
    const SLevelGap gap = ::EnforceLevelGap(highlight, v, p, levelMin, levelMax);
    if (gap.m_value != v) {
        const double shown = field->LevelToEV(gap.m_value);
        const bool stops = field->GetDecimals() > 0;
        SetFieldTextSilently(fieldId, field->FormatValue(stops ? shown : std::round(shown)));
    }
    const int newMin = static_cast<int>(std::lround(partner->LevelToEV(gap.m_partnerMin)));
    const int newMax = static_cast<int>(std::lround(partner->LevelToEV(gap.m_partnerMax)));
    partner->SetRange(std::min(newMin, newMax), std::max(newMin, newMax));
    TraceLog(eTraceHistogram, "Adjusted: %s nLimitMin:%i(RGB:%i), nLimitMax:%i(RGB:%i)", highlight ? "Sh" : "Hi",
             std::min(newMin, newMax), gap.m_partnerMin, std::max(newMin, newMax), gap.m_partnerMax);
    m_AppliedValues[fieldId] = field->GetValue();
}

// ---- commands ----

void CHistogramWindow::OnAutoCorrections() {
    if (!m_pImageData)
        return;
    if (IPreviewViewLink* view = GetView())
        view->PrepareRealTimeFeedback();
    IPreviewWindowLink* preview = GetPreviewWindow();
    m_pImageData->AutoLevels(preview && preview->GetOpenFileKind() == 1);
    SyncMasterLevels(false);
    if (m_OutputButton->GetCheck())
        UpdateHistograms();
    else
        RefreshViews();
    UpdatePreview(0);
}

void CHistogramWindow::OnKeepCast(bool alt) {
    CImageCorrection* record = GetRecord();
    if (!record)
        return;
    if (IPreviewViewLink* view = GetView())
        view->PrepareRealTimeFeedback();
    KeepLevelsCast(*record, alt);
    SaveChannelLevels();
    RefreshViews();
    UpdatePreview(0);
}

void CHistogramWindow::OnFStopDisplay() {
    StopPendingTimer();
    m_PendingIds.clear();
    if (CPreferencesPC* preferences = GetAppPreferences()) {
        preferences->SetShowAsFStops(m_FStopButton->GetCheck() != 0);
        ApplyStopsForm();
    }
    if (m_OutputButton->GetCheck())
        UpdateHistograms();
    else
        RefreshViews();
    StopPendingTimer();
    m_PendingIds.clear();
}

void CHistogramWindow::OnPickButton(int controlId) {
    CToolManager* manager = GetToolManager();
    if (!manager)
        return;
    if (controlId == eHighlightPick)
        manager->SelectTool(kHighlightPickTool);
    else if (controlId == eShadowPick)
        manager->SelectTool(kShadowPickTool);
    else if (controlId == eNeutralPick) {
        manager->SelectTool(kNeutralPickTool);
        SyncToolButton();
    }
}

void CHistogramWindow::SyncToolButton() {
    CToolManager* manager = GetToolManager();
    if (!manager)
        return;
    const int current = manager->GetCurrentIndex();
    if (current == kNeutralPickTool) {
        IPreviewWindowLink* preview = GetPreviewWindow();
        if (CModeButton* button = preview ? preview->GetNeutralPickButton() : nullptr)
            button->SetMode(m_NeutralPickButton->IsDown());
    } else if (current == CToolManager::kNeutralPickTool) {
        CToolHandler* tool = manager->GetTool(CToolManager::kNeutralPickTool);
        CModeButton* own = tool ? tool->GetModeButton() : nullptr;
        m_NeutralPickButton->SetMode(own ? own->IsDown() : true);
    }
}

void CHistogramWindow::UpdateControls() {
    if (!IsCorrectionUiOn())
        return;
    RefreshViews();
    if (m_ReloadTools) {
        const CImageCorrection* record = GetRecord();
        m_ReloadTools->SetState(record ? record->m_applyHistogram != 0 : true);
    }
}

int CHistogramWindow::ApplyHistogramState(bool on) {
    CImageCorrection* record = GetRecord();
    if (!record || (record->m_applyHistogram != 0) == on)
        return 0;
    record->m_applyHistogram = on ? 1 : 0;
    UpdatePreview(0);
    return 1;
}

void CHistogramWindow::OnReloadToolsState(IReloadToolsPanel* panel, bool state) {
    (void)panel;
    ApplyHistogramState(state);
}

bool CHistogramWindow::event(QEvent* event) {
    return CToolWindow::event(event);
}

void CHistogramWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        for (CHistogramView* histogram : m_pViews)
            histogram->OnActivate(isActiveWindow());
    CToolWindow::changeEvent(event);
}

void CHistogramWindow::closeEvent(QCloseEvent* event) {
    if (CToolManager* manager = GetToolManager()) {
        const int current = manager->GetCurrentIndex();
        if (current == kShadowPickTool || current == kNeutralPickTool || current == kHighlightPickTool ||
            current == CToolManager::kNeutralPickTool)
            manager->SelectTool(0);
    }
    CToolWindow::closeEvent(event);
}
