#ifndef SAVEORDER_H
#define SAVEORDER_H

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class FileOperationsHandler;
class QFileInfo;

// The places of one save worker in the order of the saves of each picture file. The places are taken in the GUI
// thread when the worker is made, so that the saves of a file follow the order in which they were asked for; each
// save of a file then waits until its place is the first, and runs on what the saves before it left. Saves of
// different files never wait for each other. A file's saves are ordered by its canonical path, so that every name
// of it (a link) waits in the same line.
class SaveOrder
{
public:
    enum class Stage { WaitingForEarlierSave, Started };
    // For tests that hold a save at a known point: called in the saving worker's thread when a save of a file
    // waits for an earlier save of the same file, and when it has its turn, before it reads the file.
    using Hook = std::function<void(Stage stage, const QString& path, const FileOperationsHandler* worker)>;

    // GUI thread: one place for each of files, behind the places that other workers took for the same file.
    SaveOrder(const FileOperationsHandler* worker, const QList<QFileInfo>& files);
    // Gives back the places that were not given back by done(); the worker's thread has ended.
    ~SaveOrder();

    SaveOrder(const SaveOrder&) = delete;
    SaveOrder& operator=(const SaveOrder&) = delete;

    // The worker's thread: blocks until the save of the k-th file has its turn.
    void waitForTurn(int k);
    // The worker's thread: the save of the k-th file has ended, and the next save of that file may start.
    void done(int k);

    // Set it only while no save runs.
    static void setHook(const Hook& hook);

private:
    const FileOperationsHandler* m_worker; // not owned; the owner of this object
    QStringList m_paths; // absolute, one for each file
    QStringList m_keys; // the files' places in the order of saves, one for each file
};

#endif
