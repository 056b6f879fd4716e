/*
 * Connects FFmpeg's demuxers and muxers to local data through callbacks. A ByteSource wraps an
 * open file or a byte array in an AVIOContext, and readPacket() and seek() get the ByteSource back
 * as their opaque pointer, so it has to outlive any format context reading from it. AtomicOutput's
 * callbacks do the same for writing: they pass bytes and seeks to its file writer and store a
 * failure in ioError before turning it into an FFmpeg error code.
 */
#include "FfmpegIo.h"
#include "AudioFileError.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstring>

namespace pf {

Error audioFileError(AudioFileErrorCode code, const QString &description)
{
    return Error::make(kAudioFileErrorDomain, static_cast<qint64>(code), description);
}

} // namespace pf

namespace pf::ffmpeg {

namespace {
constexpr int kAvioBufferSize = 32 * 1024;
}

QString errorText(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QString::fromUtf8(text);
}

std::unique_ptr<ByteSource> ByteSource::fromFile(const QString &path, QString *error)
{
    std::unique_ptr<ByteSource> source(new ByteSource);
    source->m_file = std::make_unique<QFile>(path);
    if (!source->m_file->open(QIODevice::ReadOnly)) {
        if (error)
            *error = source->m_file->errorString();
        return nullptr;
    }
    if (!source->makeContext()) {
        if (error)
            *error = QStringLiteral("out of memory");
        return nullptr;
    }
    return source;
}

std::unique_ptr<ByteSource> ByteSource::fromBytes(QByteArray bytes)
{
    std::unique_ptr<ByteSource> source(new ByteSource);
    source->m_bytes = std::move(bytes);
    if (!source->makeContext())
        return nullptr;
    return source;
}

// avio_context_free() leaves the buffer alone, so it is freed first. It is taken from the context
// because FFmpeg may have replaced the one makeContext() allocated.
ByteSource::~ByteSource()
{
    if (m_avio) {
        av_freep(&m_avio->buffer);
        avio_context_free(&m_avio);
    }
}

bool ByteSource::makeContext()
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(kAvioBufferSize));
    if (!buffer)
        return false;
    m_avio = avio_alloc_context(buffer, kAvioBufferSize, 0, this, &ByteSource::readPacket, nullptr, &ByteSource::seek);
    if (!m_avio) {
        // The context takes over the buffer only once it exists; until then it must be freed here.
        av_free(buffer);
        return false;
    }
    return true;
}

int ByteSource::readPacket(void *opaque, uint8_t *buf, int size)
{
    auto *self = static_cast<ByteSource *>(opaque);
    if (self->m_file) {
        const qint64 n = self->m_file->read(reinterpret_cast<char *>(buf), size);
        if (n < 0)
            return AVERROR(EIO);
        // FFmpeg expects AVERROR_EOF at the end of the data, not a count of 0.
        return n == 0 ? AVERROR_EOF : static_cast<int>(n);
    }
    const qint64 left = self->m_bytes.size() - self->m_pos;
    if (left <= 0)
        return AVERROR_EOF;
    // A short read is fine: with 10 bytes left and 32768 asked for, 10 are copied and the next
    // call reports the end.
    const int n = static_cast<int>(std::min<qint64>(left, size));
    std::memcpy(buf, self->m_bytes.constData() + self->m_pos, n);
    self->m_pos += n;
    return n;
}

int64_t ByteSource::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<ByteSource *>(opaque);
    const qint64 size = self->m_file ? self->m_file->size() : self->m_bytes.size();
    // AVSEEK_FORCE is a flag that may be or-ed into whence; left in, it would make the comparisons
    // below miss.
    whence &= ~AVSEEK_FORCE;
    // A question about the size, which must not move the position.
    if (whence == AVSEEK_SIZE)
        return size;
    qint64 target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = (self->m_file ? self->m_file->pos() : self->m_pos) + offset;
        break;
    case SEEK_END:
        target = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A target past the end of a byte array is accepted; the next read then finds nothing left and
    // reports the end.
    if (target < 0)
        return AVERROR(EINVAL);
    if (self->m_file) {
        if (!self->m_file->seek(target))
            return AVERROR(EIO);
    } else {
        self->m_pos = target;
    }
    return target;
}

int denyNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    // A negative result makes the nested open fail.
    return AVERROR(EPERM);
}

int AtomicOutput::writePacket(void *opaque, uint8_t *buf, int size)
{
    auto *self = static_cast<AtomicOutput *>(opaque);
    if (Status s = self->file->write(buf, size); !s) {
        self->ioError = s.error();
        return AVERROR(int(s.error().code));
    }
    return size;
}

int64_t AtomicOutput::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<AtomicOutput *>(opaque);
    whence &= ~AVSEEK_FORCE;
    // An unknown whence becomes an EINVAL result here, so it takes the same error path as a failed
    // seek.
    Result<qint64> at = whence == AVSEEK_SIZE ? self->file->size()
                        : whence == SEEK_SET || whence == SEEK_CUR || whence == SEEK_END
                            ? self->file->seek(offset, whence)
                            : Result<qint64>(posixFileError(EINVAL, QStringLiteral("cannot seek in"), self->target));
    if (!at) {
        self->ioError = at.error();
        return AVERROR(int(at.error().code));
    }
    return *at;
}

} // namespace pf::ffmpeg
