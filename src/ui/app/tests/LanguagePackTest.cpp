// The program's pictures and its place on the desktop: the shipped image list draws every
// picture it names, and the desktop entry and mime types it writes are what the desktop's own
// tools accept and recognise.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCursor>
#include <QIcon>
#include <QImage>

#include "imagefiles/GifFrames.h"
#include "testing/run/TestPaths.h"
#include "ui/app/DesktopEntries.h"
#include "ui/app/LanguageImages.h"
#include "ui/kit/ResourceImages.h"
#include "ui/preview/PreviewTools.h"

using vantrel::testing::TestPath;

namespace fs = std::filesystem;

namespace {

// The output of a command (its arguments are the test's own, quoted).
std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            out += buffer.data();
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

bool HasProgram(const char* name) {
    return !CommandOutput(std::string("command -v ") + name).empty();
}

fs::path ScratchFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / ("vantrel-langpack-" + std::to_string(::getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

} // namespace

// The program's Misc folder is found by its Misc.ini, and the detail views' busy picture
// beside it is an animation the program's decoder plays.
TEST(LanguagePack, TheShippedMiscFolderHoldsItsIniAndAnAnimatedBusyPicture) {
    const fs::path misc = fs::path(TestPath("VANTREL_BIN_FOLDER")) / "Misc";
    EXPECT_TRUE(fs::is_regular_file(misc / "Misc.ini"));
    CGifFrameSet frames;
    const std::string busy = (misc / "busy.gif").string();
    EXPECT_GT(LoadGif(std::u16string(busy.begin(), busy.end()), frames), 1);
    EXPECT_GT(frames.m_width, 0u);
    EXPECT_GT(frames.m_height, 0u);
}

TEST(LanguagePack, ShippedImageListDrawsEveryPictureItNames) {
    CLanguageImageSource source;
    ASSERT_TRUE(source.LoadFolder(QString::fromUtf8(TestPath("VANTREL_BIN_FOLDER")) +
                                  QStringLiteral("/Language/English/Images")));
    UseIconTheme(source.GetThemeName());
    EXPECT_EQ(source.GetThemeName(), QStringLiteral("Adwaita"));
    for (const auto& [id, picture] : source.GetIcons()) {
        const QPixmap pixmap = source.LoadIcon(id);
        ASSERT_FALSE(pixmap.isNull()) << "icon " << id << " " << picture.icon.toStdString() << picture.file.toStdString();
        // Not a blank square: some pixel is drawn.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << "icon " << id;
    }
    // The splash and about picture, and the tool bar's strip of twelve 16-pixel pictures.
    EXPECT_GE(source.LoadBitmap(QStringLiteral("430")).width(), 300);
    EXPECT_EQ(source.LoadBitmap(QStringLiteral("110")).size(), QSize(12 * 16, 16));
    EXPECT_TRUE(source.LoadIcon(99999).isNull());
    EXPECT_TRUE(source.LoadBitmap(QStringLiteral("no such")).isNull());
}

// The pick tools' cursors are the pack's cross-hairs, hot at the crossing, so that a pick lands
// where the cross points: the colour info points, the gradation curve, and the shadow, neutral and
// highlight picks, each marked apart by its corner swatch.
TEST(LanguagePack, PickToolCursorsAreCrossHairsHotAtTheirCentre) {
    CLanguageImageSource source;
    ASSERT_TRUE(source.LoadFolder(QString::fromUtf8(TestPath("VANTREL_BIN_FOLDER")) +
                                  QStringLiteral("/Language/English/Images")));
    SetResourceImageSource(&source);
    QList<QRgb> corners;
    for (const int id : {234, 1272, 4005, 270, 147}) {
        const QCursor cursor = LoadAppCursor(id, Qt::CrossCursor);
        ASSERT_EQ(cursor.shape(), Qt::BitmapCursor) << "cursor " << id;
        EXPECT_EQ(cursor.hotSpot(), QPoint(8, 8)) << "cursor " << id;
        const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // Open at the crossing, dark arms left and above it.
        EXPECT_EQ(qAlpha(image.pixel(8, 8)), 0) << "cursor " << id;
        EXPECT_EQ(image.pixel(3, 8), qRgba(0, 0, 0, 255)) << "cursor " << id;
        EXPECT_EQ(image.pixel(8, 3), qRgba(0, 0, 0, 255)) << "cursor " << id;
        corners << image.pixel(13, 13);
    }
    SetResourceImageSource(nullptr);
    // Shadow, neutral and highlight look apart.
    EXPECT_EQ(corners[2], qRgba(0, 0, 0, 255));
    EXPECT_EQ(corners[3], qRgba(128, 128, 128, 255));
    EXPECT_EQ(corners[4], qRgba(255, 255, 255, 255));
}

TEST(LanguagePack, DesktopEntryAndMimeTypesAreAcceptedByTheDesktopTools) {
    const fs::path data = ScratchFolder("data");
    const std::string program = (data.parent_path() / "a $dir \"x\"" / "vantrel").string();
    ASSERT_TRUE(WriteDesktopEntries(data.string(), program,
                                    std::string(TestPath("VANTREL_BIN_FOLDER")) +
                                        "/Language/English/Images/Vantrel.png"));
    const fs::path entry = data / "applications" / "vantrel.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "64x64" / "apps" / "vantrel.png"));
    // The program's path, with characters the entry's quoting reserves, is quoted and escaped.
    EXPECT_NE(DesktopEntryText(program).find("Exec=\"" + (data.parent_path()).string() + "/a \\\\$dir \\\\\"x\\\\\"/vantrel\" %F"),
              std::string::npos)
        << DesktopEntryText(program);
    if (HasProgram("desktop-file-validate")) {
        EXPECT_EQ(CommandOutput("desktop-file-validate '" + entry.string() + "' 2>&1"), "");
    }

    if (!HasProgram("xdg-mime") || !HasProgram("gio") || !HasProgram("update-mime-database"))
        GTEST_SKIP() << "xdg-mime, gio or update-mime-database is missing";
    ASSERT_TRUE(fs::exists(data / "mime" / "mime.cache"));
    const fs::path files = ScratchFolder("files");
    const char tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    for (const char* name : {"scan.ruv", "shot.ruvr"})
        std::ofstream(files / name, std::ios::binary).write(tiff, sizeof tiff);
    const std::string env = "XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME='" + data.string() + "' XDG_DATA_DIRS=/usr/share ";
    EXPECT_EQ(CommandOutput(env + "xdg-mime query filetype '" + (files / "scan.ruv").string() + "' 2>/dev/null"), "image/x-vantrel-ruv");
    EXPECT_EQ(CommandOutput(env + "xdg-mime query filetype '" + (files / "shot.ruvr").string() + "' 2>/dev/null"),
              "image/x-vantrel-ruvr");
    fs::remove_all(data.parent_path());
}
