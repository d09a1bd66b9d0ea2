#include "search/searchparameter.h"

#include <QDir>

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
    if (directory != m_directory)
        delete m_directory;
    m_directory = directory;
}

void SearchParameter::setTexts(QMap<int, QString>* texts)
{
    if (texts != m_texts)
        delete m_texts;
    m_texts = texts;
}

void SearchParameter::setKeywords(QSet<QString>* keywords)
{
    if (keywords != m_keywords)
        delete m_keywords;
    m_keywords = keywords;
}

void SearchParameter::setTimes(QMap<int, QDateTime>* times)
{
    if (times != m_times)
        delete m_times;
    m_times = times;
}
