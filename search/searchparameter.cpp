/*
 * Frees and replaces the four heap members that SearchParameter owns: each setter deletes the
 * object it held, and the destructor deletes whatever is held last.
 */
#include "search/searchparameter.h"

#include <QDir>

namespace {

// Frees what member holds, unless that is owned itself, and stores owned in its place.
template <typename T> void replaceOwned(T*& member, T* owned)
{
    // Passing in the held pointer again keeps it, instead of freeing it and storing a dangling
    // pointer.
    if (owned != member)
        delete member;
    member = owned;
}

}

SearchParameter::SearchParameter() = default;

SearchParameter::~SearchParameter()
{
    delete m_directory;
    delete m_texts;
    delete m_keywords;
    delete m_times;
}

void SearchParameter::setDirectory(QDir* directory)
{
    replaceOwned(m_directory, directory);
}

void SearchParameter::setTexts(QMap<int, QString>* texts)
{
    replaceOwned(m_texts, texts);
}

void SearchParameter::setKeywords(QSet<QString>* keywords)
{
    replaceOwned(m_keywords, keywords);
}

void SearchParameter::setTimes(QMap<int, QDateTime>* times)
{
    replaceOwned(m_times, times);
}
