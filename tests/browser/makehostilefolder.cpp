// Fills a folder with the hostile files of the tests, to try the program on them by hand:
//     makehostilefolder <empty folder>
#include <QApplication>
#include <QDir>
#include <QTextStream>

#include "tests/common/hostilefiles.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2 || !QDir().mkpath(arguments.at(1))) {
        QTextStream(stderr) << "usage: makehostilefolder <empty folder>\n";
        return 2;
    }
    const HostileFiles::Folder folder = HostileFiles::make(QDir(arguments.at(1)));
    QTextStream out(stdout);
    for (const QString& name : folder.pictures)
        out << name << '\n';
    return folder.pictures.isEmpty() ? 1 : 0;
}
