#ifndef COMMENTFILE_H
#define COMMENTFILE_H

#include <QDateTime>
#include <QDomDocument>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The one owner of comment files: where a picture's comment file lies, how it is read, decoded and updated.
// All functions are static, keep no state and may be called from any thread.
//
// A comment file: for D/a.jpg it is D/.comments/a.jpg.xml, a gzip stream of a UTF-8 XML document
// <Comment format="2.0"> with the children Place, Time (seconds since 1970-01-01 UTC), Note and Keywords
// (joined by ","), sixteen Polish letters written as hexadecimal character references.
class CommentFile
{
public:
    CommentFile() = delete;

    // The name of the subfolder of a picture's folder that holds the comment files of its pictures.
    static QString commentsFolderName();
    // The comment file of a picture (which need not exist).
    static QString commentFilePath(const QFileInfo& picture);
    // Whether the ".comments" of the picture's folder is a symbolic link. Nothing is written, removed or renamed
    // through one: in a shared folder another user could point it anywhere.
    static bool commentsFolderIsLink(const QFileInfo& picture);

    // Reads at most the first 1024 bytes of the decompressed comment file, Polish letters decoded, into text: UTF-8,
    // UTF-16 or UTF-32 where a byte-order mark or the first "<" tells, or else the 8-bit encoding the XML
    // declaration names (ISO-8859-2, windows-1250, ...).
    // Returns the number of bytes read; 0 or less means there is no comment and text is not valid.
    static int readCommentFile(const QFileInfo& commentFile, QString& text);
    // The comment file of picture read as its list entry reads it (readCommentFile), only when it is a regular file
    // and the picture, when it exists, is one too: a FIFO or a device at either name would block the reader.
    // False when there is no comment to read.
    static bool readListedComment(const QFileInfo& picture, QString& text);

    // One picture's comment as its list entry holds it.
    struct Comment
    {
        QString place;
        QDateTime time; // null for none
        QString note;
        QSet<QString> keywords;
    };
    // The comment that the texts of its four elements stand for, whichever way they were found in the file:
    // textOf(name) gives the text of the element name ("Place", "Time", "Note", "Keywords") with its references
    // resolved, empty when there is none. A time counts seconds since 1970-01-01 00:00:00 UTC in decimal digits
    // (one that is no such number reads as 0); keywords are joined by ",", empty parts skipped.
    static Comment decodeComment(const std::function<QString(const QString& element)>& textOf);
    // The comment as a list entry reads it from text (what readCommentFile gave): each element's text between the
    // first plain start tag and its end tag, matched literally; the predefined entities and numeric character
    // references resolved, anything else as it stands.
    static Comment commentOfText(const QString& text);
    // Only the time of commentOfText(text), as a time in UTC: the same instant, without the conversion to local
    // time, which all threads of the process queue for.
    static QDateTime commentTimeOfText(const QString& text);

    // Replaces every Polish letter reference in text by its letter; returns the changed text.
    static QString decodePolishLetters(QString& text);
    // Replaces every Polish letter in text by its reference; returns the changed text.
    static QString encodePolishLetters(QString& text);
    // The document of a picture that has no comment yet.
    static QDomDocument emptyCommentDocument();

    // The new text of each element an update changes (keywords joined by ","); an element left unset keeps what
    // the comment file holds, as does one that already says the new text (keywords: the same set).
    struct CommentChanges
    {
        std::optional<QString> place;
        std::optional<QString> time;
        std::optional<QString> note;
        std::optional<QString> keywords;
    };

    enum class CommentUpdate {
        Written,
        NotRegularFile, // something else than a file (or a link) stands at the comment file's name
        Unreadable,
        TooLarge, // more than 1 MiB of text
        TooDeep, // elements nested deeper than a comment ever is
        Undecodable, // the text is not exactly one of the encodings it may be in
        WouldBeTooLarge, // the new document would be more than an update reads
        NotWellFormed, // no well-formed document could be made of it
        LinkedFolder, // the picture's ".comments" is a symbolic link
        WriteFailed,
        PictureGone // the picture no longer exists: a comment of its own would belong to no picture
    };

    // The one update of a comment file: reads the whole stored document (bounded, entities expanded), sets the
    // changed elements, adding those that are missing in the order Place, Time, Note, Keywords, and writes the
    // document safely. Every other character of a stored document that parses stays as it stands (its attributes,
    // layout and references), but for this program's own XML declaration; one that does not parse is rebuilt from
    // the four texts that a list entry reads in the whole of it. Characters that XML 1.0 cannot hold are left out.
    // What is written is a well-formed document that a later update reads again. Anything but Written leaves the
    // comment file as it was.
    static CommentUpdate updateComment(const QFileInfo& picture, const CommentChanges& changes);
    // What updateComment would give, without writing anything.
    static CommentUpdate checkUpdate(const QFileInfo& picture, const CommentChanges& changes);
    // A picture whose comment an update writes, with the comment its list entry showed.
    struct CommentTarget
    {
        QFileInfo file;
        Comment shown;
    };
    // Updates the comment files of targets one after the other, with the changes changesFor gives for each. Returns the
    // failed updates, for commentUpdateWarning; written, when given, receives the absolute paths of the pictures whose
    // comment files were written.
    static QList<QPair<QFileInfo, CommentUpdate>> updateComments(const QList<CommentTarget>& targets,
        const std::function<CommentChanges(const CommentTarget&)>& changesFor, QSet<QString>* written = nullptr);
    // The first of targets whose update would make a document larger than an update reads (a pasted note of
    // hundreds of thousands of Polish letters, each written as a reference); nothing when there is none.
    static std::optional<QFileInfo> firstTooLarge(
        const QList<CommentTarget>& targets, const std::function<CommentChanges(const CommentTarget&)>& changesFor);
    // The whole stored comment of a picture, read as an update reads it; shown when there is no stored document
    // that such an update could read.
    static Comment storedComment(const QFileInfo& picture, const Comment& shown);
    // The text of one warning that names the comment files of the failed updates, with their reasons.
    static QString commentUpdateWarning(const QList<QPair<QFileInfo, CommentUpdate>>& failures);
    // Why an update failed, as the warning says it.
    static QString reason(CommentUpdate update);
    // Whether bytes are a well-formed XML document to a strict parser (expat).
    static bool isWellFormed(const QByteArray& bytes);

    // Writes text (already encoded with encodePolishLetters) as the comment file of picture, making ".comments"
    // when it is missing; never through a ".comments" that is a link. A failure leaves the old comment file as it was.
    // Returns whether the new file is in place.
    static bool writeCommentFile(const QString& text, const QFileInfo& picture);
};

#endif
