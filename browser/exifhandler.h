#ifndef EXIFHANDLER_H
#define EXIFHANDLER_H

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// One picture's Exif data, made for one question or one write-back and dropped at once; used only by the thread
// that made it. Nothing thrown by exiv2 leaves this class (its own errors, and the standard exceptions that damaged
// files make it throw, are all std::exceptions): a picture whose metadata cannot be read (missing, damaged,
// truncated, empty, or of an unknown type) counts as one without Exif data.
class ExifHandler
{
public:
    // path: the picture's absolute path as UTF-8 bytes (QFileInfo::absoluteFilePath().toUtf8()).
    explicit ExifHandler(const char* path);
    // The metadata of a picture file's whole content held in memory, for a write-back into a turned copy of it.
    // Its date and thumbnail are not read.
    static std::unique_ptr<ExifHandler> fromContent(const QByteArray& content);
    ~ExifHandler();

    ExifHandler(const ExifHandler&) = delete;
    ExifHandler& operator=(const ExifHandler&) = delete;

    bool hasExif() const;
    // Null when the picture records no date.
    QDateTime dateTime() const;
    // The embedded thumbnail at its stored size; null when there is none, when it is no JPEG or when its header
    // claims more than 640 pixels a side.
    QImage thumbnail() const;
    // Writes the Exif data read at construction into the file as it stands now, with a new embedded thumbnail
    // made from it (fits into 100 by 100). Does nothing when the picture could not be opened; false when the data
    // could not be written.
    bool saveExif();
    // Writes the metadata read at construction into picture, which holds the same picture turned clockwise by
    // quarterTurns quarter turns and encoded anew: the whole file, or for a JPEG its head (all before the
    // entropy-coded data of its first scan). An Orientation present, in Exif and in every XMP packet (XmpEdit),
    // becomes 1 ("top, left"); for an odd number of quarter turns the Exif and XMP pixel dimensions trade values;
    // the embedded thumbnail is made anew from preview, the turned picture at any size (a picture of size), or
    // when there is none from picture itself; everything else is kept. False, with picture as it was and reason
    // saying why (with exiv2's own words), when the picture's Exif or XMP data cannot be written so; a picture
    // that holds neither is saved without what exiv2 could not write. The failure is logged in browserLog.
    bool saveExif(QByteArray* picture, int quarterTurns, const QImage& preview = QImage(), const QSize& size = QSize(),
        QString* reason = nullptr);

    // Prepares exiv2 for use from several threads and mutes its log. Call once, before any thread uses this class.
    static void initialize();

private:
    struct FromContent
    {
    };
    ExifHandler(const QByteArray& content, FromContent);

    void readThumbnail();
    void readDateTime();
    bool containsKey(const char* key) const;
    bool makeThumbnail();
    // saveExif's writing with exiv2: the new metadata in written.
    bool writeTurnedMetadata(const QByteArray& picture, int quarterTurns, const QImage& preview, const QSize& size,
        QByteArray* written, QString* reason) const;

    struct Exiv2Data;
    std::unique_ptr<Exiv2Data> m_exiv2;
    QDateTime m_dateTime;
    QImage m_thumbnail;
    QString m_path;
    bool m_noExif = true;
};

#endif
