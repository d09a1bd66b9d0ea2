#include "search/finder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QMutexLocker>

#include <algorithm>

#include "browser/folderlisting.h"
#include "browser/picturefilefilter.h"
#include "browser/picturelistwidgetitem.h"
#include "browser/pictureutils.h"
#include "search/directorycontent.h"
#include "search/searchdirupdateevent.h"
#include "search/searchlog.h"
#include "search/searchparameter.h"
#include "search/searchupdateevent.h"

namespace {

// Every Finder object alive, so that the end of a window or of the program can stop the searches still running.
QMutex registryMutex; // guards registry
QList<Finder*> registry;

template <typename T, typename Keep> void removeUnless(QList<T*>* list, Keep keep)
{
    for (qsizetype i = list->size() - 1; i >= 0; --i) {
        if (!keep(list->at(i)))
            delete list->takeAt(i);
    }
}

// In the QRegExp syntax that the patterns follow, "$" stands only for the very end of the text; PCRE's stands also
// for a place before a final line feed, which a note may have. So every "$" that is an anchor (not escaped, not in
// a class) becomes "\z".
QString endAnchorsAtTheEnd(const QString& pattern)
{
    QString result;
    result.reserve(pattern.size());
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            result += c;
            result += pattern.at(++i);
        } else if (inClass) {
            result += c;
            inClass = c != QLatin1Char(']');
        } else if (c == QLatin1Char('[')) {
            result += c;
            inClass = true;
            // A "]" right after the opening bracket (or its "^") is a member, not the end of the class.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('^'))
                result += pattern.at(++i);
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char(']'))
                result += pattern.at(++i);
        } else if (c == QLatin1Char('$')) {
            result += QLatin1String("\\z");
        } else {
            result += c;
        }
    }
    return result;
}

// The length of the counted repetition ("{2}", "{2,}", "{2,5}") that starts at pattern[at], or 0 when the "{"
// there is a plain character.
qsizetype countedRepetitionLength(const QString& pattern, qsizetype at)
{
    qsizetype i = at + 1;
    const auto digits = [&]() {
        const qsizetype first = i;
        while (i < pattern.size() && pattern.at(i).isDigit() && pattern.at(i).unicode() < 128)
            ++i;
        return i > first;
    };
    if (!digits())
        return 0;
    if (i < pattern.size() && pattern.at(i) == QLatin1Char(',')) {
        ++i;
        digits();
    }
    if (i < pattern.size() && pattern.at(i) == QLatin1Char('}'))
        return i + 1 - at;
    return 0;
}

// Whether pattern holds a "+" right after a repetition ("C++", ".*+", "x{2}+"): PCRE reads it as a possessive
// repetition, which the QRegExp syntax that the patterns follow does not have, so such a pattern is not a valid
// one. Every "?" of the user's text has become "." before this, so lazy and "?+" repetitions and "(?" groups
// (atomic ones among them) cannot occur.
bool hasPossessiveRepetition(const QString& pattern)
{
    bool afterRepetition = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\')) {
            ++i;
            afterRepetition = false;
        } else if (c == QLatin1Char('[')) {
            // A "]" right after the opening bracket (or its "^") is a member, not the end of the class.
            ++i;
            if (i < pattern.size() && pattern.at(i) == QLatin1Char('^'))
                ++i;
            if (i < pattern.size() && pattern.at(i) == QLatin1Char(']'))
                ++i;
            for (; i < pattern.size() && pattern.at(i) != QLatin1Char(']'); ++i) {
                if (pattern.at(i) == QLatin1Char('\\'))
                    ++i;
            }
            afterRepetition = false;
        } else if (c == QLatin1Char('*') || c == QLatin1Char('+')) {
            if (c == QLatin1Char('+') && afterRepetition)
                return true;
            afterRepetition = true;
        } else if (c == QLatin1Char('{')) {
            const qsizetype length = countedRepetitionLength(pattern, i);
            i += std::max<qsizetype>(length, 1) - 1;
            afterRepetition = length > 0;
        } else {
            afterRepetition = false;
        }
    }
    return false;
}

} // namespace

Finder::Finder(SearchParameter* parameter, QObject* receiver)
    : m_parameter(parameter)
    , m_receiver(receiver)
    , m_receiverGuard(receiver)
{
    QMutexLocker locker(&registryMutex);
    registry.append(this);
}

Finder::~Finder()
{
    stop();
    QMutexLocker locker(&registryMutex);
    registry.removeOne(this);
}

void Finder::stop()
{
    {
        QMutexLocker locker(&m_stopMutex);
        m_stopped = true;
    }
    wait();
}

void Finder::stopAll(const QObject* within)
{
    QList<Finder*> stopping;
    {
        QMutexLocker locker(&registryMutex);
        for (Finder* finder : std::as_const(registry)) {
            const QObject* object = within ? finder->m_receiverGuard.data() : nullptr;
            while (object && object != within)
                object = object->parent();
            if (!within || object)
                stopping.append(finder);
        }
    }
    // Flag them all first, so that they wind down together.
    for (Finder* finder : std::as_const(stopping)) {
        QMutexLocker locker(&finder->m_stopMutex);
        finder->m_stopped = true;
    }
    for (Finder* finder : std::as_const(stopping))
        finder->wait();
}

bool Finder::isStopped() const
{
    QMutexLocker locker(&m_stopMutex);
    return m_stopped;
}

std::optional<QRegularExpression> Finder::patternExpression(const QString& text, bool wrapped)
{
    QString pattern = text;
    pattern.replace(QLatin1Char('*'), QLatin1String(".*"));
    pattern.replace(QLatin1Char('?'), QLatin1Char('.'));
    if (wrapped)
        pattern = QLatin1String(".*") + pattern + QLatin1String(".*");
    if (hasPossessiveRepetition(pattern))
        return std::nullopt;
    // "." also stands for a line break and \w, \d, \s for any letter, digit or blank, as notes span several
    // lines and places hold Polish letters.
    return QRegularExpression(endAnchorsAtTheEnd(pattern),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption);
}

bool Finder::passes(const std::optional<QRegularExpression>& expression, const QString& candidate)
{
    // A match that runs into the engine's step limit counts as none, so no pattern can stall the search.
    return expression && expression->isValid() && expression->match(candidate).hasMatch();
}

void Finder::run()
{
    m_visited.clear();
    const QDir folder = *m_parameter->directory();
    markVisited(folder);
    searchDirectory(folder);
    m_visited.clear();
    if (!isStopped())
        QCoreApplication::postEvent(m_receiver, new SearchDirUpdateEvent(new QString(tr("Search finished"))));
}

void Finder::searchDirectory(const QDir& folder)
{
    if (isStopped())
        return;
    DirectoryContent* content = scanDirectory(QDir(folder));
    const QMap<int, QString>* texts = m_parameter->texts();
    if (texts && texts->contains(SearchParameter::FileName))
        filterByFileName(content->files);
    QList<PictureListWidgetItem*>* items = createItems(content->files);
    if (texts && texts->contains(SearchParameter::Place))
        filterByPlace(items);
    if (texts && texts->contains(SearchParameter::Note))
        filterByNote(items);
    if (m_parameter->keywords() && !m_parameter->keywords()->isEmpty())
        filterByKeywords(items);
    filterByTime(items);
    postResults(items);

    if (m_parameter->isRecursive()) {
        for (const QDir* subfolder : std::as_const(*content->subdirectories)) {
            if (isStopped())
                break;
            if (!markVisited(*subfolder))
                continue;
            QCoreApplication::postEvent(m_receiver, new SearchDirUpdateEvent(new QString(subfolder->path())));
            searchDirectory(*subfolder);
        }
    }
    delete content;
}

DirectoryContent* Finder::scanDirectory(const QDir& folder)
{
    auto* content = new DirectoryContent;
    const QString problem = FolderListing::whyUnreadable(folder.path());
    if (!problem.isEmpty())
        qCWarning(searchLog).noquote() << folder.path() << "- the folder cannot be searched:" << problem;
    if (m_parameter->isRecursive()) {
        const QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& name : names) {
            if (name != QLatin1String(".comments"))
                content->subdirectories->append(new QDir(folder.filePath(name)));
        }
    }
    const QFileInfoList files
        = folder.entryInfoList(PictureFileFilter::pictureNameFilters(), QDir::Files, QDir::NoSort);
    for (const QFileInfo& file : files)
        content->files->append(new QFileInfo(file));
    return content;
}

void Finder::filterByFileName(QList<QFileInfo*>* files)
{
    const auto expression = patternExpression(m_parameter->texts()->value(SearchParameter::FileName), false);
    removeUnless(files, [&](const QFileInfo* file) { return passes(expression, file->fileName()); });
}

QList<PictureListWidgetItem*>* Finder::createItems(QList<QFileInfo*>* files)
{
    // Last to first: the hits of a folder stand in descending name order.
    auto* items = new QList<PictureListWidgetItem*>;
    for (qsizetype i = files->size() - 1; i >= 0 && !isStopped(); --i)
        items->append(new PictureListWidgetItem(*files->at(i)));
    return items;
}

void Finder::filterByPlace(QList<PictureListWidgetItem*>* items)
{
    const auto expression = patternExpression(m_parameter->texts()->value(SearchParameter::Place), true);
    removeUnless(items, [&](const PictureListWidgetItem* item) { return passes(expression, item->place()); });
}

void Finder::filterByNote(QList<PictureListWidgetItem*>* items)
{
    const auto expression = patternExpression(m_parameter->texts()->value(SearchParameter::Note), true);
    removeUnless(items, [&](const PictureListWidgetItem* item) { return passes(expression, item->comment()); });
}

void Finder::filterByKeywords(QList<PictureListWidgetItem*>* items)
{
    const QSet<QString>& wanted = *m_parameter->keywords();
    removeUnless(items, [&](const PictureListWidgetItem* item) { return item->keywords()->intersects(wanted); });
}

void Finder::filterByTime(QList<PictureListWidgetItem*>* items)
{
    const QMap<int, QDateTime>* times = m_parameter->times();
    if (!times || times->isEmpty())
        return;
    const bool hasFrom = times->contains(SearchParameter::From);
    const bool hasTo = times->contains(SearchParameter::To);
    const QDateTime from = times->value(SearchParameter::From);
    const QDateTime to = times->value(SearchParameter::To);
    removeUnless(items, [&](const PictureListWidgetItem* item) {
        const QDateTime date = item->dateTime();
        if (!date.isValid())
            return !hasFrom;
        return !(hasFrom && date < from) && !(hasTo && date > to);
    });
}

void Finder::postResults(QList<PictureListWidgetItem*>* items)
{
    for (PictureListWidgetItem* item : std::as_const(*items)) {
        if (isStopped())
            break;
        item->setImage(new QImage(PictureUtils::loadThumbnail(item->fileInfo())));
    }
    if (isStopped()) {
        qDeleteAll(*items);
        delete items;
        return;
    }
    QCoreApplication::postEvent(m_receiver, new SearchUpdateEvent(items));
}

bool Finder::markVisited(const QDir& folder)
{
    QString key = folder.canonicalPath();
    if (key.isEmpty())
        key = folder.absolutePath();
    if (m_visited.contains(key))
        return false;
    m_visited.insert(key);
    return true;
}
