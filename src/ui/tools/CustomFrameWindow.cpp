#include "ui/tools/CustomFrameWindow.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include "core/DebugSettings.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "settings/MessageFactory.h"
#include "ui/frame/DisclosureButton.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/WindowRedrawLock.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/PPToolTip.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ThemedButton.h"
#include "ui/tools/CustomFrameGeometry.h"
#include "ui/tools/CustomFrameLinks.h"
#include "ui/tools/CustomFrameList.h"
#include "ui/tools/FramePic.h"

namespace {

constexpr char kDisclosureSection[] = "CustomFrameWindow";
constexpr char kDisclosureKey[] = "kCustomFrameDisclosureKey";
constexpr int kMinWidthUm = 1000;
constexpr int kMinOffsetUm = 1000;
constexpr int kMinHeightUm = 1000; // a height of this or less is refused
constexpr std::uint8_t kOwnOffset = 255; // the frame's own offset, not a holder aperture's

constexpr std::uint32_t kCodeList = MakeControlCode('f', 'l', 's', 't');
constexpr std::uint32_t kCodeMenu = MakeControlCode('p', 'r', 'e', 'f');
constexpr std::uint32_t kCodeDefaults = MakeControlCode('d', 'e', 'f', 'a');
constexpr std::uint32_t kCodeDelete = MakeControlCode('d', 'e', 'l', 'e');
constexpr std::uint32_t kCodeGroup = MakeControlCode('s', 'o', 'r', 't');
constexpr std::uint32_t kCodeDisclosure = MakeControlCode('d', 'i', 's', '0');
constexpr std::uint32_t kCodeDisclosureLabel = MakeControlCode('h', 'd', 'i', '0');
constexpr std::uint32_t kCodeModel = MakeControlCode('m', 'o', 'd', 'l');
constexpr std::uint32_t kCodePicture = MakeControlCode('f', 'p', 'i', 'c');
constexpr std::uint32_t kCodeName = MakeControlCode('n', 'a', 'm', 'e');
constexpr std::uint32_t kCodeType = MakeControlCode('t', 'y', 'p', 'e');
constexpr std::uint32_t kCodeWidth = MakeControlCode('w', 'i', 'd', 't');
constexpr std::uint32_t kCodeResolution = MakeControlCode('d', 'p', 'i', ' ');
constexpr std::uint32_t kCodeHeight = MakeControlCode('h', 'e', 'i', 'g');
constexpr std::uint32_t kCodeOffset = MakeControlCode('y', 'o', 'f', 'f');
constexpr std::uint32_t kCodeSplit = MakeControlCode('s', 'p', 'l', 'i');

// The detail controls that the disclosure shows and hides.
constexpr int kDetailControls[] = {1746, 1012, 1739, 1740, 1386, 1668, 1009, 1670, 1752,
                                   1007, 1749, 1669, 1006, 1750, 1741, 1008, 1751, 1743};

bool gDisclosureApplied = false;
int gMeasureChoice = -1;

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Holds the re-entry counter for one validation; released on every way out.
class CValidationScope {
public:
    explicit CValidationScope(int& counter) : m_counter(counter) { ++m_counter; }
    ~CValidationScope() { --m_counter; }
    CValidationScope(const CValidationScope&) = delete;
    CValidationScope& operator=(const CValidationScope&) = delete;

private:
    int& m_counter;
};

// Field placement of the window (the template's layout is ours).
struct SFieldPlace {
    int id;
    int x, y, w, h;
};

} // namespace

int CFrameWindow::GetMeasureChoice() { return gMeasureChoice; }
void CFrameWindow::SetMeasureChoice(int choice) { gMeasureChoice = choice; }
void CFrameWindow::ResetDisclosureApplied() { gDisclosureApplied = false; }

CFrameWindow::CFrameWindow(CToolManager* owner, IPreviewViewLink* view, ICustomFrameHost* host)
    : CToolWindow(owner, view, kToolNumber), m_pHost(host) {
    setWindowTitle(QString::fromStdU16String(LoadResourceText("Custom frame", 41547)));
    SetOwner(this);
    BuildControls();
}

CFrameWindow::~CFrameWindow() {
    SaveDisclosureState();
    if (m_List)
        m_List->DeleteAll();
    delete m_pPicture; // its destructor forgets it here
}

void CFrameWindow::BuildControls() {
    resize(262, 440);
    auto place = [this](QWidget* widget, int id, int x, int y, int w, int h) {
        SetDlgItemId(widget, id);
        widget->setGeometry(x, y, w, h);
        return widget;
    };
    m_List = new CCustomFrameList(this);
    place(m_List, kListId, 8, 8, 246, 130);
    // The five push buttons and the check box are themed buttons sharing the window's helper.
    m_Theme = std::make_unique<CThemeHelperST>();
    auto themed = [this, &place](int id, const char* text, int style, int x, int y, int w, int h) {
        auto* button = new CXPStyleButtonST(this);
        button->setText(QString::fromUtf8(text));
        SetupThemedButton(*button, id, this, style, false, m_Theme.get());
        place(button, id, x, y, w, h);
    };
    // The menu button is wide enough for its longer text, "Remove from menu".
    themed(kMenuButtonId, "", CXPStyleButtonST::ePushButton, 8, 144, 126, 22);
    themed(kDeleteButtonId, "Delete", CXPStyleButtonST::ePushButton, 138, 144, 56, 22);
    themed(kNewButtonId, "New...", CXPStyleButtonST::ePushButton, 198, 144, 56, 22);
    themed(kDefaultsButtonId, "Defaults", CXPStyleButtonST::ePushButton, 8, 170, 126, 22);
    themed(kGroupBoxId, "Group parts", CXPStyleButtonST::eCheckBox, 138, 170, 116, 22);
    m_DisclosureButton = new CDisclosureButton(this);
    place(m_DisclosureButton, kDisclosureButtonId, 8, 200, 16, 16);
    place(new QLabel(QStringLiteral("Details"), this), kDisclosureLabelId, 28, 200, 120, 16);
    // The marker's top is the window's bottom while the details are hidden: below the
    // disclosure row, so that its button stays on the window.
    auto* marker = new QWidget(this);
    place(marker, kDisclosureMarkerId, 0, 220, 262, 220);
    marker->lower();
    place(new QLabel(this), kModelTextId, 150, 200, 104, 16);
    m_pPicture = new CFramePic(this);
    place(m_pPicture, kPictureId, 8, 222, 90, 196);
    // The labels are wide enough for "Resolution"; the fields follow them.
    const SFieldPlace labels[] = {{1739, 102, 222, 66, 20}, {1740, 102, 248, 66, 20}, {1749, 102, 274, 66, 20},
                                  {1750, 102, 300, 66, 20}, {1751, 102, 326, 66, 20}, {1752, 102, 352, 66, 20},
                                  {1741, 102, 378, 66, 20}, {1668, 230, 274, 24, 20}, {1669, 230, 300, 24, 20},
                                  {1670, 230, 326, 24, 20}};
    const char* texts[] = {"Name", "Type", "Width", "Height", "Resolution", "", "Y offset", "mm", "mm", "dpi"};
    for (std::size_t i = 0; i < std::size(labels); ++i)
        place(new QLabel(QString::fromUtf8(texts[i]), this), labels[i].id, labels[i].x, labels[i].y, labels[i].w,
              labels[i].h);
    place(new QLineEdit(this), kNameEditId, 168, 222, 86, 20);
    m_TypeCombo = new CFrameComboBox(this);
    place(m_TypeCombo, kTypeComboId, 168, 248, 86, 20);
    const SFieldPlace edits[] = {{kWidthEditId, 168, 274, 60, 20},
                                 {kHeightEditId, 168, 300, 60, 20},
                                 {kResolutionEditId, 168, 326, 60, 20},
                                 {kOffsetEditId, 168, 378, 60, 20}};
    for (const SFieldPlace& edit : edits)
        place(new QLineEdit(this), edit.id, edit.x, edit.y, edit.w, edit.h);
    themed(kSplitButtonId, "Split...", CXPStyleButtonST::ePushButton, 168, 404, 86, 22);

    for (const int id : {kNameEditId, kWidthEditId, kHeightEditId, kResolutionEditId, kOffsetEditId})
        ::GetDlgItem(this, id)->installEventFilter(this);
    auto button = [this](int id) { return static_cast<QPushButton*>(::GetDlgItem(this, id)); };
    connect(button(kDefaultsButtonId), &QPushButton::clicked, this,
            [this] { RunCommand([this] { OnRestoreDefaultMenu(); }); });
    connect(button(kMenuButtonId), &QPushButton::clicked, this, [this] { RunCommand([this] { OnToggleMenu(); }); });
    connect(button(kDeleteButtonId), &QPushButton::clicked, this,
            [this] { RunCommand([this] { OnDeleteFrames(); }); });
    connect(button(kNewButtonId), &QPushButton::clicked, this, [this] {
        RunCommand([this] {
            CommitEdits();
            OnNewFrame();
        });
    });
    connect(button(kSplitButtonId), &QPushButton::clicked, this, [this] {
        RunCommand([this] {
            CommitEdits();
            OnSplitFrame();
        });
    });
    connect(button(kGroupBoxId), &QPushButton::clicked, this,
            [this] { RunCommand([this] { OnGroupingChanged(); }); });
    connect(m_DisclosureButton, &QAbstractButton::clicked, this, [this] { ToggleDetails(); });
    connect(m_TypeCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { OnTypeSelected(); });
}

void CFrameWindow::FillMap() {
    const std::pair<std::uint32_t, int> codes[] = {
        {kCodeList, kListId},          {kCodeMenu, kMenuButtonId},     {kCodeDefaults, kDefaultsButtonId},
        {kCodeDelete, kDeleteButtonId}, {kCodeGroup, kGroupBoxId},     {kCodeDisclosure, kDisclosureButtonId},
        {kCodeDisclosureLabel, kDisclosureLabelId}, {kCodeModel, kModelTextId}, {kCodePicture, kPictureId},
        {kCodeName, kNameEditId},      {kCodeType, kTypeComboId},      {kCodeWidth, kWidthEditId},
        {kCodeResolution, kResolutionEditId}, {kCodeHeight, kHeightEditId}, {kCodeOffset, kOffsetEditId},
        {kCodeSplit, kSplitButtonId}};
    for (const auto& [code, id] : codes)
        MapCode(code, id);
}

bool CFrameWindow::OnInitDialog() {
    CToolWindow::OnInitDialog();
    FillMap();
    m_FixedWidth = width();
    if (m_List) {
        m_List->ClearSelection();
        const int line = m_List->FindLine(m_CurrentFrame);
        if (m_List->GetCount() > 0)
            m_List->item(line)->setSelected(true);
    }
    if (m_TypeCombo->count() > 0)
        m_TypeCombo->setCurrentIndex(0);
    if (m_DisclosureButton)
        m_TailHeight = height() - m_DisclosureButton->y();
    m_MinTrackHeight = 300;
    // The details start hidden; SetScanner shows them when the saved state says so.
    if (!m_DisclosureButton->IsOpen())
        m_DisclosureButton->SetMode(true);
    ToggleDetails();
    m_LayoutClientRect = rect();
    // The list's tip: its text is the list's answer to each display request. The tool is
    // the list's viewport, where the mouse is, under the list's id.
    m_ToolTip = std::make_unique<CPPToolTip>();
    m_ToolTip->Create(this);
    m_ToolTip->AddTool(m_List->viewport(), kListId, QRect(), QString::fromLatin1(kDynamicTipPlaceholder));
    m_ToolTip->SetColorBk(0xFFFFFF, 0xFFF7F0, 0xD0C0C0);
    return true;
}

void CFrameWindow::ApplyFramesToScanner() {
    ICustomFrameScanner* scanner = m_pHost ? m_pHost->GetCurrentScanner() : nullptr;
    if (!scanner)
        return;
    SetScanner(scanner);
    Open();
}

void CFrameWindow::SetHolder() {
    if (ICustomFrameScanner* scanner = m_pHost ? m_pHost->GetCurrentScanner() : nullptr)
        SetScanner(scanner);
}

void CFrameWindow::ShowChosenFrame(int frameId) {
    // The preview window's frame combo ends its refill by showing its own frame here; while
    // this window publishes a change, the frame the user works on stays current and selected.
    if (m_bPublishing)
        return;
    m_List->ClearSelection();
    SelectFrame(frameId);
}

void CFrameWindow::HideWithMenuItem() {
    Show(kSwHide);
    UpdateWindowMenuItem(false);
}

void CFrameWindow::BindFrameManager(CFrameManager* manager) {
    const bool first = manager && !m_bManagerBound;
    m_pFrameManager = manager;
    if (first) {
        m_bManagerBound = true;
        if (m_pHost->HasPreviewWindow())
            SetCurrentFrame(m_pHost->GetDescriptionFrame());
    }
    if (m_pPicture) {
        m_pPicture->Bind(manager, this);
        if (first && m_pHost->HasPreviewWindow())
            m_pPicture->SetFrame(m_pHost->GetDescriptionFrame(), true);
    }
    m_List->Bind(this, manager);
    m_List->RefillList(false);
}

void CFrameWindow::SetScanner(ICustomFrameScanner* scanner) {
    CFrameManager* manager = m_pHost ? m_pHost->GetFrameManager() : nullptr;
    if (manager && scanner && scanner->GetFrameScanner())
        manager->SetScanner(scanner->GetFrameScanner());
    BindFrameManager(manager);
    m_pScanner = scanner;
    m_ScannerModel = scanner ? scanner->GetModelNumber() : 0;
    SetItemTextUtf8(kCodeModel, this, scanner ? scanner->GetModelName() : std::string());
    if (m_pHost->HasPreviewWindow())
        SetCurrentFrame(m_pHost->GetDescriptionFrame());
    if (m_pFrameManager)
        RefreshFields(false);
    ApplyRememberedDisclosure();
}

void CFrameWindow::Open() {
    if (isMinimized())
        showNormal();
    else
        show();
    setEnabled(true);
    raise();
    RefreshFields(false);
    activateWindow();
    m_List->ClearSelection();
    if (m_List->GetCount() > 0) {
        const int line = m_List->FindLine(m_CurrentFrame);
        m_List->item(line)->setSelected(true);
        m_List->EnsureVisible(line);
    }
    UpdateWindowMenuItem(true);
}

void CFrameWindow::SelectFrame(int frameId) {
    SetCurrentFrame(frameId);
    if (m_List->GetCount() == 0)
        return;
    const int line = m_List->FindLine(frameId);
    const QSignalBlocker quiet(m_List);
    m_List->item(line)->setSelected(true);
    m_List->EnsureVisible(line);
}

void CFrameWindow::RefreshForFrame(int frameId) {
    // The device's scanner: the host's source of an earlier scanner does not outlive it.
    if (m_pScanner && m_pHost)
        if (ICustomFrameScanner* current = m_pHost->GetCurrentScanner())
            m_pScanner = current;
    m_List->RefillList(false);
    if (m_pScanner && m_pScanner->GetModelNumber() != m_ScannerModel) {
        m_ScannerModel = m_pScanner->GetModelNumber();
        m_CurrentFrame = -1;
        SetItemTextUtf8(kCodeModel, this, m_pScanner->GetModelName());
    }
    m_List->ClearSelection();
    m_List->SelectLines(frameId, 1, 1);
    SelectFrame(frameId);
}

void CFrameWindow::PublishFrameChanges() {
    if (m_pFrameManager)
        m_pFrameManager->MarkChanged();
    m_List->ApplyMenuFlags();
    if (m_pHost->HasPreviewWindow()) {
        const QScopedValueRollback<bool> publishing(m_bPublishing, true);
        m_pHost->RefillFrameFormatCombo();
        m_pHost->RefillResolutionCombo();
    }
}

void CFrameWindow::SetCurrentFrame(int frameId) {
    if (frameId == -1 || frameId == m_CurrentFrame)
        return;
    CommitEdits();
    m_CurrentFrame = frameId;
    RefreshFields(false);
}

void CFrameWindow::ForgetPicture(CFramePic* picture) {
    if (m_pPicture == picture)
        m_pPicture = nullptr;
}

// ---------------------------------------------------------------------------------------
// Fields

int CFrameWindow::GetFrameTypeOf(int frameId) const {
    return m_pFrameManager ? m_pFrameManager->GetFrameOption(frameId) : 0;
}

bool CFrameWindow::IsPartOfSplitFrame(int frameId) const {
    if (!m_pFrameManager)
        return false;
    const int parent = m_pFrameManager->GetParentFrame(frameId);
    return parent != -1 && m_pFrameManager->CountApertures(parent, true) > 1;
}

int CFrameWindow::GetLargestWidthUm() const {
    if (!m_pFrameManager)
        return 0;
    const int type = GetFrameTypeOf(m_CurrentFrame);
    if (m_pHost->IsWideFramesMode() && m_pScanner)
        return LimitToMicrometres(m_pScanner->GetWidthAtMinResolution(type));
    return LimitToMicrometres(m_pFrameManager->GetModelExtraEntry(type));
}

int CFrameWindow::GetMaxFrameLengthUm() const {
    if (!m_pFrameManager)
        return 0;
    const double typeLength = m_pFrameManager->GetModelTableEntry(GetFrameTypeOf(m_CurrentFrame));
    const std::uint16_t holder = m_pFrameManager->GetHolderIDOfFrame(m_CurrentFrame);
    return LimitToMicrometres(
        HolderFrameLengthLimit(typeLength, holder, m_pFrameManager->IsApertureOneAlias(holder)));
}

void CFrameWindow::ShowFieldValues() {
    SetItemInt(kCodeResolution, this, m_Resolution);
    SetItemTextUtf8(kCodeOffset, this, FormatLength(m_OffsetUm));
    SetItemTextUtf8(kCodeWidth, this, FormatLength(m_WidthUm));
    SetItemTextUtf8(kCodeHeight, this, FormatLength(m_HeightUm));
}

void CFrameWindow::RefreshFields(bool keepPicture) {
    if (!m_pFrameManager || !m_pScanner)
        return;
    if (m_CurrentFrame != -1 && !m_pFrameManager->IsFrameAvailable(m_CurrentFrame))
        m_CurrentFrame = -1;
    const std::uint32_t detailCodes[] = {kCodeName, kCodeType, kCodeOffset, kCodeWidth, kCodeResolution,
                                         kCodeHeight, kCodeDelete, kCodeSplit};
    if (m_CurrentFrame == -1) {
        for (const std::uint32_t code : {kCodeOffset, kCodeWidth, kCodeHeight})
            SetItemText(code, this, QString());
        for (const std::uint32_t code : detailCodes)
            EnableItem(code, this, false);
    } else {
        const CFrame* frame = m_pFrameManager->FindFrame(m_CurrentFrame, false);
        m_TemplateFrame = frame ? frame->fModel : -1;
        m_WidthUm = CentimetresToMicrometres(m_pFrameManager->GetFrameWidth(m_CurrentFrame, kOwnOffset));
        m_HeightUm = frame ? CentimetresToMicrometres(frame->fHeight) : 0;
        m_OffsetUm = CentimetresToMicrometres(m_pFrameManager->GetFrameOffset(m_CurrentFrame, kOwnOffset));
        m_Name = TrimRight(m_pFrameManager->GetFrameName(m_CurrentFrame));
        m_Resolution = ResolutionForWidth(m_pScanner->GetSensorPixels(), m_WidthUm);
        ShowFieldValues();
        SetItemTextUtf8(kCodeName, this, m_Name);
        const bool custom = m_CurrentFrame >= 100;
        const bool part = IsPartOfSplitFrame(m_CurrentFrame);
        const bool adjustable = !m_pFrameManager->IsWidthFixed(m_TemplateFrame);
        EnableItem(kCodeName, this, custom);
        EnableItem(kCodeType, this, custom && !part);
        EnableItem(kCodeWidth, this, custom && adjustable);
        EnableItem(kCodeResolution, this, custom && adjustable);
        EnableItem(kCodeHeight, this, custom);
        EnableItem(kCodeOffset, this, custom);
        EnableItem(kCodeDelete, this, custom && m_CurrentFrame != m_pHost->GetDescriptionFrame());
        EnableItem(kCodeSplit, this, custom && !part && SplitCount(m_HeightUm) >= 2);
    }
    UpdateMenuButtonText();
    if (m_pPicture)
        m_pPicture->SetFrame(m_CurrentFrame, keepPicture);
    m_bDirty = false;
    m_bRenamed = false;
    FillTypeCombo();
}

void CFrameWindow::UpdateMenuButtonText() {
    bool marked = false;
    if (m_List->GetCount() > 0) {
        const auto line = m_List->GetLineFrame(m_List->FindLine(m_CurrentFrame));
        marked = line.frameId == m_CurrentFrame && line.inMenu;
    }
    const std::u16string text = marked ? LocalizeMessage(kFrameStuffSection, 12, u"Remove from menu")
                                       : LocalizeMessage(kFrameStuffSection, 11, u"Add to menu");
    SetItemText(kCodeMenu, this, QString::fromStdU16String(text));
}

void CFrameWindow::FillTypeCombo() {
    const QSignalBlocker quiet(m_TypeCombo);
    m_TypeCombo->ResetContent();
    m_TypeTemplates.clear();
    if (!m_pFrameManager || !m_pHost->HasPreviewWindow())
        return;
    m_TypeTemplates = m_pFrameManager->GetTemplateList();
    // Each name with its entry of the themed list, without an image.
    for (const std::int32_t id : m_TypeTemplates)
        m_TypeCombo->AddItem(QString::fromStdString(m_pFrameManager->GetFrameName(id)));
    const auto found = std::find(m_TypeTemplates.begin(), m_TypeTemplates.end(), m_TemplateFrame);
    if (!m_TypeTemplates.empty())
        m_TypeCombo->setCurrentIndex(found != m_TypeTemplates.end() ? int(found - m_TypeTemplates.begin()) : 0);
}

int CFrameWindow::TemplateFromCombo() const {
    const int index = m_TypeCombo->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_TypeTemplates.size()))
        return -1;
    return m_TypeTemplates[static_cast<std::size_t>(index)];
}

std::u16string CFrameWindow::FieldName(int number) const {
    static const char16_t* const names[] = {u"height", u"width", u"y offset", u"resolution"};
    return LocalizeMessage(kFrameStuffSection, number, number >= 14 && number <= 17 ? names[number - 14] : u"");
}

void CFrameWindow::ReportFieldError(int errorNumber, int fieldNameNumber) {
    const std::u16string fallback = errorNumber == 12 ? u"The # is too large." : u"The # is too small.";
    std::u16string text = LocalizeMessage(kConfirmSection, errorNumber, fallback);
    const std::size_t hash = text.find(u'#');
    if (hash != std::u16string::npos && fieldNameNumber > 0)
        text.replace(hash, 1, FieldName(fieldNameNumber));
    ShowErrorMessage(kConfirmSection, errorNumber, text);
}

bool CFrameWindow::ValidateWidth(int width, bool fromResolution) {
    const int fieldName = fromResolution ? 17 : 15;
    if (width > GetLargestWidthUm()) {
        ReportFieldError(fromResolution ? 13 : 12, fieldName);
        return false;
    }
    if (width < kMinWidthUm) {
        ReportFieldError(fromResolution ? 12 : 13, fieldName);
        return false;
    }
    const double atMaxResolution =
        m_pScanner ? m_pScanner->GetWidthAtMaxResolution(GetFrameTypeOf(m_CurrentFrame)) * 10000.0 + 0.5 : 0.0;
    if (atMaxResolution > width) {
        const int warning = fromResolution ? 15 : 14;
        ShowErrorMessage(kConfirmSection, warning,
                         LocalizeMessage(kConfirmSection, warning, u"The frame is narrower than the scanner resolves."));
    }
    return true;
}

bool CFrameWindow::ValidateField(std::uint32_t code) {
    if (m_nValidating > 0)
        return true;
    const CValidationScope scope(m_nValidating);
    if (!m_pScanner)
        return false;
    const int pixels = m_pScanner->GetSensorPixels();
    bool accepted = true;
    if (code == kCodeResolution) {
        const int resolution = GetItemInt(kCodeResolution, this);
        if (resolution != m_Resolution) {
            const int width = WidthForResolution(pixels, resolution);
            accepted = ValidateWidth(width, true);
            if (accepted) {
                m_Resolution = resolution;
                m_WidthUm = width;
                m_bDirty = true;
            }
        }
        SetItemInt(kCodeResolution, this, m_Resolution);
        SetItemTextUtf8(kCodeWidth, this, FormatLength(m_WidthUm));
        if (m_bDirty && m_pHost->HasPreviewWindow())
            m_pHost->RefillResolutionCombo();
    } else if (code == kCodeWidth) {
        const int width = ParseLength(GetItemTextUtf8(kCodeWidth, this));
        if (width != m_WidthUm) {
            accepted = ValidateWidth(width, false);
            if (accepted) {
                m_WidthUm = width;
                m_Resolution = ResolutionForWidth(pixels, width);
                m_bDirty = true;
            }
        }
        SetItemInt(kCodeResolution, this, m_Resolution);
        SetItemTextUtf8(kCodeWidth, this, FormatLength(m_WidthUm));
    } else if (code == kCodeHeight) {
        const int height = ParseLength(GetItemTextUtf8(kCodeHeight, this));
        if (height != m_HeightUm) {
            if (height > GetMaxFrameLengthUm() - m_OffsetUm) {
                ReportFieldError(12, 14);
                accepted = false;
            } else if (height <= kMinHeightUm) {
                ReportFieldError(13, 14);
                accepted = false;
            } else {
                m_HeightUm = height;
                m_bDirty = true;
            }
        }
        SetItemTextUtf8(kCodeHeight, this, FormatLength(m_HeightUm));
    } else if (code == kCodeOffset) {
        const int offset = ParseLength(GetItemTextUtf8(kCodeOffset, this));
        if (offset != m_OffsetUm) {
            const int largest =
                m_pFrameManager ? LimitToMicrometres(m_pFrameManager->GetModelTableEntry(GetFrameTypeOf(m_CurrentFrame)))
                                : 0;
            if (offset > largest) {
                ReportFieldError(12, 16);
                accepted = false;
            } else if (offset < kMinOffsetUm) {
                ReportFieldError(13, 16);
                accepted = false;
            } else {
                m_OffsetUm = offset;
                m_bDirty = true;
            }
        }
        SetItemTextUtf8(kCodeOffset, this, FormatLength(m_OffsetUm));
    }
    return accepted;
}

bool CFrameWindow::CommitEdits() {
    if (m_CurrentFrame < 100 || !m_pFrameManager) {
        m_bDirty = false;
        return false;
    }
    const std::string name = TrimRight(GetItemTextUtf8(kCodeName, this));
    if (name.empty())
        return false;
    if (name != m_Name) {
        if (ConfirmFrameName(name)) {
            m_bRenamed = true;
            m_Name = name;
            m_bDirty = true;
        } else {
            SetItemTextUtf8(kCodeName, this, m_Name);
        }
    }
    const int chosen = TemplateFromCombo();
    // An empty combo (no template row, or no preview window to fill it) chooses nothing.
    if (chosen >= 0 && chosen != m_TemplateFrame) {
        m_TemplateFrame = chosen;
        m_pFrameManager->CopyCustomFrame(m_CurrentFrame, chosen, m_Name);
        m_WidthUm = CentimetresToMicrometres(m_pFrameManager->GetFrameWidth(m_CurrentFrame, kOwnOffset));
        if (const CFrame* frame = m_pFrameManager->FindFrame(m_CurrentFrame, false))
            m_HeightUm = CentimetresToMicrometres(frame->fHeight);
        m_OffsetUm = CentimetresToMicrometres(m_pFrameManager->GetFrameOffset(m_CurrentFrame, kOwnOffset));
        if (m_pScanner) {
            m_WidthUm = std::clamp(m_WidthUm, kMinWidthUm, std::max(kMinWidthUm, GetLargestWidthUm()));
            m_Resolution = ResolutionForWidth(m_pScanner->GetSensorPixels(), m_WidthUm);
        }
        m_bDirty = true;
        // The fields show the rebuilt frame, so that the checks below take its values.
        ShowFieldValues();
    }
    ValidateField(kCodeOffset);
    ValidateField(kCodeWidth);
    ValidateField(kCodeHeight);
    return m_bDirty && StoreFrame();
}

bool CFrameWindow::StoreFrame() {
    if (!m_pScanner || !m_pFrameManager || m_CurrentFrame < 100 || !m_bDirty ||
        m_pScanner->GetModelNumber() != m_ScannerModel)
        return false;
    CWindowRedrawLock lock(this);
    const float offset = static_cast<float>(m_OffsetUm / 10000.0);
    m_pFrameManager->SetCustomFrame(m_CurrentFrame, m_TemplateFrame, offset, static_cast<float>(m_WidthUm / 10000.0),
                                    static_cast<float>(m_HeightUm / 10000.0), m_Name);
    m_pFrameManager->SetApertureOffset(m_CurrentFrame, offset);
    m_pFrameManager->MarkChanged();
    m_bDirty = false;
    if (m_bRenamed) {
        m_pFrameManager->UpdateGroups(m_CurrentFrame);
        PublishFrameChanges();
        m_bRenamed = false;
        m_List->RefillList(false);
        m_List->SelectLines(m_CurrentFrame, 1, 1);
    }
    if (m_pPicture)
        m_pPicture->Redraw();
    return true;
}

void CFrameWindow::OnFieldLeft(int controlId) {
    switch (controlId) {
    case kWidthEditId:
    case kNameEditId:
    case kOffsetEditId:
        CommitEdits();
        break;
    case kHeightEditId:
        CommitEdits();
        EnableItem(kCodeSplit, this,
                   m_CurrentFrame >= 100 && !IsPartOfSplitFrame(m_CurrentFrame) && SplitCount(m_HeightUm) >= 2);
        break;
    case kResolutionEditId:
        ValidateField(kCodeResolution);
        CommitEdits();
        break;
    default:
        break;
    }
}

void CFrameWindow::OnListSelectionChanged() {
    CWindowRedrawLock lock(this);
    CommitEdits();
    RefreshFields(true);
}

void CFrameWindow::OnTypeSelected() {
    CWindowRedrawLock lock(this);
    CommitEdits();
    RefreshFields(true);
}

// ---------------------------------------------------------------------------------------
// Details, sizes and layout

bool CFrameWindow::AreDetailsShown() const { return m_DisclosureButton && m_DisclosureButton->IsOpen(); }

void CFrameWindow::SetDetailControlsShown(bool shown) {
    for (const int id : kDetailControls)
        if (QWidget* control = ::GetDlgItem(this, id))
            control->setVisible(shown);
}

void CFrameWindow::UpdateTrackSizes() {
    const bool shown = AreDetailsShown();
    m_MinTrackHeight = shown ? kMinHeightShown : kMinHeightHidden;
    int screenWidth = 0;
    int screenHeight = 0;
    GetDesktopSize(screenWidth, screenHeight);
    if (screenHeight <= 0)
        screenHeight = 1080;
    const int maxHeight =
        screenHeight - (shown || !m_DisclosureButton ? 40 : std::max(m_TailHeight - 20, 40));
    setMinimumHeight(m_MinTrackHeight);
    setMaximumHeight(std::max(maxHeight, m_MinTrackHeight));
    if (m_FixedWidth > 0) {
        setMinimumWidth(m_FixedWidth);
        setMaximumWidth(m_FixedWidth);
    }
}

void CFrameWindow::ToggleDetails() {
    const bool open = !AreDetailsShown();
    // The limits follow first, so that the new height is allowed.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    Disclose(open, kDisclosureMarkerId, kDisclosureButtonId);
    SetDetailControlsShown(open);
    UpdateTrackSizes();
    // The disclosure is no user resize: the list keeps its height.
    m_LayoutClientRect = rect();
}

void CFrameWindow::ApplyLayout(bool force) {
    CToolWindow::ApplyLayout(false);
    if (!isVisible() && !force)
        return;
    const int change = height() - m_LayoutClientRect.height();
    if (change != 0 && m_List && !m_LayoutClientRect.isEmpty()) {
        const int listBottom = m_List->geometry().bottom();
        m_List->resize(m_List->width(), m_List->height() + change);
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child != m_List && child->y() > listBottom)
                child->move(child->x(), child->y() + change);
    }
    m_LayoutClientRect = rect();
    if (change != 0 && (AreDetailsShown() || force))
        update();
}

void CFrameWindow::ApplyRememberedDisclosure() {
    if (gDisclosureApplied || !m_pHost->ArePreferencesLoaded())
        return;
    gDisclosureApplied = true;
    const std::string path = GetUserLinksIniPath();
    if (path.empty())
        return;
    std::string value;
    {
        CIniLock lock;
        OzkIniFile ini(path.c_str(), false);
        ini.Read();
        value = ini.GetString(kDisclosureSection, kDisclosureKey, "0");
    }
    // Anything but "1" counts as hidden.
    if ((value == "1") != AreDetailsShown())
        ToggleDetails();
}

void CFrameWindow::SaveDisclosureState() {
    if (!m_pHost || !m_pHost->ArePreferencesLoaded())
        return;
    const std::string path = GetUserLinksIniPath();
    if (path.empty())
        return;
    CIniLock lock;
    OzkIniFile ini(path.c_str(), true);
    ini.Read();
    ini.SetInt(kDisclosureSection, kDisclosureKey, AreDetailsShown() ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Main menu item

void CFrameWindow::UpdateWindowMenuItem(bool show) {
    QWidget* menu = FindMainMenuItemOwner(kMenuAnchorCommand);
    if (!menu)
        return;
    const QString title = windowTitle();
    const int existing = FindMenuItemByText(menu, title);
    bool changed = false;
    if (show) {
        if (existing >= 0)
            return;
        const QList<QAction*> items = menu->actions();
        const int p = IndexOfCommand(menu, kMenuAnchorCommand);
        if (p < 0)
            return;
        const int last = items.isEmpty() ? 0 : GetActionCommand(items.back());
        const bool lastIsSpecial = last == 32928 || (last >= 11024 && last <= 13524);
        int position = p + 1;
        if (p + 1 < items.size() && items[p + 1]->isSeparator()) {
            position = lastIsSpecial ? p + 2 : p + 1;
        } else if (p + 1 < items.size() && last == 32928) {
            position = p + 2;
        } else {
            InsertMenuItem(MF_BYPOSITION | MF_SEPARATOR, menu, p + 1, 0, QString());
            position = p + 2;
        }
        InsertMenuItem(MF_BYPOSITION, menu, position, kMenuItemCommand, title);
        const QList<QAction*> now = menu->actions();
        if (position < now.size()) {
            QPointer<CFrameWindow> self(this);
            connect(now[position], &QAction::triggered, this, [self] {
                if (self)
                    self->Open();
            });
        }
        changed = true;
    } else {
        if (existing < 0)
            return;
        RemoveMenuItem(MF_BYPOSITION, menu, existing);
        const QList<QAction*> items = menu->actions();
        if (!items.isEmpty() && items.back()->isSeparator())
            RemoveMenuItem(MF_BYPOSITION, menu, items.size() - 1);
        changed = true;
    }
    if (changed)
        menu->update();
}

// ---------------------------------------------------------------------------------------
// Events

void CFrameWindow::showEvent(QShowEvent* event) {
    CToolWindow::showEvent(event);
    if (!m_bLaidOut) {
        m_bLaidOut = true;
        ApplyLayout(true);
    }
}

void CFrameWindow::resizeEvent(QResizeEvent* event) {
    CToolWindow::resizeEvent(event);
    // Maximised, or sized by a double-click on the caption: no frame drag ends, so the
    // window asks itself to lay its controls out again.
    // A restore while the primary button is up asks nothing here (the framework's own size
    // handling ends that one).
    const bool restored = !isMaximized() && !isMinimized();
    if ((isMaximized() || m_bCaptionDoubleClicked) && !(restored && !IsPrimaryButtonDown())) {
        QCoreApplication::postEvent(this, new CWindowMessageEvent(kWmExitSizeMove, 0, 0));
        m_bCaptionDoubleClicked = false;
    }
}

void CFrameWindow::closeEvent(QCloseEvent* event) {
    Show(kSwHide);
    UpdateWindowMenuItem(false);
    CToolWindow::closeEvent(event);
}

bool CFrameWindow::event(QEvent* event) {
    if (event->type() == QEvent::NonClientAreaMouseButtonDblClick)
        OnCaptionDoubleClicked();
    if (event->type() == CWindowMessageEvent::EventType()) {
        const auto* message = static_cast<CWindowMessageEvent*>(event);
        auto* display = message->m_message == kWmNotify ? reinterpret_cast<CPPToolTipDisplay*>(message->m_lParam)
                                                        : nullptr;
        if (display && display->hdr.m_nCode == kPPToolTipDisplayCode && display->hdr.m_nIdFrom == kListId &&
            display->ti && display->pt) {
            QPoint at;
            display->ti->m_sTooltip = m_List->GetToolTipText(m_List->viewport()->mapFromGlobal(*display->pt), &at);
            if (!display->ti->m_sTooltip.isEmpty())
                *display->pt = at;
            return true;
        }
    }
    return CToolWindow::event(event);
}

bool CFrameWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
            const int id = edit->objectName().toInt();
            if (id != 0)
                OnFieldLeft(id);
        }
    }
    return CToolWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// Prompts

void CFrameWindow::ShowErrorMessage(std::int16_t, int, const std::u16string& text) {
    AppMessageBox(text, MB_ICONERROR);
}

bool CFrameWindow::AskOkCancelQuestion(const std::u16string& text) { return AskOkCancel(u"", text); }
