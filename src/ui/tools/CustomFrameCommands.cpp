// The commands of the custom frame window that change the set of frames: new frames (from a
// template or measured by the scanner), the name check, splitting, deleting, the default
// menu entries, the menu marks and the grouping of parts.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QString>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "film/FrameManager.h"
#include "settings/MessageFactory.h"
#include "ui/frame/PreserveListState.h"
#include "ui/frame/SmallServiceDialogs.h"
#include "ui/frame/WindowRedrawLock.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/tools/CustomFrameGeometry.h"
#include "ui/tools/CustomFrameLinks.h"
#include "ui/tools/CustomFrameList.h"
#include "ui/tools/CustomFrameWindow.h"
#include "ui/tools/NewCustomFrameDialog.h"

namespace {

constexpr std::uint16_t kFirstKeptHolder = 2048;
constexpr std::uint16_t kFirstSharedHolder = 4096;
constexpr std::uint16_t kLastKeptHolder = 20479;

std::string TrimBlanks(const std::string& text, bool left) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (left && begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.substr(begin, end - begin);
}

bool IsPositiveSize(float value) { return std::isfinite(value) && value > 0.0f; }
bool IsValidOffset(float value) { return std::isfinite(value) && value >= 0.0f; }

} // namespace

bool AreDetectedFramesValid(const std::vector<SDetectedFrame>& records) {
    if (records.empty() || records.size() > kMaxDetectedFrames)
        return false;
    return std::all_of(records.begin(), records.end(), [](const SDetectedFrame& record) {
        return IsPositiveSize(record.height) && IsPositiveSize(record.width) && IsValidOffset(record.yOffset) &&
               IsValidOffset(record.physicalOffset) && IsValidOffset(record.physicalHeight) &&
               IsValidOffset(record.physicalWidth);
    });
}

bool CFrameWindow::RunNewFrameDialog(SNewFrameChoice& choice) {
    CNewCustomFrameDialog dialog;
    dialog.m_Name = QString::fromStdU16String(choice.name);
    dialog.m_bMeasure = choice.measure ? 1 : 0;
    dialog.m_bMeasureOffered = choice.measureOffered ? 1 : 0;
    if (RunModalDialog(&dialog) != QDialog::Accepted)
        return false;
    choice.name = dialog.m_Name.toStdU16String();
    choice.measure = dialog.m_bMeasure != 0;
    return true;
}

bool CFrameWindow::RunSplitDialog(int maximum, const std::u16string& prompt, int& count) {
    CSplitCustomFrameDialog dialog;
    dialog.m_nMaxParts = static_cast<std::uint32_t>(std::max(maximum, 0));
    dialog.m_nParts = 2;
    dialog.m_Prompt = prompt;
    dialog.PrepareShow();
    if (RunModalDialog(&dialog) != QDialog::Accepted)
        return false;
    count = static_cast<int>(dialog.m_nParts);
    return true;
}

int CFrameWindow::OnNewFrame() {
    SNewFrameChoice choice;
    choice.name = LoadResourceText("Untitled", 41548);
    choice.measureOffered = m_pScanner && m_pScanner->CanMeasureFrames();
    choice.measure = choice.measureOffered && GetMeasureChoice() != 0;
    for (;;) {
        if (!RunNewFrameDialog(choice))
            return -1;
        std::string trimmed = TrimBlanks(WStringToUtf8(choice.name), false);
        std::u16string name = Utf8ToWString(trimmed);
        if (!ConfirmUtf8Conversion(LoadResourceText("The string contains unknown character(s).", 41945), name,
                                   !m_pHost->IsAppClosing()))
            return -1;
        choice.name = name;
        if (choice.measureOffered)
            SetMeasureChoice(choice.measure ? 1 : 0);
        trimmed = WStringToUtf8(name);
        if (trimmed.empty()) {
            ShowErrorMessage(kFrameStuffSection, 3,
                             LocalizeMessage(kFrameStuffSection, 3, u"Please enter a name for the frame."));
            continue;
        }
        if (m_pFrameManager && m_pFrameManager->FindFrameByName(trimmed) != -1 &&
            !AskOkCancelQuestion(LoadResourceText("Duplicate name! Proceed anyway?", 41734)))
            continue;

        int created = -1;
        if (choice.measure) {
            CreateFramesFromDetection(trimmed);
        } else if (m_pFrameManager) {
            CWindowRedrawLock lock(this);
            created = m_pFrameManager->GetFreeFrameID();
            const int first = m_List->GetFirstSelected();
            const int from = first >= 0 ? m_List->GetLineFrame(first).frameId : m_pHost->GetDescriptionFrame();
            m_pFrameManager->CopyCustomFrame(created, from, trimmed);
            PublishFrameChanges();
            m_List->RefillList(false);
            const int line = m_List->FindLine(created);
            if (line < m_List->GetCount() && m_List->GetLineFrame(line).frameId == created) {
                m_List->ClearSelection();
                m_List->item(line)->setSelected(true);
                m_List->EnsureVisible(line);
                SetCurrentFrame(created);
            }
        }
        if (!AreDetailsShown())
            ToggleDetails();
        return created;
    }
}

void CFrameWindow::CreateFramesFromDetection(const std::string& name) {
    if (!m_pScanner)
        return;
    std::vector<SDetectedFrame> records;
    const int result = m_pScanner->MeasureFrames(records);
    if (result == 10) {
        ShowErrorMessage(kFrameStuffSection, 10, LocalizeMessage(kFrameStuffSection, 10, u"No holder was found."));
        return;
    }
    if (result == 3) {
        ShowErrorMessage(kScannerErrorsSection, 3,
                         LocalizeMessage(kScannerErrorsSection, 3, u"The scanner is not ready."));
        return;
    }
    if (result != 0 || !m_pFrameManager || m_pHost->IsAppClosing())
        return;
    // A damaged answer makes no frames at all.
    if (!AreDetectedFramesValid(records))
        return;
    CFrameManager& frames = *m_pFrameManager;
    std::uint16_t holder = records.front().holderId;
    if (holder >= kFirstKeptHolder && holder <= kLastKeptHolder) {
        if (holder >= kFirstSharedHolder) {
            // An earlier measurement of this holder is unlinked; its frames stay.
            const int earlier = frames.GetCustomHolderFrame(holder);
            if (earlier >= 100)
                frames.DeleteCustomHolder(earlier);
        }
    } else {
        holder = records.size() > 1 ? frames.GetFreeHolderID() : 0;
    }
    const std::int32_t type = frames.GetFrameType(1);
    const std::uint32_t modelMap = frames.GetDefaultModelMap(type);
    for (SDetectedFrame& record : records) {
        std::string frameName = name;
        if (records.size() > 1 && record.aperture != 0) {
            frameName += ' ';
            frameName += std::to_string(record.aperture);
        }
        record.frameId = frames.SetCustomFrame(frames.GetFreeFrameID(), type, record.yOffset, record.width,
                                               record.height, frameName);
    }
    if (holder != 0) {
        const std::int32_t holderFrame = records.back().frameId;
        for (const SDetectedFrame& record : records) {
            frames.SetHolderAperture(holder, record.aperture, record.aperture > 0, holderFrame, record.frameId,
                                     record.physicalOffset, modelMap);
            frames.SetHolderPhysicalSize(holder, record.aperture, record.physicalOffset, record.physicalWidth,
                                         record.physicalHeight);
        }
        frames.UpdateGroups(holderFrame);
    }
    PublishFrameChanges();
    m_List->RefillList(false);
    const short count = static_cast<short>(records.size());
    m_List->SelectLines(records.back().frameId, count, count);
}

bool CFrameWindow::ConfirmFrameName(const std::string& name) {
    const std::string trimmed = TrimBlanks(name, true);
    if (trimmed.empty() || !m_pFrameManager)
        return true;
    const int other = m_pFrameManager->FindFrameByName(trimmed);
    if (other != -1 && other != m_CurrentFrame)
        return AskOkCancelQuestion(LoadResourceText("Duplicate name! Proceed anyway?", 41734));
    return true;
}

void CFrameWindow::OnSplitFrame() {
    QString prompt = QString::fromStdU16String(LoadResourceText("Split the frame ^0", 41732));
    prompt.replace(QStringLiteral("^0"), QString::fromStdString(m_Name));
    int count = 0;
    if (!RunSplitDialog(SplitCount(m_HeightUm), prompt.toStdU16String(), count))
        return;
    if (count <= 1 || !m_pFrameManager || m_pHost->IsAppClosing() || m_CurrentFrame < 100)
        return;
    CWindowRedrawLock lock(this);
    // The preview window's frame combo, refilled when the change is published, makes its own
    // frame current here: the split frame is taken first and made current again at the end.
    const int split = m_CurrentFrame;
    CFrameManager& frames = *m_pFrameManager;
    std::uint16_t holder = frames.GetHolderIDOfFrame(split);
    if (holder == 0)
        holder = frames.GetFreeHolderID();
    const std::uint32_t modelMap = frames.GetDefaultModelMap(m_TemplateFrame);
    const float frameOffset = static_cast<float>(m_OffsetUm / 10000.0);
    frames.SetHolderFrame(holder, split, split, frameOffset, modelMap);
    const std::vector<SFramePart> parts = PlanSplit(m_OffsetUm, m_HeightUm, count);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const float offset = static_cast<float>(parts[i].offsetUm / 10000.0);
        const std::int32_t part =
            frames.SetCustomFrame(frames.GetFreeFrameID(), m_TemplateFrame, offset,
                                  static_cast<float>(m_WidthUm / 10000.0), static_cast<float>(parts[i].heightUm / 10000.0),
                                  m_Name + " " + std::to_string(number));
        frames.SetHolderAperture(holder, static_cast<std::uint8_t>(number), false, split, part, offset, modelMap);
    }
    frames.UpdateGroups(split);
    PublishFrameChanges();
    m_List->RefillList(false);
    m_List->SelectLines(split, static_cast<short>(count + 1), static_cast<short>(count + 1));
    RefreshFields(false);
}

void CFrameWindow::OnDeleteFrames() {
    CWindowRedrawLock lock(this);
    const int remembered = m_CurrentFrame;
    m_CurrentFrame = -1;
    const int first = m_List->GetFirstSelected();
    if (DeleteSelected())
        PublishFrameChanges();
    else
        m_CurrentFrame = remembered;
    if (m_List->GetCount() == 0)
        return;
    const int line = std::min(std::max(first - 1, 0), m_List->GetCount() - 1);
    {
        const QSignalBlocker quiet(m_List);
        m_List->item(line)->setSelected(true);
    }
    m_List->EnsureVisible(line);
    const int frame = m_List->GetLineFrame(line).frameId;
    if (frame != m_CurrentFrame)
        SetCurrentFrame(frame);
}

bool CFrameWindow::DeleteSelected() {
    std::vector<int> selection;
    m_List->GetSelection(selection);
    if (selection.empty() || !m_pFrameManager)
        return false;
    std::u16string question;
    if (selection.size() == 1) {
        question = LocalizeMessage(kFrameStuffSection, 5, u"Delete the frame \"#\"?");
        const std::size_t hash = question.find(u'#');
        if (hash != std::u16string::npos)
            question.replace(hash, 1,
                             Utf8ToWString(m_pFrameManager->GetFrameName(m_List->GetLineFrame(selection.front()).frameId)));
    } else {
        question = LocalizeMessage(kFrameStuffSection, 6, u"Delete the selected frames?");
    }
    if (!AskOkCancelQuestion(question))
        return false;
    CFrameManager& frames = *m_pFrameManager;
    for (const int index : selection) {
        const int frame = m_List->GetLineFrame(index).frameId;
        if (frame < 100)
            continue; // standard frames stay
        frames.DeleteCustomHolder(frame);
        frames.RemoveFrameFromHolders(frame);
        frames.DeleteFrame(frame);
    }
    m_List->RefillList(false);
    const int lines = m_List->GetCount();
    if (lines > 0) {
        const int position = std::min(selection.front(), lines - 1);
        m_List->SelectLines(m_List->GetLineFrame(position).frameId, 1,
                            static_cast<short>(selection.size() + 1));
    }
    return true;
}

void CFrameWindow::OnRestoreDefaultMenu() {
    if (!m_pFrameManager)
        return;
    CWindowRedrawLock lock(this);
    m_pFrameManager->ResetMenuMaps();
    m_pFrameManager->MarkChanged();
    CPreserveListSelection<short> keep(m_List);
    m_List->RefillList(true);
    if (m_List->GetCount() > 0) {
        const int line = m_List->FindLine(m_CurrentFrame);
        const QSignalBlocker quiet(m_List);
        m_List->item(line)->setSelected(true);
        m_List->EnsureVisible(line);
    }
    UpdateMenuButtonText();
    PublishFrameChanges();
}

void CFrameWindow::OnToggleMenu() {
    CWindowRedrawLock lock(this);
    CPreserveListSelection<short> keep(m_List);
    m_List->ToggleMenuFlags();
    UpdateMenuButtonText();
    PublishFrameChanges();
}

void CFrameWindow::OnGroupingChanged() {
    CWindowRedrawLock lock(this);
    m_bGroupParts = IsItemChecked(MakeControlCode('s', 'o', 'r', 't'), this);
    m_List->RefillList(true);
    if (m_List->GetCount() > 0) {
        const int line = m_List->FindLine(m_CurrentFrame);
        const QSignalBlocker quiet(m_List);
        m_List->item(line)->setSelected(true);
        m_List->EnsureVisible(line);
    }
}
