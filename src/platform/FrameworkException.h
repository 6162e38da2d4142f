// The exceptions of the application framework: a memory exception, a file exception and
// their common base. Handlers tell them apart from standard exceptions; each may carry a
// description of its own, which its report shows in place of the handler's text.
#pragma once

#include <string>
#include <utility>

class CFrameworkException {
public:
    explicit CFrameworkException(std::string description = {}) : m_description(std::move(description)) {}
    virtual ~CFrameworkException() = default;

    // Empty when the exception has no report of its own.
    const std::string& GetDescription() const { return m_description; }

private:
    std::string m_description;
};

class CMemoryException : public CFrameworkException {
public:
    using CFrameworkException::CFrameworkException;
};

class CFileException : public CFrameworkException {
public:
    using CFrameworkException::CFrameworkException;
};
