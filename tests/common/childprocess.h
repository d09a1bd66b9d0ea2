#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

// A test program that is also its own child process, for work that needs a process of its own: another user, a
// limit on file size or memory, or an end by a kill. Started with its switch as the first argument, the program
// does the child's work and nothing else.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace ChildProcess {

// Runs the test program as a child with childSwitch and arguments, its error output forwarded, and waits for its
// end. Its exit code; -1 when it did not end normally within the bound.
inline int run(const char* childSwitch, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(), int boundMs = 120000)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList { QString::fromLatin1(childSwitch) } + arguments);
    if (!child.waitForFinished(boundMs)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

} // namespace ChildProcess

// The main() of such a program: child(argc, argv) when the first argument is childSwitch, else the tests of
// TestObject under an application of class Application.
#define PELLUCIDORA_TEST_MAIN_WITH_CHILD(TestObject, Application, childSwitch, child)                                  \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (argc > 1 && qstrcmp(argv[1], childSwitch) == 0)                                                            \
            return child(argc, argv);                                                                                  \
        Application application(argc, argv);                                                                           \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

#endif
