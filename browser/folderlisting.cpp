#include "browser/folderlisting.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "browser/picturefilefilter.h"

namespace {

// The name endings the picture name filters stand for: each filter is "*" and an ending.
QList<QByteArray> pictureNameEndings()
{
    QList<QByteArray> endings;
    for (const QString& filter : PictureFileFilter::pictureNameFilters()) {
        Q_ASSERT(filter.startsWith(QLatin1Char('*')) && filter.lastIndexOf(QLatin1Char('*')) == 0);
        const QByteArray ending = filter.mid(1).toLatin1().toLower();
        if (!endings.contains(ending))
            endings.append(ending);
    }
    return endings;
}

// An entry's name as QDir reads it: UTF-8 throughout, a byte-order mark at its start kept. Null for a name that is
// no UTF-8: QDir leaves such an entry out, since no QString names it.
QString decodedName(const char* name)
{
    const QByteArrayView bytes(name);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString decoded = decoder(bytes);
    return decoder.hasError() ? QString() : decoded;
}

bool hasPictureName(const char* name, size_t length)
{
    static const QList<QByteArray> endings = pictureNameEndings();
    for (const QByteArray& ending : endings) {
        if (length >= size_t(ending.size())
            && qstrnicmp(name + length - ending.size(), ending.constData(), ending.size()) == 0)
            return true;
    }
    return false;
}

// The order in which QDir lists entries of these names, given in the order the disk lists them (QDir::Name |
// QDir::IgnoreCase): by the lower-case names compared as UTF-16, put in order by std::sort from the disk's order as
// QDir does, so names equal but for case end up where QDir puts them. Indexes into names.
std::vector<qsizetype> qdirOrder(const QStringList& names)
{
    struct Entry
    {
        QString key;
        qsizetype name;
    };
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        entries.push_back(Entry { names.at(i).toLower(), i });
    if (entries.size() > 1)
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<qsizetype> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(entry.name);
    return order;
}

} // namespace

bool FolderListing::isUpEntry(const QFileInfo& file)
{
    const QString name = file.fileName();
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

QString FolderListing::whyUnreadable(const QString& path)
{
    const QFileInfo folder(path);
    if (!folder.exists())
        return QStringLiteral("it does not exist");
    if (!folder.isDir())
        return QStringLiteral("it is not a folder");
    if (!folder.isReadable())
        return QStringLiteral("no permission to read it");
    if (!folder.isExecutable())
        return QStringLiteral("no permission to open its entries");
    return QString();
}

FolderListing::Contents FolderListing::picturesAndFolders(const QString& path)
{
    Contents contents;
    DIR* folder = opendir(QFile::encodeName(path).constData());
    if (!folder)
        return contents;
    QStringList pictures;
    QList<bool> picturesAreFiles;
    QStringList folders;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        // As QDir tells them: a link stands for what it leads to, and one that leads to neither a file nor a folder
        // (a FIFO, a device) is listed both with the files and with the folders; a broken link, and a FIFO, socket
        // or device itself, with neither.
        unsigned char type = entry->d_type;
        struct stat status;
        if (type == DT_UNKNOWN) {
            if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISLNK(status.st_mode) ? DT_LNK
                : S_ISREG(status.st_mode)  ? DT_REG
                : S_ISDIR(status.st_mode)  ? DT_DIR
                                           : DT_UNKNOWN;
        }
        bool isFile = type == DT_REG;
        bool withFiles = isFile;
        bool withFolders = type == DT_DIR;
        if (type == DT_LNK) {
            if (fstatat(dirfd(folder), entry->d_name, &status, 0) != 0)
                continue;
            isFile = S_ISREG(status.st_mode);
            withFiles = !S_ISDIR(status.st_mode);
            withFolders = !isFile;
        }
        withFiles = withFiles && hasPictureName(entry->d_name, std::strlen(entry->d_name));
        if (!withFiles && !withFolders)
            continue;
        const QString name = decodedName(entry->d_name);
        if (name.isNull())
            continue;
        if (withFiles) {
            pictures.append(name);
            picturesAreFiles.append(isFile);
        }
        if (withFolders)
            folders.append(name);
    }
    closedir(folder);
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const qsizetype i : qdirOrder(pictures)) {
        contents.pictures.append(QFileInfo(prefix + pictures.at(i)));
        contents.picturesAreFiles.append(picturesAreFiles.at(i));
    }
    for (const qsizetype i : qdirOrder(folders))
        contents.folders.append(QFileInfo(prefix + folders.at(i)));
    return contents;
}
