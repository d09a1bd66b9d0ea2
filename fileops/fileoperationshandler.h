#ifndef FILEOPERATIONSHANDLER_H
#define FILEOPERATIONSHANDLER_H

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QThread>

// One worker per file operation; it starts itself at low priority from its constructor and ends with its
// operation. It is never deleted while the process runs, so events that name it stay valid.
class FileOperationsHandler : public QThread
{
    Q_OBJECT

public:
    enum Operation {
        Rename = 0,
        Delete = 1,
        Copy = 2,
        Move = 3,
        MakeDirectory = 4,
        RemoveComments = 5,
        SaveImage = 6
    };

    // Operations 0 to 5; the worker is a child of receiver.
    FileOperationsHandler(QObject* receiver, int operation, const QList<QFileInfo>& files, const QString& name);
    // The save of rotated pictures; no parent.
    FileOperationsHandler(QObject* receiver, int operation, const QList<QFileInfo>& files, const QList<int>& rotations,
                          bool showProgress);

    // Blocks until every worker that has been started has ended. GUI thread, after the event loop.
    static void waitForAll();

protected:
    void run() override;

private:
    void begin();

    QObject* m_receiver;
    int m_operation;
    QList<QFileInfo> m_files;
    QString m_name;
    QList<int> m_rotations;
    bool m_showProgress;
};

#endif
