#include "camera/capture/ActiveCapture.h"

#include <new>

#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "imagefiles/RawImageFile.h"
#include "settings/TaskQueues.h"

CActiveCapture::CActiveCapture(CCaptureFlow* owner, CCamera* camera, int secondValue, const CFileSpec& file,
                               int developmentMode, bool keepFile)
    : m_owner(owner), m_file(file), m_camera(camera), m_secondValue(secondValue),
      m_developmentMode(developmentMode) {
    // The capture starts from an empty file.
    if (!keepFile && gStreamFactory != nullptr) {
        if (CStream* stream = gStreamFactory->OpenStream(m_file)) {
            stream->SetLength(0);
            delete stream;
        }
    }
    m_rawFile.reset(new (std::nothrow) CRawImageFile(m_file));
    m_active = 1;
}

CActiveCapture::~CActiveCapture() = default;

float CActiveCapture::GetProgress() {
    if (m_state != kStateStarted || m_progressSource == nullptr)
        return 0.0f;
    std::uint16_t done = 0;
    std::uint16_t total = 0;
    m_progressSource->ReadProgress(&done, &total);
    return total != 0 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
}
