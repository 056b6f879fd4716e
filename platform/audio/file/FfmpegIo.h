#pragma once
// Internal: FFmpeg I/O over a local file or a byte buffer. Formats never open
// further files or URLs on their own (playlists, references), so a file can
// only make us read the bytes it consists of.
#include "AtomicFile.h"
#include "Error.h"
#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

struct AVIOContext;
struct AVFormatContext;
struct AVDictionary;

namespace pf::ffmpeg {

QString errorText(int averror);

// A readable byte source an AVFormatContext can demux from.
class ByteSource {
public:
    static std::unique_ptr<ByteSource> fromFile(const QString &path, QString *error);
    static std::unique_ptr<ByteSource> fromBytes(QByteArray bytes);
    ~ByteSource();
    AVIOContext *avio() const { return m_avio; }

private:
    ByteSource() = default;
    bool makeContext();
    static int readPacket(void *opaque, uint8_t *buf, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);

    std::unique_ptr<QFile> m_file;
    QByteArray m_bytes;
    qint64 m_pos = 0;
    AVIOContext *m_avio = nullptr;
};

// The write side of an FFmpeg output over a file that appears complete or not
// at all: the bytes go to an AtomicFileWriter, put in place by its commit().
// The first error the disk reports is kept for the caller's message. The
// callbacks take the AtomicOutput as their opaque pointer.
struct AtomicOutput {
    QString target;
    std::unique_ptr<AtomicFileWriter> file;
    std::optional<Error> ioError;

    static int writePacket(void *opaque, uint8_t *buf, int size); // FFmpeg 5 declares the buffer non-const
    static int64_t seek(void *opaque, int64_t offset, int whence);
};

// Refuses every nested open a demuxer or muxer may try.
int denyNestedOpen(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options);

} // namespace pf::ffmpeg
