#ifndef PICTUREUTILS_H
#define PICTUREUTILS_H

#include <QDateTime>
#include <QDomDocument>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "browser/picturesort.h"

class PictureListWidgetItem;

// Picture helpers shared by the subsystems: comment files, the list thumbnail and the order of picture files.
// All functions are static, keep no state and may be called from any thread.
//
// A comment file: for D/a.jpg it is D/.comments/a.jpg.xml, a gzip stream of a UTF-8 XML document
// <Comment format="2.0"> with the children Place, Time (seconds since 1970-01-01 UTC), Note and Keywords
// (joined by ","), sixteen Polish letters written as hexadecimal character references.
class PictureUtils
{
public:
    PictureUtils() = delete;

    // Reads at most the first 1024 bytes of the decompressed comment file, Polish letters decoded, into text: UTF-8,
    // or UTF-16 or UTF-32 where a byte-order mark or the first "<" tells.
    // Returns the number of bytes read; 0 or less means there is no comment and text is not valid.
    static int readCommentFile(const QFileInfo& commentFile, QString& text);
    // Replaces every Polish letter reference in text by its letter; returns the changed text.
    static QString decodePolishLetters(QString& text);
    // Replaces every Polish letter in text by its reference; returns the changed text.
    static QString encodePolishLetters(QString& text);
    // The document of a picture that has no comment yet.
    static QDomDocument emptyCommentDocument();

    // The comment file of a picture (which need not exist).
    static QString commentFilePath(const QFileInfo& picture);

    // One picture's comment as its list entry holds it.
    struct Comment
    {
        QString place;
        QDateTime time; // null for none
        QString note;
        QSet<QString> keywords;
    };

    // The new text of each element an update changes (keywords joined by ","); an element left unset keeps what
    // the comment file holds, as does one that already says the new text (keywords: the same set).
    struct CommentChanges
    {
        std::optional<QString> place;
        std::optional<QString> time;
        std::optional<QString> note;
        std::optional<QString> keywords;
        // What the picture's entry showed: the update starts from it when the stored document does not parse.
        Comment shown;
    };

    enum class CommentUpdate {
        Written,
        NotRegularFile, // something else than a file (or a link) stands at the comment file's name
        Unreadable,
        TooLarge, // more than 1 MiB of text
        TooDeep, // elements nested deeper than a comment ever is
        WriteFailed,
        PictureGone // the picture no longer exists: a comment of its own would belong to no picture
    };

    // The one update of a comment file: reads the whole stored document (bounded, entities expanded), sets the
    // changed elements, adding those that are missing in the order Place, Time, Note, Keywords, and writes the
    // document safely. Every other character of a stored document that parses stays as it stands (its attributes,
    // layout and references), but for this program's own XML declaration; one that does not parse is rebuilt from
    // what the entry showed. Characters that XML 1.0 cannot hold are left out. Anything but Written leaves the
    // comment file as it was.
    static CommentUpdate updateComment(const QFileInfo& picture, const CommentChanges& changes);
    // A picture whose comment an update writes, with the comment its list entry showed.
    struct CommentTarget
    {
        QFileInfo file;
        Comment shown;
    };
    // The comment a list entry shows.
    static Comment shownComment(const PictureListWidgetItem& entry);
    // Updates the comment files of targets one after the other, with the changes changesFor gives for each (their
    // shown is the target's). Returns the failed updates, for commentUpdateWarning; written, when given, receives
    // the absolute paths of the pictures whose comment files were written.
    static QList<QPair<QFileInfo, CommentUpdate>> updateComments(const QList<CommentTarget>& targets,
        const std::function<CommentChanges(const CommentTarget&)>& changesFor, QSet<QString>* written = nullptr);
    // The whole stored comment of a picture, read as an update reads it; shown when there is no stored document
    // that such an update could start from.
    static Comment storedComment(const QFileInfo& picture, const Comment& shown);
    // The text of one warning that names the comment files of the failed updates, with their reasons.
    static QString commentUpdateWarning(const QList<QPair<QFileInfo, CommentUpdate>>& failures);

    // Writes text (already encoded with encodePolishLetters) as the comment file of the picture of items[index],
    // making ".comments" when it is missing. A failure leaves the old comment file as it was; nothing is reported.
    static void writeCommentFile(const QString& text, int index, const QList<PictureListWidgetItem*>& items);
    // The same for one picture; returns whether the new file is in place.
    static bool writeCommentFile(const QString& text, const QFileInfo& picture);

    // image scaled down to fit into box, keeping its proportions (smoothly); an image that fits already, or a box
    // that is not valid, gives image as it is.
    static QImage fitIntoBox(const QImage& image, const QSize& box);
    // The list thumbnail: the embedded Exif thumbnail as stored, else the picture scaled to fit into 150 by 150;
    // a null image for a folder, a missing file or one that is not a picture.
    static QImage loadThumbnail(const QFileInfo& file);
    // The order of the picture lists, for elements of any type: dateOf(element) gives an element's comment date
    // (null for none), nameOf(element) its file name; only what the sorting method needs is asked.
    // Whether a comes before b: method 0 (Property::SortByCommentDate) by comment date, only when both have one;
    // 1 (Property::SortByFileName) by file name, case-sensitive; any other method never.
    template <typename T, typename DateOf, typename NameOf>
    static bool pictureLessThan(const T& a, const T& b, int sortingMethod, DateOf dateOf, NameOf nameOf);
    // Sorts list[first..last] (both included) in place by pictureLessThan, in the order of the lists' quicksort
    // (PictureSort), asking for each element's key once; not stable. Returns false, the list left as it was, when
    // ended() returned true first.
    template <typename T, typename DateOf, typename NameOf>
    static bool sortPictures(QList<T>& list, int first, int last, int sortingMethod, DateOf dateOf, NameOf nameOf,
        const std::function<bool()>& ended = {});

    // pictureLessThan of two files. Reads both comment files.
    static bool fileInfoLessThan(const QFileInfo& a, const QFileInfo& b, int sortingMethod);
    // sortPictures of files. Reads each comment file once.
    static void sortFileInfos(QList<QFileInfo>& list, int first, int last, int sortingMethod);
};

template <typename T, typename DateOf, typename NameOf>
bool PictureUtils::pictureLessThan(const T& a, const T& b, int sortingMethod, DateOf dateOf, NameOf nameOf)
{
    switch (sortingMethod) {
    case 0: {
        const QDateTime first = dateOf(a);
        const QDateTime second = dateOf(b);
        return !first.isNull() && !second.isNull() && first < second;
    }
    case 1:
        return nameOf(a) < nameOf(b);
    default:
        return false;
    }
}

template <typename T, typename DateOf, typename NameOf>
bool PictureUtils::sortPictures(QList<T>& list, int first, int last, int sortingMethod, DateOf dateOf, NameOf nameOf,
    const std::function<bool()>& ended)
{
    // Any other method orders nothing, so the list stays as it is.
    if (first >= last || (sortingMethod != 0 && sortingMethod != 1))
        return true;
    // The keys that pictureLessThan compares.
    QList<PictureSort::Key> keys;
    if (sortingMethod == 0) {
        QList<QDateTime> dates;
        dates.reserve(last - first + 1);
        for (int i = first; i <= last; ++i)
            dates << dateOf(list.at(i));
        keys = PictureSort::dateKeys(dates);
    } else {
        QStringList names;
        names.reserve(last - first + 1);
        for (int i = first; i <= last; ++i)
            names << nameOf(list.at(i));
        keys = PictureSort::nameKeys(names);
    }
    const QList<int> order = PictureSort::order(keys, ended);
    if (order.isEmpty())
        return false;
    const QList<T> unsorted = list.mid(first, last - first + 1);
    for (qsizetype k = 0; k < order.size(); ++k)
        list[first + k] = unsorted.at(order.at(k));
    return true;
}

#endif
