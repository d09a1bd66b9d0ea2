#ifndef FINDER_H
#define FINDER_H

#include <QThread>

class SearchParameter;

// One search in its own thread, posting its hits to the receiver. Placeholder until the search is built: it
// finds nothing.
class Finder : public QThread
{
    Q_OBJECT

public:
    // Does not start the thread; neither pointer is owned.
    Finder(SearchParameter* parameter, QObject* receiver);

protected:
    void run() override;

private:
    SearchParameter* m_parameter;
    QObject* m_receiver;
};

#endif
