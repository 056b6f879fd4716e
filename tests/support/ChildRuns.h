#pragma once
// Tests that need a process of their own: one killed while it saves, one in a
// file system that is full, one that may not read the user's files. Each runs
// a disabled test of the current test binary as the child.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pftest {

// How many kills a kill-during-save test performs: PRACTYX_KILLS, else 50.
int killCount();

// The arguments that run only the (disabled) test `name` of this binary.
QStringList childTestArguments(const QString &name);

struct ChildRun {
    bool started = false; // false: the environment cannot provide what the child needs
    int exitCode = -1;
    QByteArray output;
    // Whether the child's one test ran and passed.
    bool passed() const { return started && exitCode == 0 && output.contains("[  PASSED  ] 1 test"); }
};

// Runs the test `name` with a small tmpfs mounted at `folder` (a user and
// mount namespace of its own, so no root is needed); `folder` stays as it was
// for the caller. Not started where such namespaces are not allowed.
ChildRun runTestWithSmallFileSystem(const QString &name, const QString &folder, int kilobytes);
// In that child: the folder of the small file system.
QString smallFileSystemFolder();

// Runs the test `name` as a user without any rights over the caller's files
// (nobody in a user namespace of its own), so that a file with mode 000 cannot
// be read even when the tests run as root.
ChildRun runTestWithoutRights(const QString &name, const QProcessEnvironment &environment);

} // namespace pftest
