#include "platform/NamedMutex.h"

#include <cerrno>

CNamedMutex::CNamedMutex(const std::string& name) {
    fShared.Map(name, 0);
}

void CNamedMutex::lock() {
    fLocal.lock();
    if (fDepth++ == 0 && fShared.IsMapped())
        fShared.Lock();
}

bool CNamedMutex::try_lock() {
    if (!fLocal.try_lock())
        return false;
    if (fDepth == 0 && fShared.IsMapped()) {
        const int result = fShared.LockWithin(0);
        if (result != 0 && result != EOWNERDEAD) {
            fLocal.unlock();
            return false;
        }
    }
    ++fDepth;
    return true;
}

void CNamedMutex::unlock() {
    if (--fDepth == 0)
        fShared.Unlock();
    fLocal.unlock();
}
