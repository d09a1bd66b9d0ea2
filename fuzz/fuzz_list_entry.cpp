// The list entry of a picture over any comment file: it reads at most the first 1024 bytes, and its label and tool
// tip are made from what it read, within their bounds.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "browser/picturelistwidgetitem.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzpictures.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)FuzzPictures::pictureWithCommentsFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QFileInfo picture = FuzzPictures::pictureWithCommentsFolder();
    {
        QFile file(CommentFile::commentFilePath(picture));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    const PictureListWidgetItem entry(picture);
    // At most 1024 bytes, each at most one character (UTF-8 of the replacement character aside, one per byte).
    FUZZ_CHECK(entry.commentData().size() <= 1024);
    const CommentFile::Comment shown = CommentFile::commentOfText(entry.commentData());
    FUZZ_CHECK(shown.place == entry.place() && shown.note == entry.comment() && shown.time == entry.dateTime()
        && shown.keywords == *entry.keywords());
    // The label: the place cut to 30 characters and "..." (or else the file name), then date and time.
    const QString label = entry.text();
    FUZZ_CHECK(!label.isEmpty());
    const qsizetype dateLength
        = entry.dateTime().date().toString(Qt::TextDate).size() + entry.dateTime().time().toString(Qt::TextDate).size();
    FUZZ_CHECK(label.size() <= 33 + 2 + dateLength);
    FUZZ_CHECK(entry.toolTip().contains(QStringLiteral("File Name: a.jpg")));
    return 0;
}
