#include "searchparameter.h"

#include <QDir>

SearchParameter::SearchParameter() = default;

SearchParameter::~SearchParameter()
{
    delete m_directory;
}

void SearchParameter::setDirectory(QDir* directory)
{
    delete m_directory;
    m_directory = directory;
}
