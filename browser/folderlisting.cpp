#include "browser/folderlisting.h"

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
