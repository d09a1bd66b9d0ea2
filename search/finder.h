#ifndef FINDER_H
#define FINDER_H

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QThread>

#include <optional>

class DirectoryContent;
class PictureListWidgetItem;
class QDir;
class QFileInfo;
class SearchParameter;

// One search in its own thread: walks the folder (and, when recursive, every folder below it, depth first), and
// posts each folder's hits to the receiver as a SearchUpdateEvent, each subfolder's path before it is searched
// and "Search finished" at the end as SearchDirUpdateEvents. The user cannot cancel it; it is stopped only when the
// window its receiver belongs to goes, or the program ends.
class Finder : public QThread
{
    Q_OBJECT

public:
    // Does not start the thread. Neither pointer is owned; both must stay alive, and the parameter unchanged,
    // until the run has ended. GUI thread, as is the destructor.
    Finder(SearchParameter* parameter, QObject* receiver);
    // Stops the search (stop()).
    ~Finder() override;

    // Ends the search: a thumbnail or comment being read is finished, nothing further is read. Returns once the
    // thread has ended; from then on nothing is posted. Any thread but the worker's own.
    void stop();
    // GUI thread. Stops every search whose receiver is within or lies below it (every search for null) and waits
    // for them all.
    static void stopAll(const QObject* within = nullptr);

protected:
    void run() override;

private:
    // The expression a user's pattern stands for: "*" becomes ".*", then "?" becomes "."; everything else keeps its
    // regular-expression meaning. Place and note patterns are wrapped in ".*". A candidate passes when the
    // expression matches anywhere in it, case-sensitively. A pattern that is not a valid regular expression gives
    // none, or an invalid one; either passes nothing.
    static std::optional<QRegularExpression> patternExpression(const QString& text, bool wrapped);
    static bool passes(const std::optional<QRegularExpression>& expression, const QString& candidate);

    // Everything below runs in the worker's thread.
    void searchDirectory(const QDir& folder);
    DirectoryContent* scanDirectory(const QDir& folder);
    void filterByFileName(QList<QFileInfo*>* files);
    QList<PictureListWidgetItem*>* createItems(QList<QFileInfo*>* files);
    void filterByPlace(QList<PictureListWidgetItem*>* items);
    void filterByNote(QList<PictureListWidgetItem*>* items);
    void filterByKeywords(QList<PictureListWidgetItem*>* items);
    void filterByTime(QList<PictureListWidgetItem*>* items);
    void postResults(QList<PictureListWidgetItem*>* items);
    // Whether the folder has not been searched yet in this run; marks it searched. Folders are told apart by
    // their real path, so a link back into the tree is not followed round for ever.
    bool markVisited(const QDir& folder);
    bool isStopped() const;

    SearchParameter* m_parameter;
    QObject* m_receiver;
    QPointer<QObject> m_receiverGuard; // GUI thread only; tells stopAll() where the search reports to
    QSet<QString> m_visited;
    mutable QMutex m_stopMutex; // guards m_stopped
    bool m_stopped = false;
};

#endif
