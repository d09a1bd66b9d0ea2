#ifndef FILEOPERATIONSHANDLER_H
#define FILEOPERATIONSHANDLER_H

#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

#include "fileops/fileidentity.h"
#include "fileops/fileoperationfailedevent.h"

class QDir;
class SaveOrder;
template <typename T> class QSet;
template <typename K, typename V> class QHash;
namespace FileWork {
struct Result;
}

// One worker per file operation; it starts itself at low priority from its constructor and ends with its
// operation. It lives as long as its receiver, the main window, which frees it as the program ends: events that
// name it stay valid.
//
// No picture, comment file or Exif data is ever written over: copies and moves pass over files whose target
// name is taken by any entry (a dangling link too), a picture and its comment file arrive together or not at all,
// a move removes a source only after its copy and comment are on the disk, and a rotated picture replaces its file only
// once it has been written completely beside it.
// Saves of one picture file run one after another, in the order their workers were made, each on what the one
// before it left (SaveOrder).
// Every entry not done is logged as it fails (fileOperationsLog) and, once the operation has ended, named with why
// in one FileOperationFailedEvent to the receiver; entries a cancel left alone are not among them.
class FileOperationsHandler : public QThread
{
    Q_OBJECT

public:
    enum Operation { Rename = 0, Delete = 1, Copy = 2, Move = 3, MakeDirectory = 4, RemoveComments = 5, SaveImage = 6 };

    // Operations 0 to 5; the worker is a child of receiver. name: the new base name (Rename), the absolute path
    // of the target folder (Copy, Move), the name of the new folder (MakeDirectory).
    FileOperationsHandler(QObject* receiver, int operation, const QList<QFileInfo>& files, const QString& name);
    // The save of rotated pictures; the worker is a child of receiver, which frees it. rotations: the loader's
    // rotation codes 6, 7 and 8. shownAs: for each file, its identity when its picture was shown; a file
    // without one is taken as it is now.
    FileOperationsHandler(QObject* receiver, int operation, const QList<QFileInfo>& files, const QList<int>& rotations,
        bool showProgress, const QList<FileIdentity>& shownAs = QList<FileIdentity>());
    ~FileOperationsHandler() override;

    // Any thread. The operation stops at its next check; after its end this changes nothing.
    void setCancelled(bool cancelled);
    bool isCancelled() const;

    // Blocks until every worker that has been started has ended. GUI thread, after the event loop.
    static void waitForAll();

    // PictureSave::saveTurnedPicture, for callers that take a bool: false with the reason in reason.
    static bool saveTurnedPicture(const QString& path, int quarterTurns, QString* reason = nullptr,
        const std::function<void(int)>& stage = std::function<void(int)>());

    // files, each folder followed at once by its subfolders (never entered through a link) and pictures.
    static QList<QFileInfo> expandDirectories(const QList<QFileInfo>& files);

    // FileWork::copyFile, cancelled by this worker's cancel flag.
    bool copyFile(const QString& source, const QString& target);

    // For tests: called in the worker's thread with the absolute path of each file that delete, copy or move is
    // about to handle, folders' contents included. Set only while no worker runs.
    static void setFileHook(void (*hook)(const QString& path));

protected:
    void run() override;

private:
    void begin(QObject* receiver);
    void renameFiles();
    void deleteFiles();
    void copyFiles();
    void moveFiles();
    void makeDirectory();
    void removeComments();
    void saveImages();

    static void collectDirectory(const QString& path, QList<QFileInfo>& result);
    void saveImage(const QFileInfo& file, const FileIdentity& shownAs, bool singleFile);
    QString targetPath(const QDir& base, const QDir& target, const QFileInfo& entry) const;
    void postProgress(int value, int total, int kind, const QString& fileName);
    void postFinished();
    // Keeps the failure of the entry at path, if it is one, for the report at the end.
    void record(const QString& path, const FileWork::Result& result);
    bool targetOutsideFolders(const QList<QFileInfo>& files);
    static void sweepTargetFolder(const QString& target, QSet<QString>* swept);
    // Copies or moves the expanded files; the source folders a move emptied, to be removed.
    QList<QString> transferFiles(const QList<QFileInfo>& files, bool move);
    // As record, but a failure of a whole folder is kept once, with the number of files it held back.
    void recordTransfer(const QString& path, const FileWork::Result& result, QHash<QString, int>* failedFolders);
    void tellFailedFolders(const QHash<QString, int>& failedFolders, bool move);

    mutable QMutex m_cancelMutex; // guards m_cancelled
    QObject* m_receiver; // the main window; not owned
    int m_operation;
    QList<QFileInfo> m_files;
    QList<int> m_rotations;
    bool m_cancelled = false;
    bool m_showProgress;
    QString m_name;
    QString m_currentDir;
    bool m_showingSearchResults = false;
    QObject* m_displayOperations = nullptr; // not owned
    QObject* m_eventHandler = nullptr; // not owned
    std::unique_ptr<SaveOrder> m_saveOrder; // the save of rotated pictures only
    QList<FileIdentity> m_shownAs; // one for each of m_files
    QList<FileOperationFailedEvent::Failure> m_failures; // the worker's thread only, until it has ended
};

#endif
