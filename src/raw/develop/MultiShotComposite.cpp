#include "raw/develop/MultiShotComposite.h"

bool CMultiShotComposite::PrepareDevelopment(const double*, CRawColorCorrection*, void*) {
    m_prepared = false;
    return m_prepared;
}

bool CMultiShotComposite::DevelopMultiShot(std::uint16_t*, CTaskQueues*, bool) {
    return m_prepared;
}
