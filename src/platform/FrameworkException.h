// The exceptions of the application framework: a memory exception, a file exception and
// their common base. Handlers tell them apart from standard exceptions; each may carry a
// description of its own, which its report shows in place of the handler's text.
#pragma once

#include <cstring>
#include <stdexcept>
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

// A failed file operation. To the handlers that tell framework exceptions apart it is one of
// them; to every other handler it is a standard runtime error whose text names the file and
// the system's reason. One class for both, so that a handler never mistakes one for the other.
class CFileException : public CFrameworkException, public std::runtime_error {
public:
    explicit CFileException(std::string description = {})
        : CFrameworkException(std::move(description)), std::runtime_error("A file read/write operation failed!.") {}
    // A failed read, write, seek, flush or length change of the file at path, with errno.
    CFileException(const std::string& path, int error)
        : std::runtime_error("A file read/write operation failed!. " + path + ": " + std::strerror(error)),
          m_error(error) {}

    int GetError() const { return m_error; }

private:
    int m_error = 0;
};
