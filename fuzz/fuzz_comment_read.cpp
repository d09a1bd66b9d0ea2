// The reading of a comment file's first 1024 bytes over any file: it never takes more, and what it gives is what
// the decoded bytes say, Polish letters turned back from their references.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdint>

#include "browser/commentfile.h"
#include "fuzz/fuzzcheck.h"

namespace {

QTemporaryDir* folder = nullptr;

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = QDir(folder->path()).filePath(QStringLiteral("a.jpg.xml"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    QString text = QStringLiteral("untouched");
    const int count = CommentFile::readCommentFile(QFileInfo(path), text);
    FUZZ_CHECK(count <= 1024);
    if (count <= 0) {
        FUZZ_CHECK(text == QStringLiteral("untouched"));
        return 0;
    }
    // A file that is not gzip is read as it stands: valid UTF-8 of it decodes as it is.
    const bool gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    if (!gzip) {
        FUZZ_CHECK(count == int(std::min<size_t>(size, 1024)));
        const QByteArray read = bytes.left(count);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = utf8(read);
        if (!utf8.hasError() && !QStringConverter::encodingForData(read, u'<').has_value())
            FUZZ_CHECK(text == CommentFile::decodePolishLetters(decoded));
    }
    // The four texts read from it are bounded by it.
    const CommentFile::Comment comment = CommentFile::commentOfText(text);
    FUZZ_CHECK(comment.place.size() <= text.size() && comment.note.size() <= text.size());
    for (const QString& keyword : comment.keywords)
        FUZZ_CHECK(!keyword.isEmpty() && !keyword.contains(QLatin1Char(',')));
    return 0;
}
