#ifndef SEARCHPARAMETER_H
#define SEARCHPARAMETER_H

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>

class QDir;

// What one search looks for. A missing text or time key means the search has no such criterion; an empty keyword
// set means no keyword criterion. Once a search has started nobody changes it, so its worker reads it without a
// lock.
class SearchParameter
{
public:
    enum TextKey { Place = 0, Note = 1, FileName = 2 };
    enum TimeKey { From = 0, To = 1 };

    // Every member starts null (recursive false) until the search dialog's accept sets all five.
    SearchParameter();
    ~SearchParameter();

    SearchParameter(const SearchParameter&) = delete;
    SearchParameter& operator=(const SearchParameter&) = delete;

    bool isRecursive() const { return m_recursive; }
    void setRecursive(bool recursive) { m_recursive = recursive; }

    // The setters take ownership of what they are given; the getters hand out the owned object itself.
    QDir* directory() const { return m_directory; }
    void setDirectory(QDir* directory);
    QMap<int, QString>* texts() const { return m_texts; }
    void setTexts(QMap<int, QString>* texts);
    QSet<QString>* keywords() const { return m_keywords; }
    void setKeywords(QSet<QString>* keywords);
    QMap<int, QDateTime>* times() const { return m_times; }
    void setTimes(QMap<int, QDateTime>* times);

private:
    bool m_recursive = false;
    QDir* m_directory = nullptr;
    QMap<int, QString>* m_texts = nullptr;
    QSet<QString>* m_keywords = nullptr;
    QMap<int, QDateTime>* m_times = nullptr;
};

#endif
