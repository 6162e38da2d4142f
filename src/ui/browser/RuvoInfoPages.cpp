// The information window's two pages and what fills and edits them: the general page with the
// capture texts and the IPTC fields, the history page with the file's settings, the fill from
// the file, the button states, the history commands and the IPTC write-back.
#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "core/AppState.h"
#include "core/DiagnosticTexts.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "camera/capture/MetaCollection.h"
#include "settings/ImageSetting.h"
#include "ui/browser/InfoThumbnail.h"
#include "ui/browser/InfoTips.h"
#include "ui/browser/RuvoInfoWindow.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/TextEntryDialog.h"

namespace {

QLabel* PlaceInfoPageLabel(QWidget* page, int id, int x, int y, int w) {
    auto* label = new QLabel(page);
    SetDlgItemId(label, id);
    label->setGeometry(x, y, w, 18);
    return label;
}

QPushButton* PlaceInfoPageButton(QWidget* page, int id, const QString& text, int x, int y, int w) {
    auto* button = new QPushButton(text, page);
    SetDlgItemId(button, id);
    button->setGeometry(x, y, w, 24);
    return button;
}

QString InfoFieldText(QWidget* field) {
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        return edit->text();
    if (auto* text = qobject_cast<QTextEdit*>(field))
        return text->toPlainText();
    return QString();
}

void SetInfoFieldText(QWidget* field, const QString& value) {
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(value);
    else if (auto* text = qobject_cast<QTextEdit*>(field))
        text->setPlainText(value);
}

QString InfoAnsiToShown(const std::string& bytes) {
    return QString::fromStdU16String(DecodeIPTCText(bytes));
}

} // namespace

// ---- General page ----

CRuvoGeneralInfo::CRuvoGeneralInfo(CRuvoInfoWindow* window, QWidget* parent) : CDialog(349, parent), m_pWindow(window) {
    setWindowFlags(Qt::Widget);
    resize(320, 360);
    PlaceInfoPageLabel(this, kGeneralModifiedId, 8, 4, 300);
    PlaceInfoPageLabel(this, kGeneralDeviceId, 8, 22, 300);
    PlaceInfoPageLabel(this, kGeneralFrameLabelId, 8, 40, 90)->setText(QStringLiteral("Frame:"));
    PlaceInfoPageLabel(this, kGeneralFrameId, 100, 40, 200);
    PlaceInfoPageLabel(this, kGeneralPpiLabelId, 8, 58, 90)->setText(QStringLiteral("Resolution:"));
    PlaceInfoPageLabel(this, kGeneralPpiId, 100, 58, 200);
    PlaceInfoPageLabel(this, kGeneralIsoLabelId, 8, 76, 90)->setText(QStringLiteral("ISO:"));
    PlaceInfoPageLabel(this, kGeneralIsoId, 100, 76, 80);
    PlaceInfoPageLabel(this, kGeneralLightId, 190, 76, 110);
    PlaceInfoPageLabel(this, kGeneralFlashModeLabelId, 8, 94, 90)->setText(QStringLiteral("Flash:"));
    PlaceInfoPageLabel(this, kGeneralFlashModeId, 100, 94, 150);
    PlaceInfoPageLabel(this, kGeneralFlashId, 260, 94, 40)->setText(QStringLiteral("fired"));
    PlaceInfoPageLabel(this, kGeneralMeteringLabelId, 8, 112, 90)->setText(QStringLiteral("Metering:"));
    PlaceInfoPageLabel(this, kGeneralMeteringId, 100, 112, 200);
    PlaceInfoPageLabel(this, kGeneralExposureModeLabelId, 8, 130, 90)->setText(QStringLiteral("Mode:"));
    PlaceInfoPageLabel(this, kGeneralExposureModeId, 100, 130, 200);
    PlaceInfoPageLabel(this, 0, 8, 154, 90)->setText(QStringLiteral("By-line:"));
    // The text fields keep the application's accelerators while they have the focus.
    auto* byline = new CAccelAwareEdit(this);
    byline->SetHostWindow(window);
    SetDlgItemId(byline, kGeneralBylineId);
    byline->setGeometry(100, 152, 210, 22);
    PlaceInfoPageLabel(this, 0, 8, 180, 90)->setText(QStringLiteral("Copyright:"));
    auto* copyright = new CAccelAwareEdit(this);
    copyright->SetHostWindow(window);
    SetDlgItemId(copyright, kGeneralCopyrightId);
    copyright->setGeometry(100, 178, 210, 22);
    m_pKeywords = new CKeywordList(this);
    SetDlgItemId(m_pKeywords, kGeneralKeywordsId);
    m_pKeywords->setGeometry(8, 206, 200, 70);
    // Neither the keyword list nor the caption has a label on the page: a screen reader reads
    // these names (their tips are filled in only while a text does not fit).
    m_pKeywords->setAccessibleName(QString::fromStdU16String(LoadResourceText("Keywords", 0)));
    PlaceInfoPageButton(this, kGeneralAddKeywordId, QStringLiteral("Add..."), 214, 206, 96);
    PlaceInfoPageButton(this, kGeneralRemoveKeywordId, QStringLiteral("Remove"), 214, 234, 96);
    auto* caption = new CRichAccelAwareEdit(this);
    caption->SetHostWindow(window);
    caption->setAcceptRichText(false);
    SetDlgItemId(caption, kGeneralCaptionId);
    caption->setGeometry(8, 282, 302, 70);
    caption->setAccessibleName(QString::fromStdU16String(LoadResourceText("Caption", 0)));
    for (QWidget* field : {static_cast<QWidget*>(byline), static_cast<QWidget*>(copyright), static_cast<QWidget*>(caption)})
        field->installEventFilter(this);
}

bool CRuvoGeneralInfo::OnInitDialog() {
    const bool result = CDialog::OnInitDialog();
    SetupThemedButton(m_AddKeywordButton, kGeneralAddKeywordId, this, CXPStyleButtonST::ePushButton, true, &m_Theme);
    SetupThemedButton(m_RemoveKeywordButton, kGeneralRemoveKeywordId, this, CXPStyleButtonST::ePushButton, true,
                      &m_Theme);
    BindCommandButtons();
    SetupCutTextTips(m_ToolTip, this, {kGeneralKeywordsId, kGeneralBylineId, kGeneralCopyrightId, kGeneralCaptionId});
    return result;
}

std::intptr_t CRuvoGeneralInfo::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                           bool& handled) {
    if (message == kWmNotify) {
        if (CPPToolTipDisplay* request = TipRequestOf(lParam)) {
            QRect anchor;
            QWidget* control = request->ti ? request->ti->m_hWnd : nullptr;
            const QString text = request->pt ? TipSourceText(control, *request->pt, anchor) : QString();
            AnswerTipRequest(request, CutTextTip(control, text, anchor), anchor, false);
            handled = true;
            return 0;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam, handled);
}

bool CRuvoGeneralInfo::OnCommand(int id, int notifyCode) {
    if (id == kGeneralAddKeywordId) {
        m_pWindow->AddKeyword();
        return true;
    }
    if (id == kGeneralRemoveKeywordId) {
        m_pWindow->RemoveSelectedKeywords();
        return true;
    }
    return CDialog::OnCommand(id, notifyCode);
}

bool CRuvoGeneralInfo::GetStoredText(int id, QString& text) const {
    const auto found = m_StoredTexts.find(id);
    if (found == m_StoredTexts.end())
        return false;
    text = found->second;
    return true;
}

bool CRuvoGeneralInfo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        bool numbered = false;
        const int id = watched->objectName().toInt(&numbered);
        if (numbered)
            m_pWindow->OnFieldKillFocus(id);
    }
    return CDialog::eventFilter(watched, event);
}

// ---- History page ----

CRuvoHistoryInfo::CRuvoHistoryInfo(CRuvoInfoWindow* window, QWidget* parent) : CDialog(350, parent), m_pWindow(window) {
    setWindowFlags(Qt::Widget);
    resize(320, 360);
    m_pSettings = new CSettingsList(this);
    SetDlgItemId(m_pSettings, kHistorySettingsId);
    m_pSettings->setGeometry(4, 4, 312, 300);
    PlaceInfoPageButton(this, kHistoryLoadId, QStringLiteral("Load"), 4, 330, 72);
    PlaceInfoPageButton(this, kHistoryDeleteId, QStringLiteral("Delete"), 82, 330, 72);
    PlaceInfoPageButton(this, kHistoryMakeCurrentId, QStringLiteral("Current"), 160, 330, 72);
    PlaceInfoPageButton(this, kHistoryAddId, QStringLiteral("Add"), 238, 330, 72);
    connect(m_pSettings, &QListWidget::itemSelectionChanged, this, [this] { m_pWindow->UpdateControlStates(); });
}

bool CRuvoHistoryInfo::OnInitDialog() {
    const bool result = CDialog::OnInitDialog();
    BindCommandButtons();
    return result;
}

bool CRuvoHistoryInfo::OnCommand(int id, int notifyCode) {
    switch (id) {
    case kHistoryLoadId: m_pWindow->LoadSelectedSetting(-1); return true;
    case kHistoryDeleteId: m_pWindow->DeleteSelectedSettings(); return true;
    case kHistoryMakeCurrentId: m_pWindow->MakeSelectedSettingCurrent(); return true;
    case kHistoryAddId: m_pWindow->AddCurrentSetting(); return true;
    default: return CDialog::OnCommand(id, notifyCode);
    }
}

// ---- Filling ----

void CRuvoInfoWindow::FillFromFile() {
    if (!m_pFile || !m_pGeneral)
        return;
    const bool cameraBack = IsCameraBackRecord();
    if (cameraBack) {
        HideItem(InfoCode4("psel"), this);
        m_pName->setEnabled(false);
        for (int id : {kGeneralBylineId, kGeneralCopyrightId, kGeneralCaptionId, kGeneralAddKeywordId})
            EnableDlgItem(id, m_pGeneral, false);
    }
    CSourceInfo* source = m_pFile->GetSourceInfo();
    if (source) {
        setWindowTitle(MakeTitle());
        SetItemTextString(InfoCode4("crea"), this, QString::fromStdU16String(FormatDateTime(m_pFile->GetCreationTime())));
        SetItemTextString(InfoCode4("modi"), m_pGeneral,
                          QString::fromStdU16String(FormatDateTime(m_pFile->GetModificationTime())));
        if (!cameraBack && m_pSettings) {
            m_pSettings->DetachAllItems();
            m_pSettings->ClearLines();
            m_pSettings->Refresh(false);
        }
        const std::uint32_t bytes = cameraBack || !m_pHost ? 0 : m_pHost->GetFileSize(m_pFile->GetFileSpec());
        SetItemTextUtf8(InfoCode4("size"), this, InfoSizeText(*m_pFile, bytes, cameraBack));
        if (source->GetKind() != 1 || source->GetCaptureInfo() != nullptr) {
            CMetaCollection meta(m_pFile);
            SetItemTextUtf8(InfoCode4("name"), this, meta.m_FileName);
            SetItemTextUtf8(InfoCode4("dimn"), this, meta.m_Size);
            SetItemTextUtf8(InfoCode4("devi"), m_pGeneral, meta.m_Camera);
            if (source->GetKind() == 1) {
                SetItemTextString(InfoCode4("tfrm"), m_pGeneral, QString::fromStdU16String(LoadResourceText("Exp.:", 41681)));
                SetItemTextString(InfoCode4("tppi"), m_pGeneral,
                                  QString::fromStdU16String(LoadResourceText("Aperture", 41682)) + QLatin1Char(':'));
                SetItemTextUtf8(InfoCode4("fram"), m_pGeneral, meta.m_Shutter);
                SetItemTextUtf8(InfoCode4("ippi"), m_pGeneral, meta.m_Aperture);
                SetItemTextUtf8(InfoCode4("isov"), m_pGeneral, meta.m_Sensitivity);
                SetItemTextUtf8(InfoCode4("ligh"), m_pGeneral, meta.m_ExposureValue);
                SetItemTextUtf8(InfoCode4("fmod"), m_pGeneral, meta.m_Flash);
                SetItemTextUtf8(InfoCode4("lime"), m_pGeneral, meta.m_Metering);
                SetItemTextUtf8(InfoCode4("emod"), m_pGeneral, meta.m_Program);
                ShowItem(InfoCode4("flas"), m_pGeneral, !meta.m_Flash.empty());
            } else {
                SetItemTextUtf8(InfoCode4("fram"), m_pGeneral, meta.m_Frame);
                SetItemTextUtf8(InfoCode4("ippi"), m_pGeneral, meta.m_ScanNumber);
                HideItem(InfoCode4("flas"), m_pGeneral);
            }
        }
        const std::pair<const char*, const char*> labels[] = {
            {"tppi", "ippi"}, {"tfrm", "fram"}, {"tiso", "isov"}, {"lfmo", "fmod"}, {"llim", "lime"}, {"lemo", "emod"}};
        for (const auto& [label, value] : labels) {
            if (GetItemText(InfoCode4(value), m_pGeneral).isEmpty())
                SetItemTextString(InfoCode4(label), m_pGeneral, QString());
        }
        for (const char* code : {"devi", "ippi", "tppi", "fram", "tfrm", "isov", "tiso", "fmod", "lfmo", "lime", "llim",
                                 "emod", "lemo", "ligh"})
            ShowItem(InfoCode4(code), m_pGeneral, !GetItemText(InfoCode4(code), m_pGeneral).isEmpty());
        ReadIPTCItems();
    }
    UpdateControlStates();
}

void CRuvoInfoWindow::ReadIPTCItems() {
    m_pFile->ReadIPTC();
    const QString byline = InfoAnsiToShown(m_pFile->GetIPTCValue(kIPTCByline, 0).GetText());
    const QString copyright = InfoAnsiToShown(m_pFile->GetIPTCValue(kIPTCCopyright, 0).GetText());
    SetInfoFieldText(::GetDlgItem(m_pGeneral, kGeneralBylineId), byline);
    SetInfoFieldText(::GetDlgItem(m_pGeneral, kGeneralCopyrightId), copyright);
    m_pGeneral->SetStoredText(kGeneralBylineId, byline);
    m_pGeneral->SetStoredText(kGeneralCopyrightId, copyright);
    m_CaptionTag = m_pFile->GetIPTCValue(kIPTCCaption, 0);
    const QString caption = InfoAnsiToShown(m_CaptionTag.GetText());
    SetInfoFieldText(::GetDlgItem(m_pGeneral, kGeneralCaptionId), caption);
    m_pGeneral->SetStoredText(kGeneralCaptionId, caption);
    // Every keyword dataset is shown; empty ones are skipped, not taken as the end.
    m_pKeywords->RemoveAllItems();
    for (const CTagIPTC& dataset : m_pFile->GetIPTCHandler().GetDatasets()) {
        if (dataset.GetDatasetNumber() == kIPTCKeywords && !dataset.GetText().empty())
            m_pKeywords->AddKeyword(dataset.GetText());
    }
}

std::uint32_t CRuvoInfoWindow::InfoCode4(const char* text) {
    return MakeControlCode(text[0], text[1], text[2], text[3]);
}

void CRuvoInfoWindow::UpdateControlStates() {
    if (!m_pFile || IsAppQuitting())
        return;
    QWidget* focused = QApplication::focusWidget();
    if (!IsCameraBackRecord() && m_pHistory && m_pSettings) {
        const int selected = m_pSettings->GetFirstSelected();
        const int open = GetOpenSettingIndex();
        const int current = m_pFile->GetCurrentSettingIndex();
        EnableDlgItem(kHistoryLoadId, m_pHistory, selected >= 0 && selected != open);
        EnableDlgItem(kHistoryMakeCurrentId, m_pHistory, selected >= 0 && selected != current);
        EnableDlgItem(kHistoryDeleteId, m_pHistory, selected >= 0 && selected != current);
        EnableDlgItem(kHistoryAddId, m_pHistory, true);
    }
    if (m_pGeneral && !IsCameraBackRecord())
        EnableDlgItem(kGeneralRemoveKeywordId, m_pGeneral, m_pKeywords->GetFirstSelected() >= 0);
    if (focused && isAncestorOf(focused))
        focused->setFocus();
}

int CRuvoInfoWindow::GetOpenSettingIndex() const {
    if (!m_pFile || !m_pHost || !(m_pHost->GetFlowCurrentFile() == m_pFile->GetFileSpec()))
        return -1;
    return m_pHost->GetFlowSettingIndex();
}

void CRuvoInfoWindow::ShowNewSettings() {
    if (!m_pSettings)
        return;
    m_pSettings->Refresh(true);
    if (m_pSettings->GetCount() > 0)
        m_pSettings->SelectAndShowLine(m_pSettings->GetCount() - 1);
    if (GetPageSelection() == 0)
        TogglePage();
}

// ---- History commands ----

void CRuvoInfoWindow::LoadSelectedSetting(int line) {
    if (!m_pFile || !m_pSettings)
        return;
    if (line < 0)
        line = m_pSettings->GetFirstSelected();
    if (line < 0 || line >= m_pFile->GetSettingCount())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int before = m_pHost ? m_pHost->GetFlowSettingIndex() : -1;
    const bool open = GetOpenSettingIndex() >= 0 || (m_pHost && m_pHost->GetFlowCurrentFile() == m_pFile->GetFileSpec());
    bool loaded = false;
    try {
        loaded = m_pHost && m_pHost->OpenFileWithSetting(m_pFile->GetFileSpec(), line);
    } catch (...) {
        loaded = false;
    }
    QApplication::restoreOverrideCursor();
    if (loaded) {
        if (before != line)
            m_pSettings->InvalidateLine(before);
        m_pSettings->InvalidateLine(line);
    } else if (open) {
        QApplication::beep();
    } else {
        AppMessageBox(LoadResourceText("Error reading the settings file", 41708), MB_ICONERROR);
    }
    UpdateControlStates();
}

void CRuvoInfoWindow::DeleteSelectedSettings() {
    if (!m_pFile || !m_pSettings || m_pSettings->GetFirstSelected() < 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool changed = false;
    int selectAfter = -1;
    const bool open = m_pHost && m_pHost->GetFlowCurrentFile() == m_pFile->GetFileSpec();
    for (int line = m_pSettings->GetCount() - 1; line >= 0; --line) {
        if (!m_pSettings->IsSelected(line))
            continue;
        if (line == m_pFile->GetCurrentSettingIndex()) {
            m_pSettings->item(line)->setSelected(false);
            continue;
        }
        if (open) {
            const int flowIndex = m_pHost->GetFlowSettingIndex();
            if (flowIndex == line)
                m_pHost->SetFlowSettingIndex(-1);
            else if (flowIndex > line)
                m_pHost->SetFlowSettingIndex(flowIndex - 1);
        }
        if (m_pFile->DeleteSetting(line)) {
            changed = true;
            selectAfter = std::max(line - 1, 0);
            m_pSettings->SetLineData(line, nullptr);
        }
    }
    m_pSettings->ClearSelectedLines();
    if (m_pFile->Save() != 0)
        ReportFileFailure();
    if (m_pHost)
        m_pHost->PostToPreview(kInfoSetupsChangedMessage, this);
    if (changed) {
        if (m_pSettings->GetTopIndex() > 0)
            m_pSettings->Refresh(true);
        UpdateControlStates();
    }
    if (selectAfter >= 0 && selectAfter < m_pSettings->GetCount())
        m_pSettings->item(selectAfter)->setSelected(true);
    QApplication::restoreOverrideCursor();
}

void CRuvoInfoWindow::MakeSelectedSettingCurrent() {
    if (!m_pFile || !m_pSettings)
        return;
    const int selected = m_pSettings->GetFirstSelected();
    const int previous = m_pFile->GetCurrentSettingIndex();
    if (selected < 0 || selected == previous)
        return;
    m_pFile->SetCurrentSetting(selected);
    if (m_pFile->WriteSettings() != 0)
        ReportFileFailure();
    m_pSettings->InvalidateLine(previous);
    m_pSettings->InvalidateLine(selected);
    if (m_pHost) {
        m_pHost->ImageChanged(m_pFile->GetFileSpec());
        // The file's preview and thumbnail are developed anew with the now current setting.
        CImageSetting* setting = m_pFile->GetSetting(selected);
        CImageData* context = m_pHost->GetRenderContext();
        if (setting && context && setting->GetImageDescription() && setting->GetImageCorrection())
            m_pFile->RenderPreview(setting->GetImageDescription(), context, setting->GetImageCorrection(), true);
    }
    if (LoadThumbnail())
        RedrawThumbnail();
    UpdateControlStates();
}

void CRuvoInfoWindow::AddCurrentSetting() {
    if (!m_pFile || !m_pHost)
        return;
    std::unique_ptr<CImageSetting> setting = m_pHost->MakeCurrentImageSetting();
    if (!setting)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string base = m_pFile->GetBaseName();
    setting->SetName(m_pFile->MakeUniqueSettingName("* " + base));
    setting->SetCreated(CDateTime::Now());
    m_pFile->AddSetting(setting.release());
    if (m_pFile->Save() != 0)
        ReportFileFailure();
    m_pFile->Close();
    if (m_pSettings)
        m_pSettings->Refresh(false);
    if (m_pHost->IsCurrentImage(m_pFile->GetFileSpec()))
        m_pHost->PostToPreview(kInfoSetupsChangedMessage, this);
    if (m_pSettings && m_pSettings->GetCount() > 0)
        m_pSettings->SelectAndShowLine(m_pSettings->GetCount() - 1);
    QApplication::restoreOverrideCursor();
}

// ---- IPTC ----

bool CRuvoInfoWindow::CheckWindows1252(QString& text) {
    const std::u16string wide = text.toStdU16String();
    const std::u16string kept = AnsiStringToWide(WideToAnsiString(wide));
    if (kept == wide)
        return true;
    return ConfirmLossyConversion(LoadResourceText("The string contains unknown character(s).", 41945), wide, kept);
}

bool CRuvoInfoWindow::StoreIPTC(int dataset) {
    if (!m_pFile)
        return false;
    switch (dataset) {
    case kIPTCKeywords:
        m_pFile->RemoveIPTCValues(kIPTCKeywords);
        for (const std::string& keyword : m_pKeywords->GetKeywords()) {
            if (!keyword.empty())
                m_pFile->SetIPTCValue(CTagIPTC(kIPTCKeywords, keyword));
        }
        break;
    case kIPTCByline:
    case kIPTCCopyright: {
        if (!m_pGeneral)
            return false;
        const int id = dataset == kIPTCByline ? kGeneralBylineId : kGeneralCopyrightId;
        const QString text = InfoFieldText(::GetDlgItem(m_pGeneral, id));
        m_pFile->SetIPTCValue(CTagIPTC(static_cast<std::uint8_t>(dataset), EncodeIPTCText(text.toStdU16String())));
        break;
    }
    case kIPTCCaption: {
        if (!m_pGeneral)
            return false;
        const std::string text = EncodeIPTCText(InfoFieldText(::GetDlgItem(m_pGeneral, kGeneralCaptionId)).toStdU16String());
        if (text != m_CaptionTag.GetText())
            m_CaptionTag.SetText(text);
        m_CaptionTag.SetDatasetNumber(kIPTCCaption);
        m_pFile->SetIPTCValue(m_CaptionTag);
        break;
    }
    default:
        return false;
    }
    if (m_pFile->Save() != 0) {
        AppMessageBox(LoadResourceText("A file read/write operation failed!.", 41789), MB_OK);
        return false;
    }
    return true;
}

void CRuvoInfoWindow::OnFieldKillFocus(int id) {
    if (!m_pGeneral || (id != kGeneralBylineId && id != kGeneralCopyrightId && id != kGeneralCaptionId))
        return;
    QWidget* field = ::GetDlgItem(m_pGeneral, id);
    QString text = InfoFieldText(field);
    QString stored;
    if (m_pGeneral->GetStoredText(id, stored) && stored == text)
        return;
    if (m_bReady) {
        if (!CheckWindows1252(text)) {
            SetInfoFieldText(field, stored);
            return;
        }
        const int dataset = id == kGeneralBylineId ? kIPTCByline : id == kGeneralCopyrightId ? kIPTCCopyright : kIPTCCaption;
        // A failed save keeps the old stored text, so leaving the field again retries.
        if (!StoreIPTC(dataset))
            return;
        UpdateControlStates();
    }
    m_pGeneral->SetStoredText(id, text);
}

void CRuvoInfoWindow::AddKeyword() {
    if (!m_pFile)
        return;
    QString typed = CGetText(QString::fromStdU16String(LoadResourceText("Add keyword:", 41683)), this).Ask(QString());
    if (typed.isEmpty() || !CheckWindows1252(typed))
        return;
    const std::string keyword = EncodeIPTCText(typed.toStdU16String());
    if (keyword.empty())
        return;
    if (m_pKeywords->AddKeyword(keyword) < 0)
        return;
    StoreIPTC(kIPTCKeywords);
}

void CRuvoInfoWindow::RemoveSelectedKeywords() {
    if (!m_pFile)
        return;
    m_pKeywords->DeleteSelectedItems();
    StoreIPTC(kIPTCKeywords);
    UpdateControlStates();
}
