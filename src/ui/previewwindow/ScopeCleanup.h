// Runs a cleanup when the scope ends, whatever way it ends.
#pragma once

#include <utility>

template <class Cleanup>
class CScopeCleanup {
public:
    explicit CScopeCleanup(Cleanup cleanup) : m_cleanup(std::move(cleanup)) {}
    ~CScopeCleanup() { m_cleanup(); }
    CScopeCleanup(const CScopeCleanup&) = delete;
    CScopeCleanup& operator=(const CScopeCleanup&) = delete;

private:
    Cleanup m_cleanup;
};
