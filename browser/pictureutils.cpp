/*
 * Forwards the program's picture helpers to the classes that do the work: comment files to
 * CommentFile, the list thumbnail to Thumbnail, and comparing and sorting picture files to
 * PictureSort. The two sorting functions hand PictureSort a pair of accessors, so a date or a name
 * is asked for only when the sorting method needs it.
 */
#include "browser/pictureutils.h"

#include <QDateTime>

#include "browser/commentfile.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/picturesort.h"
#include "browser/thumbnail.h"

int PictureUtils::readCommentFile(const QFileInfo& commentFile, QString& text)
{
    return CommentFile::readCommentFile(commentFile, text);
}

QString PictureUtils::decodePolishLetters(QString& text)
{
    return CommentFile::decodePolishLetters(text);
}

QString PictureUtils::encodePolishLetters(QString& text)
{
    return CommentFile::encodePolishLetters(text);
}

QDomDocument PictureUtils::emptyCommentDocument()
{
    return CommentFile::emptyCommentDocument();
}

void PictureUtils::writeCommentFile(const QString& text, int index, const QList<PictureListWidgetItem*>& items)
{
    // An index outside items, or a null entry, writes nothing and reports nothing.
    if (index < 0 || index >= items.size() || !items.at(index))
        return;
    CommentFile::writeCommentFile(text, items.at(index)->fileInfo());
}

QImage PictureUtils::loadThumbnail(const QFileInfo& file)
{
    return Thumbnail::load(file);
}

namespace {

// The comment date of a file as its list entry reads it.
QDateTime commentDate(const QFileInfo& file)
{
    // A temporary entry is built only to take its date, so the order follows the date the list
    // itself shows.
    return PictureListWidgetItem(file).dateTime();
}

QString fileName(const QFileInfo& file)
{
    return file.fileName();
}

}

bool PictureUtils::fileInfoLessThan(const QFileInfo& a, const QFileInfo& b, int sortingMethod)
{
    return PictureSort::lessThan(a, b, sortingMethod, commentDate, fileName);
}

void PictureUtils::sortFileInfos(QList<QFileInfo>& list, int first, int last, int sortingMethod)
{
    // The bool from PictureSort::sort is dropped; no ended callback is passed.
    PictureSort::sort(list, first, last, sortingMethod, commentDate, fileName);
}
