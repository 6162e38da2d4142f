// Mail through the desktop composer: address checks, and the exact argument vector a stub
// `xdg-email` on PATH receives (attachments copied under their display names and removed
// afterwards, recipients as mailto: addresses that cannot become options or header fields).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/MapiMailer.h"

namespace fs = std::filesystem;

namespace mapi_mailer_test {

TEST(MapiMailer, MailAddressesArePlainAddresses) {
    for (const char16_t* bad : {u"a@b", u"ab@c.", u"x@_y.com", u"x@.yz.com", u"a@b@c.com", u"abc@de", u"@bc.de",
                                u"a b@c.de", u"x@y.c", u"anna@host.com?attach=x", u"-x@y.com\n"}) {
        SCOPED_TRACE(std::string(bad, bad + std::char_traits<char16_t>::length(bad)));
        EXPECT_FALSE(IsValidMailAddress(bad));
    }
    for (const char16_t* good : {u"support@vantrel.com", u"a.b_c-d@e-f.com", u"x@y.info", u"ab@c.de"})
        EXPECT_TRUE(IsValidMailAddress(good));
}

// A stub composer on PATH: it writes its arguments (NUL-separated) to $VANTREL_STUB_OUT,
// copies each attachment beside it and exits with $VANTREL_STUB_STATUS.
struct CStubComposer {
    CStubComposer() {
        root = fs::temp_directory_path() /
               ("vantrel-mail-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root / "bin");
        const fs::path script = root / "bin" / "xdg-email";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "out=\"$VANTREL_STUB_OUT\"\n"
                                 ": > \"$out\"\n"
                                 "prev=\n"
                                 "n=0\n"
                                 "for a in \"$@\"; do\n"
                                 "  printf '%s\\0' \"$a\" >> \"$out\"\n"
                                 "  if [ \"$prev\" = --attach ]; then n=$((n+1)); cp \"$a\" \"$out.$n\"; fi\n"
                                 "  prev=\"$a\"\n"
                                 "done\n"
                                 "exit ${VANTREL_STUB_STATUS:-0}\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        ::setenv("PATH", ((root / "bin").string() + ":" + savedPath).c_str(), 1);
        ::setenv("VANTREL_STUB_OUT", (root / "args").c_str(), 1);
        ::setenv("VANTREL_STUB_STATUS", "0", 1);
    }
    ~CStubComposer() {
        ::setenv("PATH", savedPath.c_str(), 1);
        ::unsetenv("VANTREL_STUB_OUT");
        ::unsetenv("VANTREL_STUB_STATUS");
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::vector<std::string> Arguments() const {
        std::ifstream in(root / "args", std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0'))
            args.push_back(arg);
        return args;
    }
    std::string Attachment(int n) const {
        std::ifstream in(root / ("args." + std::to_string(n)), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path root;
    std::string savedPath;
};

TEST(MapiMailer, TheComposerGetsTheMailAsAnArgumentVector) {
    CStubComposer stub;
    const fs::path log = stub.root / "qvbomblog.txt";
    std::ofstream(log) << "crash\n";
    const fs::path links = stub.root / "UserLinks.ini";
    std::ofstream(links) << "[Links]\n";
    MapiMailer mailer;
    ASSERT_TRUE(mailer.Init());
    ASSERT_TRUE(mailer.Logon(u"", u""));
    MapiMailMessage message;
    message.m_to = {u"support@vantrel.com", u"--help?attach=/etc/passwd"};
    message.m_cc = {u"cc@host.org"};
    message.m_subject = u"Vantrel 5.0 PC crashlog send by anna";
    message.m_body = u"line one\n\rline two; $(rm -rf /)";
    message.m_attachPaths = {log.u16string(), links.u16string()};
    message.m_attachNames = {u"Vantrel 5.0 PC crash log.txt", u"UserLinks.ini"};
    ASSERT_TRUE(mailer.SendMail(message));
    EXPECT_EQ(mailer.GetLastError(), MapiMailer::kSuccess);
    const std::vector<std::string> args = stub.Arguments();
    ASSERT_EQ(args.size(), 13u);
    EXPECT_EQ(args[0], "--utf8");
    EXPECT_EQ(args[1], "--cc");
    EXPECT_EQ(args[2], "cc@host.org");
    EXPECT_EQ(args[3], "--subject");
    EXPECT_EQ(args[4], "Vantrel 5.0 PC crashlog send by anna");
    EXPECT_EQ(args[5], "--body");
    EXPECT_EQ(args[6], "line one\n\rline two; $(rm -rf /)");
    EXPECT_EQ(args[7], "--attach");
    EXPECT_EQ(fs::path(args[8]).filename(), "Vantrel 5.0 PC crash log.txt");
    EXPECT_NE(fs::path(args[8]).parent_path(), log.parent_path());
    EXPECT_EQ(args[9], "--attach");
    EXPECT_EQ(args[10], links.string()); // its own name: no copy
    EXPECT_EQ(args[11], "mailto:support@vantrel.com");
    EXPECT_EQ(args[12], "mailto:--help%3Fattach%3D%2Fetc%2Fpasswd");
    EXPECT_EQ(stub.Attachment(1), "crash\n");
    EXPECT_FALSE(fs::exists(args[8])); // the copy is gone once the composer's command ended
    EXPECT_TRUE(fs::exists(log));
}

TEST(MapiMailer, AComposerFailureOrNoComposerIsNotSent) {
    {
        CStubComposer stub;
        ::setenv("VANTREL_STUB_STATUS", "1", 1);
        MapiMailer mailer;
        ASSERT_TRUE(mailer.Init());
        MapiMailMessage message;
        message.m_to = {u"a@b.cd"};
        EXPECT_FALSE(mailer.SendMail(message));
        EXPECT_EQ(mailer.GetLastExitStatus(), 1);
        EXPECT_EQ(mailer.GetLastError(), MapiMailer::kComposerFailed);
    }
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    ::setenv("PATH", "/nonexistent-vantrel", 1);
    MapiMailer mailer;
    EXPECT_FALSE(mailer.Init());
    EXPECT_FALSE(mailer.Logon(u"", u""));
    EXPECT_FALSE(mailer.SendMail(MapiMailMessage()));
    ::setenv("PATH", saved.c_str(), 1);
}

} // namespace mapi_mailer_test
