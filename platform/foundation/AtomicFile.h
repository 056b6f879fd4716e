#pragma once
// Files the program must never lose.
//
// Replacing a file so that its name always refers to a complete file, the old
// one or the new one, also after a kill or a power cut: the new content goes
// to a temporary file in the target's folder, is forced to the disk, is
// renamed over the target, and the folder is forced to the disk so that the
// rename itself survives. Every file the program replaces goes through here.
//
// Errors are in kPOSIXErrorDomain with the errno as code and a text that says
// what happened to which path, e.g. "cannot write /a/b: No space left on device".
#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pf {

// The error for a failed system call on `path`; `what` is e.g. "cannot write".
Error posixFileError(int errnoValue, const QString &what, const QString &path);

// Writes all of `size` bytes to `fd`, retrying short writes and interruptions.
// `path` only names the file in the error.
[[nodiscard]] Status writeAllToDescriptor(int fd, const void *data, qint64 size, const QString &path);

// The first of nameFor(0), nameFor(1), ... that names nothing, nor does it
// with any of `companionSuffixes` appended: where a file set aside can go
// without taking the place of one kept before.
QString firstFreePath(const std::function<QString(int n)> &nameFor, const QStringList &companionSuffixes = {});

// How far a replacement goes. Durable: content and name are forced to disk, so
// the new file survives a power cut. Visible: the swap is still atomic for
// every reader, but nothing waits for the disk; for a file rewritten again and
// again while work goes on, whose loss the work's restart mends anyway.
enum class Durability { Durable, Visible };

// fsync(2) of a file or a folder.
[[nodiscard]] Status syncToDisk(const QString &path);

// Puts the finished file `replacement` in place of `target` (same folder):
// forces its content to disk, renames it over the target, forces the folder.
[[nodiscard]] Status replaceFileDurably(const QString &target, const QString &replacement);

// Makes `bytes` the content of `path`. The folder must exist. A symbolic link
// at `path` is kept: the file it points to is replaced. An existing file's
// permissions carry over to the new one.
[[nodiscard]] Status writeFileAtomically(const QString &path, const QByteArray &bytes,
                                         Durability durability = Durability::Durable);

// The same for writers that produce the content piece by piece (and may seek
// back to patch a header). Nothing appears at the target until commit(); a
// writer destroyed without commit leaves the target as it was and no
// temporary file behind.
class AtomicFileWriter {
public:
    [[nodiscard]] static Result<std::unique_ptr<AtomicFileWriter>> create(const QString &path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // The file that commit() replaces (symbolic links resolved).
    QString target() const { return m_target; }

    [[nodiscard]] Status write(const void *data, qint64 size);
    // lseek(2) semantics (SEEK_SET, SEEK_CUR, SEEK_END); the new position.
    [[nodiscard]] Result<qint64> seek(qint64 offset, int whence);
    [[nodiscard]] Result<qint64> size() const;

    // Forces the content to disk (when durable) and puts it in place of the
    // target. The writer is finished afterwards, whatever the outcome.
    [[nodiscard]] Status commit(Durability durability = Durability::Durable);
    // Drops the content; the target stays as it was.
    void discard();

private:
    AtomicFileWriter(QString target, int fd, QString namedTemporary);

    QString m_target;
    int m_fd = -1;
    // Empty while the content has no name yet (an unnamed temporary file).
    QString m_temporary;
};

} // namespace pf
