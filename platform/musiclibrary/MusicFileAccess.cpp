/*
 * Opens music files, tells from their names how the library treats them, and reads their tags,
 * playing time and pictures through TagLib. A path goes through openMusicFile, which answers a
 * descriptor for regular files only; OpenedMusicFile wraps it in a BoundedStream and picks a
 * TagLib type by extension, then by content. readMusicFile fills an item from that and keeps only
 * what the name tells when the stream ran out of its bounds; readEmbeddedArtwork takes the same
 * way for the picture alone. The read bounds and the open observer are process-wide, each under
 * its own mutex.
 */
#include "MusicFileAccess.h"

#include "Log.h"
#include "MusicFolderScan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2framefactory.h>
#include <id3v2header.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <mpegproperties.h>
#include <opusfile.h>
#include <tfilestream.h>
#include <tpropertymap.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xingheader.h>
#include <xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace pf {

namespace {

// Held while the observer runs as well as while it is replaced, so an observer must neither call
// openMusicFile nor set another observer: the mutex is not recursive.
std::mutex g_observerMutex;
std::function<void(const QByteArray &)> g_openObserver;

QString tagText(const TagLib::String &text)
{
    if (text.isEmpty())
        return {};
    return MusicLibrary::cleanText(QString::fromStdWString(text.toWString()));
}

// The text after the last dot, in lowercase: "a.b.MP3" gives "mp3". OpenedMusicFile passes a whole
// path, where a dot in a folder name can give something like "b/song"; that matches no known type,
// so the content decides.
QByteArray suffixOf(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    return dot < 0 ? QByteArray() : fileName.mid(dot + 1).toLower();
}

// The MIME type of a file name's (lowercase) extension. A folder holds few
// extensions and many files: each thread asks the database once per extension.
QString mimeTypeOfSuffix(const QByteArray &suffix)
{
    if (suffix.isEmpty())
        return {};
    thread_local QHash<QByteArray, QString> known;
    if (const auto it = known.constFind(suffix); it != known.constEnd())
        return *it;
    static const QMimeDatabase database;
    const QString name =
        database.mimeTypeForFile(QStringLiteral("file.") + QString::fromUtf8(suffix), QMimeDatabase::MatchExtension)
            .name();
    // The cap bounds the memory of each thread's table. Past it, new extensions are still answered
    // correctly, only looked up every time.
    if (known.size() < 4096)
        known.insert(suffix, name);
    return name;
}

QByteArray id3Picture(TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return {};
    const TagLib::ID3v2::FrameList frames = tag->frameListMap()["APIC"];
    for (TagLib::ID3v2::Frame *frame : frames) {
        // The map holds frames by their id only, so the cast checks that this one was really
        // parsed as a picture.
        if (auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame)) {
            const TagLib::ByteVector data = picture->picture();
            // An empty picture is passed over for the next one. The QByteArray constructor copies
            // the bytes, so the result outlives the TagLib file.
            if (!data.isEmpty())
                return QByteArray(data.data(), qsizetype(data.size()));
        }
    }
    return {};
}

// The first embedded picture of the formats the library meets; empty when none.
QByteArray embeddedPicture(TagLib::File *file)
{
    if (!file)
        return {};
    // ID3v2 tags are asked of the concrete file types, because the general tag() of an MP3 may
    // combine several tag formats and hides the frames.
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return id3Picture(mpeg->ID3v2Tag());
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return id3Picture(wav->ID3v2Tag());
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return id3Picture(aiff->tag());
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        TagLib::MP4::Tag *tag = mp4->tag();
        if (!tag || !tag->contains("covr"))
            return {};
        const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
        for (const TagLib::MP4::CoverArt &cover : covers) {
            const TagLib::ByteVector data = cover.data();
            if (!data.isEmpty())
                return QByteArray(data.data(), qsizetype(data.size()));
        }
        return {};
    }
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        for (TagLib::FLAC::Picture *picture : flac->pictureList()) {
            const TagLib::ByteVector data = picture->data();
            if (!data.isEmpty())
                return QByteArray(data.data(), qsizetype(data.size()));
        }
        return {};
    }
    // Goes by the tag's type, not the file's, so Ogg Vorbis and Opus files share this branch. FLAC
    // is handled before it, since its pictures hang on the file.
    if (auto *xiph = dynamic_cast<TagLib::Ogg::XiphComment *>(file->tag())) {
        for (TagLib::FLAC::Picture *picture : xiph->pictureList()) {
            const TagLib::ByteVector data = picture->data();
            if (!data.isEmpty())
                return QByteArray(data.data(), qsizetype(data.size()));
        }
    }
    return {};
}

// Where the info frame's name ("Xing" or "Info") lies in `frame`, the first
// frame's bytes; -1 when it has none.
int infoFrameAt(const char *frame, int size)
{
    const QByteArrayView bytes(frame, size);
    const qsizetype xing = bytes.indexOf(QByteArrayView("Xing"));
    return int(xing >= 0 ? xing : bytes.indexOf(QByteArrayView("Info")));
}

// The playing time of an MP3 whose info frame carries the encoder's delay and
// padding (as LAME writes it): the frames' samples less those, which players
// skip. None when the file has no such frame. `fd` is the file's descriptor.
std::optional<qint64> gaplessMpegMilliseconds(TagLib::MPEG::File &file, int fd)
{
    const auto *properties = file.audioProperties();
    // The sample rate is the divisor at the end, and the Xing header supplies the frame count, so
    // neither can be missing.
    if (!properties || !properties->xingHeader() || properties->sampleRate() <= 0)
        return std::nullopt;
    constexpr int kWindow = 2048;
    // Twice the window, so that a frame starting as late as byte 2047 still has 2048 bytes behind
    // it in the buffer.
    char buffer[2 * kWindow];
    const char *frame = nullptr;
    int size = 0;
    int xing = -1;
    // The first frame mostly begins right after the ID3v2 tag at the start:
    // one read finds it, without TagLib's search and its seeks.
    const qint64 tagEnd = file.hasID3v2Tag() ? qint64(file.ID3v2Tag()->header()->completeTagSize()) : 0;
    // pread leaves the descriptor's position alone, so TagLib's stream over the same descriptor is
    // not disturbed. This read does not pass through BoundedStream, but its size is fixed at 4096
    // bytes.
    if (const ssize_t got = ::pread(fd, buffer, sizeof buffer, tagEnd); got > 4) {
        for (int i = 0; i + 1 < int(got) && i < kWindow; ++i) {
            // A frame header starts with eleven set bits: FF followed by a byte whose top three
            // bits are set, as in FF FB. Only the first match is tried; if no info frame follows
            // it, the search below takes over.
            if (quint8(buffer[i]) == 0xFF && (quint8(buffer[i + 1]) & 0xE0) == 0xE0) {
                frame = buffer + i;
                size = std::min(kWindow, int(got) - i);
                xing = infoFrameAt(frame, size);
                break;
            }
        }
    }
    // Declared outside the branch because `frame` points into its data for the rest of the
    // function.
    TagLib::ByteVector block;
    if (xing < 0) {
        // Something else lies before it: TagLib finds the first frame.
        const long offset = file.firstFrameOffset();
        if (offset < 0)
            return std::nullopt;
        file.seek(offset);
        block = file.readBlock(kWindow);
        frame = block.data();
        size = int(block.size());
        xing = infoFrameAt(frame, size);
    }
    // The name takes four bytes and the flags four more; both must lie inside the bytes read.
    if (xing < 0 || size < xing + 8)
        return std::nullopt;
    const auto byte = [&](unsigned i) { return unsigned(quint8(frame[i])); };
    const unsigned flags = (byte(unsigned(xing) + 4) << 24) | (byte(unsigned(xing) + 5) << 16) |
                           (byte(unsigned(xing) + 6) << 8) | byte(unsigned(xing) + 7);
    // Each flag announces an optional field that comes before the encoder tag: frame count (4
    // bytes), byte count (4), seek table (100) and quality (4). With flags 0x0F the tag starts at
    // xing + 8 + 112, that is xing + 120; with flags 0x01 at xing + 12.
    unsigned encoder = unsigned(xing) + 8;
    encoder += (flags & 0x1) ? 4 : 0;
    encoder += (flags & 0x2) ? 4 : 0;
    encoder += (flags & 0x4) ? 100 : 0;
    encoder += (flags & 0x8) ? 4 : 0;
    // The last byte read below is encoder + 23, so 24 bytes must be there.
    if (unsigned(size) < encoder + 24)
        return std::nullopt;
    // Encoder delay and padding: two 12-bit numbers, 21 bytes into the encoder tag.
    const unsigned at = encoder + 21;
    // The two numbers share the middle byte. Bytes 24 04 5C give a delay of 0x240 = 576 and a
    // padding of 0x45C = 1116.
    const qint64 delay = qint64((byte(at) << 4) | (byte(at + 1) >> 4));
    const qint64 padding = qint64(((byte(at + 1) & 0x0F) << 8) | byte(at + 2));
    const int layer = properties->layer();
    const bool mpeg1 = properties->version() == TagLib::MPEG::Header::Version1;
    // Samples a frame holds: 384 in layer 1, 576 in layer 3 of the MPEG versions after 1, and 1152
    // otherwise.
    const qint64 samplesPerFrame = layer == 1 ? 384 : (layer == 3 && !mpeg1) ? 576 : 1152;
    // 1000 frames of 1152 samples less 576 and 1116 leave 1150308 samples, which at 44100 Hz is
    // 26084 ms. The 64-bit type keeps the multiplication by 1000 from overflowing.
    const qint64 samples = qint64(properties->xingHeader()->totalFrames()) * samplesPerFrame - delay - padding;
    if (samples <= 0)
        return std::nullopt;
    return samples * 1000 / properties->sampleRate();
}

// Whether the file embeds a picture, without copying it.
bool hasEmbeddedPicture(TagLib::File *file)
{
    // `file` must not be null here, unlike in embeddedPicture: the last cast calls file->tag().
    // The order of the types is the same in both functions, so a new format belongs in both.
    const auto id3HasPicture = [](TagLib::ID3v2::Tag *tag) { return tag && !tag->frameListMap()["APIC"].isEmpty(); };
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return id3HasPicture(mpeg->ID3v2Tag());
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return id3HasPicture(wav->ID3v2Tag());
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return id3HasPicture(aiff->tag());
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file))
        return mp4->tag() && mp4->tag()->contains("covr");
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file))
        return !flac->pictureList().isEmpty();
    if (auto *xiph = dynamic_cast<TagLib::Ogg::XiphComment *>(file->tag()))
        return !xiph->pictureList().isEmpty();
    return false;
}

// Makes the TagLib file for a lowercase extension; the caller owns it. The constructor already
// parses the stream, so the read bounds are at work here. Null for other extensions leaves the
// choice to FileRef.
TagLib::File *fileOfType(const QByteArray &suffix, TagLib::IOStream *stream, bool readProperties)
{
    constexpr auto style = TagLib::AudioProperties::Fast;
    if (suffix == "mp3")
        return new TagLib::MPEG::File(stream, TagLib::ID3v2::FrameFactory::instance(), readProperties, style);
    if (suffix == "m4a" || suffix == "m4b" || suffix == "m4r" || suffix == "mp4" || suffix == "m4v")
        return new TagLib::MP4::File(stream, readProperties, style);
    if (suffix == "flac")
        return new TagLib::FLAC::File(stream, TagLib::ID3v2::FrameFactory::instance(), readProperties, style);
    if (suffix == "ogg" || suffix == "oga")
        return new TagLib::Ogg::Vorbis::File(stream, readProperties, style);
    if (suffix == "opus")
        return new TagLib::Ogg::Opus::File(stream, readProperties, style);
    if (suffix == "wav")
        return new TagLib::RIFF::WAV::File(stream, readProperties, style);
    if (suffix == "aif" || suffix == "aiff" || suffix == "aifc")
        return new TagLib::RIFF::AIFF::File(stream, readProperties, style);
    return nullptr;
}

std::mutex g_boundsMutex;
// What TagLib reads a step when it searches a file (its files' buffer size).
constexpr unsigned long kSearchStep = 1024;
// Read and replaced under g_boundsMutex. Each stream keeps its own copy, so a change reaches only
// files opened after it.
MusicFileReadBounds g_bounds;

// A read-only stream that holds TagLib to the read bounds: a claimed size is
// never allocated past a block, and a file that keeps TagLib reading (a
// search for a first frame through gigabytes of zeros) ends as if it ended.
class BoundedStream : public TagLib::IOStream {
public:
    // The length is asked of m_inner, not of `inner`, which has been moved from by then. This
    // relies on m_inner being declared before m_length, since members are initialised in
    // declaration order.
    BoundedStream(std::unique_ptr<TagLib::FileStream> inner, const MusicFileReadBounds &bounds)
        : m_inner(std::move(inner)), m_bounds(bounds), m_length(m_inner->length())
    {
        m_clock.start();
    }
    TagLib::FileName name() const override { return m_inner->name(); }
    TagLib::ByteVector readBlock(unsigned long length) override
    {
        // Once spent, the stream stays spent: every later read answers nothing, as at the end of a
        // file, so TagLib's loops come to a stop.
        if (m_spent || length == 0)
            return {};
        // As the file stream itself does: no more than is left of the file.
        const long left = std::max(0L, m_length - m_inner->tell());
        const qint64 wanted = std::min<qint64>(qint64(length), qint64(left));
        // The limit applies to what could really be read: a claim of 5000000 bytes with 3000 left
        // counts as 3000. A refusal does not end the stream, so TagLib can go on with other parts,
        // and the position does not move.
        if (wanted > m_bounds.blockBytes) {
            m_refusedBlock = true;
            return {};
        }
        // Counts by the requested length, so a last step shortened by the end of the file counts
        // too. Reads of other sizes leave the counter alone.
        if (length == kSearchStep)
            ++m_searchSteps;
        // The total is checked before reading, so it is never passed. The clock runs from the
        // construction of the stream and is looked at only here, between reads.
        if (m_read + wanted > m_bounds.totalBytes || m_searchSteps > m_bounds.searchSteps ||
            m_clock.elapsed() > qint64(m_bounds.time.count())) {
            m_spent = true;
            return {};
        }
        TagLib::ByteVector block = m_inner->readBlock(static_cast<unsigned long>(wanted));
        m_read += qint64(block.size());
        return block;
    }
    // TagLib's interface demands the writing calls; they do nothing, so the file on disk is left
    // as it is.
    void writeBlock(const TagLib::ByteVector &) override {}
    void insert(const TagLib::ByteVector &, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return m_inner->isOpen(); }
    void seek(long offset, Position p) override { m_inner->seek(offset, p); }
    void clear() override { m_inner->clear(); }
    long tell() const override { return m_inner->tell(); }
    // Taken once: the file stream seeks to its end and back to answer it.
    long length() override { return m_length; }
    void truncate(long) override {}

    bool spent() const { return m_spent; }
    bool refusedBlock() const { return m_refusedBlock; }

private:
    std::unique_ptr<TagLib::FileStream> m_inner;
    const MusicFileReadBounds m_bounds;
    const long m_length;
    QElapsedTimer m_clock;
    qint64 m_read = 0;
    qint64 m_searchSteps = 0;
    bool m_spent = false;
    bool m_refusedBlock = false;
};

// TagLib reads through a stream over a descriptor openMusicFile checked.
class OpenedMusicFile {
public:
    // After a failed open m_stream stays null, which opened() reports. A file that opens but that
    // TagLib cannot make sense of still counts as opened, with file() null.
    explicit OpenedMusicFile(const QByteArray &path, bool readProperties)
    {
        const int fd = openMusicFile(path);
        if (fd < 0)
            return;
        auto inner = std::make_unique<TagLib::FileStream>(fd, true); // owns fd from here on
        m_fd = fd;
        // A stream that failed to open has not taken the descriptor over, so it is closed by hand.
        if (!inner->isOpen()) {
            inner.reset();
            ::close(fd);
            return;
        }
        m_stream = std::make_unique<BoundedStream>(std::move(inner), musicFileReadBounds());
        // The type by the name first, as a FileRef given a file name does; a
        // stream alone would have TagLib try every type on its content.
        if (TagLib::File *typed = fileOfType(suffixOf(path), m_stream.get(), readProperties)) {
            // FileRef takes ownership of a valid file. An invalid one is deleted, which leaves the
            // stream alive for the attempt by content below; both attempts draw on the same byte,
            // step and time limits.
            if (typed->isValid()) {
                m_ref = std::make_unique<TagLib::FileRef>(typed);
                return;
            }
            delete typed;
        }
        m_ref = std::make_unique<TagLib::FileRef>(m_stream.get(), readProperties, TagLib::AudioProperties::Fast);
    }
    bool opened() const { return m_stream != nullptr; }
    // Borrowed: the stream owns the descriptor, so callers must not close it or use it after this
    // object is gone.
    int descriptor() const { return m_fd; }
    TagLib::File *file() const { return m_ref && !m_ref->isNull() ? m_ref->file() : nullptr; }
    bool spent() const { return m_stream && m_stream->spent(); }
    bool refusedBlock() const { return m_stream && m_stream->refusedBlock(); }

private:
    int m_fd = -1;
    std::unique_ptr<BoundedStream> m_stream;
    std::unique_ptr<TagLib::FileRef> m_ref; // destroyed before the stream it reads
};

} // namespace

MusicFileReadBounds musicFileReadBounds()
{
    std::lock_guard lock(g_boundsMutex);
    return g_bounds;
}

void setMusicFileReadBounds(const MusicFileReadBounds &bounds)
{
    std::lock_guard lock(g_boundsMutex);
    g_bounds = bounds;
}

// Answers a descriptor the caller must close, or −1. The observer hears of each attempt, including
// those that fail.
int openMusicFile(const QByteArray &path)
{
    {
        std::lock_guard lock(g_observerMutex);
        if (g_openObserver)
            g_openObserver(path);
    }
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checks the descriptor rather than the path, so the answer concerns the very file that was
    // opened, even if the name is replaced meanwhile. Folders, FIFOs and devices are turned away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Regular files never block; reads go back to the ordinary mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); // reads still work, only sooner
    return fd;
}

void setMusicFileOpenObserver(std::function<void(const QByteArray &path)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_openObserver = std::move(observer);
}

MusicFileRole musicFileRole(const QByteArray &fileName)
{
    const QByteArray suffix = suffixOf(fileName);
    if (suffix.isEmpty())
        return MusicFileRole::None;
    // Playlists are sorted out before the MIME type is asked, because theirs can start with
    // "audio/" too (audio/x-mpegurl for m3u) and would make them items.
    if (suffix == "m3u" || suffix == "m3u8" || suffix == "pls" || suffix == "xspf")
        return MusicFileRole::Playlist;
    if (suffix == "m4r")
        return MusicFileRole::Filtered;
    if (suffix == "m4b")
        return MusicFileRole::Item;
    const QString mime = mimeTypeOfSuffix(suffix);
    if (mime.startsWith(QLatin1String("audio/")) || mime.startsWith(QLatin1String("video/")))
        return MusicFileRole::Item;
    return MusicFileRole::None;
}

// Goes by the name alone. Whatever is not m4b, m4r or a video type becomes a Song, even a file
// without an extension, so a Song here does not prove that the file is music; musicFileRole
// decides that.
int musicMediaKind(const QByteArray &fileName)
{
    const QByteArray suffix = suffixOf(fileName);
    if (suffix == "m4b")
        return MusicMediaKind::Audiobook;
    if (suffix == "m4r")
        return MusicMediaKind::Ringtone;
    return mimeTypeOfSuffix(suffix).startsWith(QLatin1String("video/")) ? MusicMediaKind::MusicVideo
                                                                        : MusicMediaKind::Song;
}

// Ringtones and songs share the default value.
qint64 musicMediaTypeForKind(int mediaKind)
{
    switch (mediaKind) {
    case MusicMediaKind::Audiobook:
        return 0x4;
    case MusicMediaKind::MusicVideo:
        return 0x800;
    default:
        return 0x1;
    }
}

// Answers none only when the file cannot be opened. One whose tags cannot be read still gives an
// item, with the kind and title its name yields.
std::optional<MusicLibraryItem> readMusicFile(const QByteArray &path)
{
    OpenedMusicFile opened(path, true);
    if (!opened.opened())
        return std::nullopt;
    const QByteArray fileName = path.mid(path.lastIndexOf('/') + 1);
    MusicLibraryItem item;
    item.filePath = QFile::decodeName(path);
    item.mediaKind = musicMediaKind(fileName);
    item.mediaType = musicMediaTypeForKind(item.mediaKind);
    // Of the values musicMediaTypeForKind gives, only 0x800 has a bit in this mask; 0x1 and 0x4 do
    // not.
    item.isVideo = (item.mediaType & 0xFF00) != 0;
    if (TagLib::File *file = opened.file()) {
        if (TagLib::Tag *tag = file->tag()) {
            item.title = tagText(tag->title());
            item.artist = tagText(tag->artist());
            item.album = tagText(tag->album());
            // Capped at 2^30 before the conversion, so a huge unsigned number cannot turn negative
            // as an int.
            item.trackNumber = int(std::min<unsigned>(tag->track(), 1u << 30));
        }
        const TagLib::PropertyMap properties = file->properties();
        const auto albumArtist = properties.find("ALBUMARTIST");
        if (albumArtist != properties.end() && !albumArtist->second.isEmpty())
            item.albumArtist = tagText(albumArtist->second.front());
        if (TagLib::AudioProperties *audio = file->audioProperties()) {
            item.totalTime = std::max(0, audio->lengthInMilliseconds());
        }
        // Must come after the general length, which it replaces when the file tells its delay and
        // padding; otherwise TagLib's figure stands.
        if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
            if (const std::optional<qint64> gapless = gaplessMpegMilliseconds(*mpeg, opened.descriptor()))
                item.totalTime = *gapless;
        }
        // Seconds from the final milliseconds, so it is set after the gapless correction: 26084
        // becomes 26.084.
        item.playbackDuration = double(item.totalTime) / 1000.0;
        item.artworkCount = hasEmbeddedPicture(file) ? 1 : 0;
    }
    if (opened.spent()) {
        // What was read before the bounds ran out may be anything: none of it is kept.
        const MusicFileReadBounds bounds = musicFileReadBounds();
        pf::log(__func__,
                QStringLiteral("Unreadable %1: its tags take more than %2 bytes, %3 search steps or %4 ms to read")
                    .arg(hexEscapedName(fileName))
                    .arg(bounds.totalBytes)
                    .arg(bounds.searchSteps)
                    .arg(qint64(bounds.time.count())));
        // Only the fields derived from the name are carried over. Times, artwork count and texts
        // go back to their defaults, and the title is filled in below.
        MusicLibraryItem bare;
        bare.filePath = item.filePath;
        bare.mediaKind = item.mediaKind;
        bare.mediaType = item.mediaType;
        bare.isVideo = item.isVideo;
        item = std::move(bare);
    } else if (opened.refusedBlock()) {
        pf::log(__func__, QStringLiteral("%1: a part of its tags larger than %2 bytes was left out")
                              .arg(hexEscapedName(fileName))
                              .arg(musicFileReadBounds().blockBytes));
    }
    // Comes after the reset above so that a bare item gets a title too. "01 Intro.mp3" gives "01
    // Intro"; with the only dot in front, as in ".mp3", the whole name is kept, since cutting
    // there would leave nothing.
    if (item.title.isEmpty()) {
        const qsizetype dot = fileName.lastIndexOf('.');
        item.title = MusicLibrary::cleanText(QFile::decodeName(dot > 0 ? fileName.left(dot) : fileName));
    }
    return item;
}

// Skips the audio properties, which a picture does not need. An unopened or unrecognised file
// gives a null file(), for which embeddedPicture answers empty.
QByteArray readEmbeddedArtwork(const QByteArray &path)
{
    OpenedMusicFile opened(path, false);
    return embeddedPicture(opened.file());
}

// Reads a whole file of at most `limit` bytes. None means it could not be opened or is larger; an
// empty file gives an empty array instead.
std::optional<QByteArray> readSmallFile(const QByteArray &path, qint64 limit)
{
    const int fd = openMusicFile(path);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    // On success the QFile owns the descriptor and closes it on every return below; on failure it
    // is still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    if (file.size() > limit)
        return std::nullopt;
    // Asks for one byte more than allowed to notice a file that grew after the size check: with a
    // limit of 100, getting 101 bytes means it is too large.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

} // namespace pf
