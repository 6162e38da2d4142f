#include "core/MapiMailer.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/StringConversions.h"
#include "platform/ProcessSpawn.h"
#include "platform/TempFolder.h"

namespace {

std::function<void()> gMailWaitPump;

bool MailerIsAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The executable named `name` in a folder of PATH; empty when there is none.
std::string MailerFindInPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string folders(path);
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// A display name reduced to one plain file name (no folders, no leading dot or dash).
std::string MailerPlainName(const std::u16string& display) {
    std::string name = WideToUtf8String(display);
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    while (!name.empty() && (name[0] == '.' || name[0] == '-'))
        name.erase(0, 1);
    return name;
}

} // namespace

bool IsValidMailAddress(const std::u16string& text) {
    if (text.size() < 5)
        return false;
    std::size_t at = std::u16string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!MailerIsAsciiAlnum(c) && c != u'.' && c != u'@' && c != u'_' && c != u'-')
            return false;
        if (c == u'@') {
            if (at != std::u16string::npos)
                return false;
            at = i;
        }
    }
    if (at == std::u16string::npos || at == 0 || at + 1 >= text.size() || text[at + 1] == u'.')
        return false;
    const std::u16string domain = text.substr(at + 1);
    if (domain.find(u'_') != std::u16string::npos)
        return false;
    const std::size_t point = domain.rfind(u'.');
    if (point == std::u16string::npos)
        return false;
    return domain.size() - point - 1 >= 2;
}

MapiMailer::~MapiMailer() {
    Release();
}

bool MapiMailer::Init() {
    m_program = MailerFindInPath("xdg-email");
    m_session = 0;
    return IsLoaded();
}

bool MapiMailer::Logon(const std::u16string& profile, const std::u16string& password) {
    (void)profile, (void)password;
    m_session = 0;
    if (!IsLoaded()) {
        m_lastError = kNotLoaded;
        return false;
    }
    m_session = 1;
    m_lastError = kSuccess;
    return true;
}

bool MapiMailer::ResolveName(const std::u16string& text) const {
    return IsValidMailAddress(text);
}

std::string MapiMailer::MakeMailtoUri(const std::u16string& address) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri = "mailto:";
    for (unsigned char c : WideToUtf8String(address)) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '.' ||
            c == '_' || c == '-' || c == '+') {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(kHex[c >> 4]);
            uri.push_back(kHex[c & 15]);
        }
    }
    return uri;
}

std::vector<std::string> MapiMailer::BuildCommand(const MapiMailMessage& message,
                                                  const std::vector<std::string>& attachPaths) const {
    std::vector<std::string> argv{m_program.empty() ? std::string("xdg-email") : m_program, "--utf8"};
    for (const std::u16string& cc : message.m_cc)
        argv.insert(argv.end(), {"--cc", MakeMailtoUri(cc).substr(7)});
    for (const std::u16string& bcc : message.m_bcc)
        argv.insert(argv.end(), {"--bcc", MakeMailtoUri(bcc).substr(7)});
    argv.insert(argv.end(), {"--subject", WideToUtf8String(message.m_subject)});
    argv.insert(argv.end(), {"--body", WideToUtf8String(message.m_body)});
    for (const std::string& path : attachPaths)
        argv.insert(argv.end(), {"--attach", path});
    for (const std::u16string& to : message.m_to)
        argv.push_back(MakeMailtoUri(to));
    return argv;
}

void MapiMailer::SetWaitPump(std::function<void()> pump) {
    gMailWaitPump = std::move(pump);
}

bool MapiMailer::SendMail(const MapiMailMessage& message) {
    m_lastExitStatus = -1;
    if (!IsLoaded()) {
        m_lastError = kNotLoaded;
        return false;
    }
    namespace fs = std::filesystem;
    // A display-named attachment goes as a copy of that name in a private folder.
    std::vector<std::string> attachPaths;
    std::string copyFolder;
    for (std::size_t i = 0; i < message.m_attachPaths.size(); ++i) {
        const std::string path = WideToUtf8String(message.m_attachPaths[i]);
        const std::string name =
            i < message.m_attachNames.size() ? MailerPlainName(message.m_attachNames[i]) : std::string();
        if (name.empty() || fs::path(path).filename() == name) {
            attachPaths.push_back(fs::absolute(path).string());
            continue;
        }
        if (copyFolder.empty()) {
            const std::string temp = GetProcessTempFolder();
            std::string pattern = (temp.empty() ? std::string("/tmp") : temp) + "/mail-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) {
                m_lastError = kAttachmentFailed;
                return false;
            }
            copyFolder = pattern;
        }
        std::error_code error;
        const fs::path copy = fs::path(copyFolder) / name;
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
        if (error) {
            m_lastError = kAttachmentFailed;
            fs::remove_all(copyFolder, error);
            return false;
        }
        attachPaths.push_back(copy.string());
    }
    pid_t child = 0;
    const int started = SpawnProcess(BuildCommand(message, attachPaths), &child);
    if (started != 0 || child <= 0) {
        m_lastError = kStartFailed;
        std::error_code error;
        if (!copyFolder.empty())
            fs::remove_all(copyFolder, error);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
    bool ended = false;
    int status = 0;
    while (!ended) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            ended = done == child;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        if (gMailWaitPump)
            gMailWaitPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool sent = false;
    if (ended) {
        m_lastExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        sent = m_lastExitStatus == 0;
        // The composer has read what it needs once its command has ended.
        std::error_code error;
        if (!copyFolder.empty())
            fs::remove_all(copyFolder, error);
    } else {
        // Still open: handed over. Its copies stay for it; a thread reaps the command.
        sent = true;
        std::thread([child] {
            int ignored = 0;
            ::waitpid(child, &ignored, 0);
        }).detach();
    }
    m_lastError = sent ? kSuccess : kComposerFailed;
    return sent;
}

void MapiMailer::Release() {
    m_session = 0;
    m_program.clear();
}
