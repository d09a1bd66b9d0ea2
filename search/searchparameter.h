#ifndef SEARCHPARAMETER_H
#define SEARCHPARAMETER_H

class QDir;

// What one search looks for. Placeholder until the search is built: it holds only the folder searched.
class SearchParameter
{
public:
    SearchParameter();
    ~SearchParameter();

    SearchParameter(const SearchParameter&) = delete;
    SearchParameter& operator=(const SearchParameter&) = delete;

    // Owned; null until set.
    QDir* directory() const { return m_directory; }
    void setDirectory(QDir* directory);

private:
    QDir* m_directory = nullptr;
};

#endif
