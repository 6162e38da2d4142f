// Mail through the desktop's mail composer. MapiMailer keeps the shape of a simple mail
// interface (initialise, log on, resolve a name, send, release) and hands each mail to
// `xdg-email`, which opens the user's composer filled in: nothing is sent unseen. The
// command is started with an argument vector, never through a shell; recipients go as
// "mailto:" addresses with every character outside a plain address percent-encoded, so that
// no text of the mail can become an option or a header field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One mail: recipients (to, copy, blind copy), subject, body, and attachments as paths with
// display names paired by position (a missing or empty name keeps the file's own name).
struct MapiMailMessage {
    std::vector<std::u16string> m_to;
    std::vector<std::u16string> m_cc;
    std::vector<std::u16string> m_bcc;
    std::u16string m_subject;
    std::u16string m_body;
    std::vector<std::u16string> m_attachPaths;
    std::vector<std::u16string> m_attachNames;
};

// A plain mail address: at least 5 characters of ASCII letters, digits, '.', '@', '_' and
// '-'; exactly one '@', not first and not followed by '.', with no '_' after it; a '.' after
// the '@', and a last part of at least 2 characters.
bool IsValidMailAddress(const std::u16string& text);

class MapiMailer {
public:
    // Results kept as the last error.
    static constexpr std::uint32_t kSuccess = 0;
    static constexpr std::uint32_t kNotLoaded = 1;
    static constexpr std::uint32_t kStartFailed = 2;
    static constexpr std::uint32_t kAttachmentFailed = 3;
    static constexpr std::uint32_t kComposerFailed = 4;
    // How long SendMail waits for the composer's start-up command; still running then, the
    // mail counts as handed over.
    static constexpr int kWaitMilliseconds = 30000;

    MapiMailer() = default;
    ~MapiMailer();
    MapiMailer(const MapiMailer&) = delete;
    MapiMailer& operator=(const MapiMailer&) = delete;

    // Finds `xdg-email` in PATH; false (and mail disabled) without it.
    bool Init();
    bool IsLoaded() const { return !m_program.empty(); }
    // No profile or password is needed: logged on whenever the composer was found.
    bool Logon(const std::u16string& profile, const std::u16string& password);
    bool IsLoggedOn() const { return m_session != 0; }
    // True when the text is a mail address the composer can take.
    bool ResolveName(const std::u16string& text) const;
    // Runs the composer with the mail and waits (the pump running) until its command ends;
    // true for exit status 0 or a composer still open after kWaitMilliseconds.
    bool SendMail(const MapiMailMessage& message);
    void Release();
    std::uint32_t GetLastError() const { return m_lastError; }
    // The exit status of the last composer command (-1 when it did not end).
    int GetLastExitStatus() const { return m_lastExitStatus; }

    // The argument vector of the mail; attachments that need a display name are named by
    // the caller's copies (`attachPaths`, one per message attachment).
    std::vector<std::string> BuildCommand(const MapiMailMessage& message,
                                          const std::vector<std::string>& attachPaths) const;
    // "mailto:" and the address, percent-encoding everything outside letters, digits and
    // "@._-+".
    static std::string MakeMailtoUri(const std::u16string& address);

    // Run while SendMail waits (the user interface lets its event loop work); none: sleep.
    static void SetWaitPump(std::function<void()> pump);

private:
    std::string m_program;
    std::uint32_t m_session = 0;
    std::uint32_t m_lastError = kSuccess;
    int m_lastExitStatus = -1;
};
