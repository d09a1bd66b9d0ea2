// The update of a comment file over any stored bytes and any new texts: a refused update leaves the file byte for
// byte; a written one is a well-formed document within the bound that an update reads again, holding the new texts
// and what the stored document said in the fields the update did not set.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <zlib.h>

#include "browser/commentfile.h"
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzpictures.h"

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray unpacked(const QString& path)
{
    QByteArray result;
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return result;
    char buffer[16384];
    int count = 0;
    while ((count = gzread(file, buffer, sizeof buffer)) > 0 && result.size() <= 2 * 1024 * 1024)
        result.append(buffer, count);
    gzclose(file);
    return result;
}

// The characters new texts are made of: markup, line breaks, Polish letters and others.
const QString alphabet = QString::fromUtf8("aZ09 ,&<>;\"'\n\t]#xą\u0119\u017C\u015B\u00F3\u0141\u00E9\u20AC");

// Text as a document can hold it: without the characters XML 1.0 cannot hold (an update leaves them out), line
// ends as a parser reads them.
QString held(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF)
            continue;
        if (QChar::isHighSurrogate(c) && (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()))
            continue;
        if (QChar::isLowSurrogate(c) && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            continue;
        result += QChar(c);
    }
    return result.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

bool same(const QString& a, const QString& b)
{
    return held(a) == held(b);
}

bool sameSet(const QSet<QString>& a, const QSet<QString>& b)
{
    QSet<QString> heldA;
    QSet<QString> heldB;
    for (const QString& keyword : a)
        heldA.insert(held(keyword));
    for (const QString& keyword : b)
        heldB.insert(held(keyword));
    heldA.remove(QString());
    heldB.remove(QString());
    return heldA == heldB;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)FuzzPictures::pictureWithCommentsFolder();
    return 0;
}

// The input: one byte naming the fields to set (bits 0 to 3: Place, Time, Note, Keywords), one byte giving the
// length of the new text, that many bytes choosing its characters, and the stored comment file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned fields = data[0] & 0xF;
    const size_t length = std::min<size_t>(data[1] % 48, size - 2);
    QString value;
    for (size_t i = 0; i < length; ++i)
        value += alphabet.at(data[2 + i] % alphabet.size());
    const QByteArray stored(reinterpret_cast<const char*>(data + 2 + length), qsizetype(size - 2 - length));

    const QFileInfo picture = FuzzPictures::pictureWithCommentsFolder();
    const QString path = CommentFile::commentFilePath(picture);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(stored) != stored.size())
            std::abort();
    }
    const CommentFile::Comment sentinel { QStringLiteral("\x01"), {}, {}, {} };
    const CommentFile::Comment before = CommentFile::storedComment(picture, sentinel);

    CommentFile::CommentChanges changes;
    if (fields & 1)
        changes.place = value;
    if (fields & 2)
        changes.time = value;
    if (fields & 4)
        changes.note = value;
    if (fields & 8)
        changes.keywords = value;
    const CommentFile::CommentUpdate result = CommentFile::updateComment(picture, changes);
    if (result != CommentFile::CommentUpdate::Written) {
        FUZZ_CHECK(bytesOf(path) == stored);
        return 0;
    }
    const QByteArray written = unpacked(path);
    FUZZ_CHECK(written.size() <= 1024 * 1024);
    FUZZ_CHECK(CommentFile::isWellFormed(written));
    // An update reads it again: the new texts, and the untouched fields as they were.
    FUZZ_CHECK(CommentFile::checkUpdate(picture, changes) == CommentFile::CommentUpdate::Written);
    const CommentFile::Comment after = CommentFile::storedComment(picture, sentinel);
    FUZZ_CHECK(after.place != sentinel.place);
    const CommentFile::Comment wanted = CommentFile::decodeComment([&value](const QString&) { return value; });
    const bool known = before.place != sentinel.place;
    FUZZ_CHECK((fields & 1) ? after.place == wanted.place : !known || same(after.place, before.place));
    FUZZ_CHECK((fields & 2) ? after.time == wanted.time : !known || after.time == before.time);
    FUZZ_CHECK((fields & 4) ? after.note == wanted.note : !known || same(after.note, before.note));
    FUZZ_CHECK((fields & 8) ? after.keywords == wanted.keywords : !known || sameSet(after.keywords, before.keywords));
    return 0;
}
