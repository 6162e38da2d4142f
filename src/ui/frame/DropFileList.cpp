#include "ui/frame/DropFileList.h"

#include <cstring>

#include <QByteArray>
#include <QList>
#include <QMimeData>
#include <QString>
#include <QUrl>

namespace {

constexpr std::size_t kPrivateHeaderBytes = 4;

} // namespace

std::vector<std::u16string> ReadPrivateFormatNames(const std::uint8_t* data, std::size_t size) {
    std::vector<std::u16string> names;
    if (!data || size < kPrivateHeaderBytes)
        return names;
    std::u16string name;
    for (std::size_t at = kPrivateHeaderBytes; at + 2 <= size; at += 2) {
        char16_t c = 0;
        std::memcpy(&c, data + at, sizeof c);
        if (c != 0) {
            name.push_back(c);
            continue;
        }
        if (name.empty())
            break;
        names.push_back(std::move(name));
        name.clear();
    }
    return names;
}

std::vector<std::u16string> ReadUriListNames(const QByteArray& list) {
    std::vector<std::u16string> names;
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(trimmed, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            names.push_back(url.toLocalFile().toStdU16String());
    }
    return names;
}

std::vector<std::u16string> ReadDroppedFileNames(const QMimeData* data, const std::string& privateFormat) {
    if (!data)
        return {};
    const QString format = QString::fromStdString(privateFormat);
    if (!privateFormat.empty() && data->hasFormat(format)) {
        const QByteArray block = data->data(format);
        return ReadPrivateFormatNames(reinterpret_cast<const std::uint8_t*>(block.constData()),
                                      static_cast<std::size_t>(block.size()));
    }
    if (data->hasFormat(QStringLiteral("text/uri-list")))
        return ReadUriListNames(data->data(QStringLiteral("text/uri-list")));
    return {};
}

QByteArray MakePrivateFormatBlock(const std::vector<std::u16string>& names) {
    QByteArray block(static_cast<qsizetype>(kPrivateHeaderBytes), '\0');
    for (const std::u16string& name : names) {
        block.append(reinterpret_cast<const char*>(name.data()), static_cast<qsizetype>(name.size() * 2));
        block.append(2, '\0');
    }
    block.append(2, '\0');
    return block;
}
