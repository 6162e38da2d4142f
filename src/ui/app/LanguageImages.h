// The pictures of the language packs: Language/<language>/Images/Images.xml below the program
// folder names, for each bitmap name and icon number the windows ask for, either a picture file
// beside it or an icon of the freedesktop icon theme the file names, which becomes the
// program's icon theme, or a strip of theme icons side by side (the tool bar's bitmap). The English pack is read first and the chosen language's over it, so a
// pack names only the pictures it changes. The form is
//   <Images theme="Adwaita">
//     <Icon id="152" icon="zoom-in"/>  <Bitmap name="430" file="Splash.png"/>
//     <Bitmap name="110" strip="document-save edit-undo"/>
//   </Images>
#pragma once

#include <map>
#include <string>

#include <QString>
#include <QStringList>

#include "ui/kit/ResourceImages.h"

class CLanguageImageSource : public IResourceImageSource {
public:
    // One picture: a file (absolute once read) or a theme icon, with the size an icon is drawn at.
    struct SPicture {
        QString file;
        QString icon;
        QStringList strip;
        int size = 16;
    };

    // Reads Images.xml of the folder over what is known; false (nothing changed) when the
    // folder has none or it is not an image list.
    bool LoadFolder(const QString& imagesFolder);
    QPixmap LoadBitmap(const QString& name) override;
    QPixmap LoadIcon(int id) override;
    const QString& GetThemeName() const { return m_theme; }
    const std::map<int, SPicture>& GetIcons() const { return m_icons; }
    const std::map<QString, SPicture>& GetBitmaps() const { return m_bitmaps; }

private:
    static QPixmap Draw(const SPicture& picture);
    QString m_theme;
    std::map<int, SPicture> m_icons;
    std::map<QString, SPicture> m_bitmaps;
};

// Makes `theme` the icon theme, looked up in the system's icon folders too.
void UseIconTheme(const QString& theme);
// Makes the source of the English pack and of `languageFolder` (a folder name below Language,
// empty for English only) below the program folder the one the windows use, and sets the icon
// theme it names. The source lives until the program ends.
void InstallLanguageImages(const std::u16string& programFolder, const std::u16string& languageFolder);
