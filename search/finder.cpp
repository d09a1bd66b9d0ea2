#include "finder.h"

Finder::Finder(SearchParameter* parameter, QObject* receiver)
    : m_parameter(parameter)
    , m_receiver(receiver)
{
}

void Finder::run() { }
