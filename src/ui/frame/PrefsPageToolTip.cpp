#include "ui/frame/PrefsPageToolTip.h"

#include "ui/kit/PPToolTip.h"
#include "ui/kit/QtPlatform.h"

bool AnswerEmptyRichToolTip(QEvent* event) {
    if (!event || event->type() != CWindowMessageEvent::EventType())
        return false;
    auto* message = static_cast<CWindowMessageEvent*>(event);
    if (message->m_message != kWmNotify || message->m_lParam == 0)
        return false;
    auto* display = reinterpret_cast<CPPToolTipDisplay*>(message->m_lParam);
    if (display->hdr.m_nCode != kPPToolTipDisplayCode || !display->ti)
        return false;
    display->ti->m_sTooltip.clear();
    return true;
}
