#include "pipeline/ImageConverter.h"

#include "tasks/ThreadMessage.h"

void CImageConverter::Run() {
    m_quit = false;
    while (!m_quit) {
        if (!m_requestQueue)
            return;
        CThreadMessage message;
        if (!m_requestQueue->GetMessage(&message, true))
            continue;
        switch (message.GetCommand()) {
        case kThreadCommandCancel:
            if (m_replyQueue)
                m_replyQueue->PutMessage(&message);
            break;
        case kThreadCommandQuit:
            m_quit = true;
            if (m_replyQueue)
                m_replyQueue->PutMessage(&message);
            break;
        case kThreadCommandUpdateRect:
            RenderLines(message.GetRect());
            break;
        default:
            break;
        }
    }
}

CXRect CImageConverter::ImageToView(const CXRect& rect) {
    return rect.Shrunk(m_scale);
}

CXRect CImageConverter::ViewToImage(const CXRect& rect) {
    return rect.Scaled(m_scale);
}

void CImageConverter::RenderLines(const CXRect&) {}

void CImageConverter::SetQueues(CThreadMessageQueue* requests, CThreadMessageQueue* replies) {
    m_requestQueue = requests;
    m_replyQueue = replies;
}

bool CImageConverter::CheckMessages(const CXRect& finished) {
    if (!m_requestQueue)
        return false;
    CThreadMessage message;
    if (!m_requestQueue->GetMessage(&message, false))
        return false;
    message.SetRect(finished.GetStoredVersion(), finished.m_left, finished.m_top, finished.m_right,
                    finished.m_bottom);
    if (m_replyQueue)
        m_replyQueue->PutMessage(&message);
    if (message.GetCommand() == kThreadCommandQuit)
        m_quit = true;
    else if (message.GetCommand() == kThreadCommandUpdateRect)
        RenderLines(message.GetRect());
    return true;
}

void CImageConverterOffscreen::SetDestination(const CXRect& imageRect, std::uint16_t rowBytes,
                                              std::uint8_t* pixels, CBitMap32Buffer* mask) {
    m_imageRect = imageRect;
    m_rowBytes = rowBytes;
    m_destination = pixels;
    m_mask = mask;
}

void CImageConverterOffscreen::SetSource(const CXRect& viewRect, const std::uint16_t* samples) {
    m_viewRect = viewRect;
    m_source = samples;
}
