#include "ui/app/LanguageImages.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <pugixml.hpp>

namespace {

CLanguageImageSource::SPicture ReadPicture(const pugi::xml_node& node, const QDir& folder) {
    CLanguageImageSource::SPicture picture;
    if (const char* file = node.attribute("file").value(); *file)
        picture.file = folder.filePath(QString::fromUtf8(file));
    picture.icon = QString::fromUtf8(node.attribute("icon").value());
    picture.strip = QString::fromUtf8(node.attribute("strip").value()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    picture.size = node.attribute("size").as_int(16);
    if (picture.size < 8 || picture.size > 256)
        picture.size = 16;
    return picture;
}

std::unique_ptr<CLanguageImageSource> gInstalled;

} // namespace

bool CLanguageImageSource::LoadFolder(const QString& imagesFolder) {
    const QDir folder(imagesFolder);
    QFile file(folder.filePath(QStringLiteral("Images.xml")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), static_cast<std::size_t>(bytes.size())))
        return false;
    const pugi::xml_node root = document.child("Images");
    if (!root)
        return false;
    if (const char* theme = root.attribute("theme").value(); *theme)
        m_theme = QString::fromUtf8(theme);
    for (const pugi::xml_node icon : root.children("Icon")) {
        const int id = icon.attribute("id").as_int(-1);
        if (id >= 0)
            m_icons[id] = ReadPicture(icon, folder);
    }
    for (const pugi::xml_node bitmap : root.children("Bitmap")) {
        const QString name = QString::fromUtf8(bitmap.attribute("name").value());
        if (!name.isEmpty())
            m_bitmaps[name] = ReadPicture(bitmap, folder);
    }
    return true;
}

QPixmap CLanguageImageSource::Draw(const SPicture& picture) {
    if (!picture.file.isEmpty()) {
        QPixmap pixmap(picture.file);
        if (!pixmap.isNull())
            return pixmap;
    }
    if (!picture.icon.isEmpty()) {
        const QIcon icon = QIcon::fromTheme(picture.icon);
        if (!icon.isNull())
            return icon.pixmap(picture.size, picture.size);
    }
    if (!picture.strip.isEmpty()) {
        QPixmap strip(picture.size * static_cast<int>(picture.strip.size()), picture.size);
        strip.fill(Qt::transparent);
        QPainter painter(&strip);
        int x = 0;
        for (const QString& name : picture.strip) {
            painter.drawPixmap(x, 0, QIcon::fromTheme(name).pixmap(picture.size, picture.size));
            x += picture.size;
        }
        return strip;
    }
    return {};
}

QPixmap CLanguageImageSource::LoadBitmap(const QString& name) {
    const auto found = m_bitmaps.find(name);
    return found == m_bitmaps.end() ? QPixmap() : Draw(found->second);
}

QPixmap CLanguageImageSource::LoadIcon(int id) {
    const auto found = m_icons.find(id);
    return found == m_icons.end() ? QPixmap() : Draw(found->second);
}

void UseIconTheme(const QString& theme) {
    // The system's icon folder, which a session without XDG_DATA_DIRS does not name.
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths << QStringLiteral("/usr/share/icons");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

void InstallLanguageImages(const std::u16string& programFolder, const std::u16string& languageFolder) {
    auto source = std::make_unique<CLanguageImageSource>();
    const QDir languages(QDir(QString::fromStdU16String(programFolder)).filePath(QStringLiteral("Language")));
    source->LoadFolder(languages.filePath(QStringLiteral("English/Images")));
    if (!languageFolder.empty() && languageFolder != u"English")
        source->LoadFolder(languages.filePath(QString::fromStdU16String(languageFolder) + QStringLiteral("/Images")));
    if (!source->GetThemeName().isEmpty())
        UseIconTheme(source->GetThemeName());
    SetResourceImageSource(source.get());
    gInstalled = std::move(source); // the previous source goes only after the new one is in place
}
