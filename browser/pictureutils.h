#ifndef PICTUREUTILS_H
#define PICTUREUTILS_H

#include <QDomDocument>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QString>

class PictureListWidgetItem;

// The picture helpers by the names the program knows them by: the comment-file operations (CommentFile, which
// owns the format and holds the rest of them), the list thumbnail (Thumbnail) and the order of picture files
// (PictureSort). All functions are static, keep no state and may be called from any thread.
class PictureUtils
{
public:
    PictureUtils() = delete;

    // CommentFile's, under the same names.
    static int readCommentFile(const QFileInfo& commentFile, QString& text);
    static QString decodePolishLetters(QString& text);
    static QString encodePolishLetters(QString& text);
    static QDomDocument emptyCommentDocument();
    // Writes text (already encoded with encodePolishLetters) as the comment file of the picture of items[index],
    // making ".comments" when it is missing. A failure leaves the old comment file as it was; nothing is reported.
    static void writeCommentFile(const QString& text, int index, const QList<PictureListWidgetItem*>& items);

    // Thumbnail::load.
    static QImage loadThumbnail(const QFileInfo& file);

    // Whether a comes before b by sortingMethod (PictureSort::lessThan). Reads both comment files.
    static bool fileInfoLessThan(const QFileInfo& a, const QFileInfo& b, int sortingMethod);
    // Sorts list[first..last] (both included) in place by fileInfoLessThan (PictureSort::sort). Reads each comment
    // file once.
    static void sortFileInfos(QList<QFileInfo>& list, int first, int last, int sortingMethod);
};

#endif
