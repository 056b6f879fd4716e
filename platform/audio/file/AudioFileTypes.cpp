/*
 * Builds the list of readable file types by filtering a fixed table against the demuxers present
 * in the linked FFmpeg, and checks single files by decoding their start. The filtered list is made
 * once, and the MIME type and extension lists are derived from it on each call, so they agree with
 * one another. Probing does not consult these lists: it relies on AudioFileReader alone.
 */
#include "AudioFileTypes.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <array>

namespace pf {

namespace {

struct KnownContainer {
    const char *demuxer; // FFmpeg's name of the demuxer that reads it
    ReadableFileType type;
};

// Containers a musician's files come in. Only those the linked FFmpeg demuxes are
// offered; the codecs inside are checked file by file when the file is probed.
const std::vector<KnownContainer> &knownContainers()
{
    // The order of this table is the order of the public lists. One demuxer may appear in several
    // rows, one for each MIME type, and a row with no extensions adds to the MIME types only. The
    // trailing true marks a video type, which sends its extensions to the video list.
    static const std::vector<KnownContainer> known = {
        {"wav", {QStringLiteral("audio/x-wav"), {QStringLiteral("wav"), QStringLiteral("wave")}}},
        {"flac", {QStringLiteral("audio/flac"), {QStringLiteral("flac")}}},
        {"ogg", {QStringLiteral("audio/x-vorbis+ogg"), {QStringLiteral("ogg"), QStringLiteral("oga")}}},
        {"ogg", {QStringLiteral("audio/x-opus+ogg"), {QStringLiteral("opus")}}},
        {"ogg", {QStringLiteral("audio/x-flac+ogg"), {}}},
        {"ogg", {QStringLiteral("audio/ogg"), {}}},
        {"mp3", {QStringLiteral("audio/mpeg"), {QStringLiteral("mp3")}}},
        {"mov", {QStringLiteral("audio/mp4"), {QStringLiteral("m4a"), QStringLiteral("m4b")}}},
        {"aac", {QStringLiteral("audio/aac"), {QStringLiteral("aac")}}},
        {"aiff", {QStringLiteral("audio/x-aiff"), {QStringLiteral("aiff"), QStringLiteral("aif")}}},
        {"aiff", {QStringLiteral("audio/x-aifc"), {QStringLiteral("aifc")}}},
        {"caf", {QStringLiteral("audio/x-caf"), {QStringLiteral("caf")}}},
        {"au", {QStringLiteral("audio/basic"), {QStringLiteral("au"), QStringLiteral("snd")}}},
        {"wv", {QStringLiteral("audio/x-wavpack"), {QStringLiteral("wv")}}},
        {"ape", {QStringLiteral("audio/x-ape"), {QStringLiteral("ape")}}},
        {"matroska", {QStringLiteral("audio/x-matroska"), {QStringLiteral("mka")}}},
        {"matroska", {QStringLiteral("audio/webm"), {QStringLiteral("weba")}}},
        {"mov", {QStringLiteral("video/mp4"), {QStringLiteral("mp4")}, true}},
        {"mov", {QStringLiteral("video/x-m4v"), {QStringLiteral("m4v")}, true}},
        {"mov", {QStringLiteral("video/quicktime"), {QStringLiteral("mov")}, true}},
    };
    return known;
}

bool demuxerPresent(const char *name)
{
    // FFmpeg names some demuxers by a comma-separated list and finds them by its first entry only.
    void *opaque = nullptr;
    // The opaque pointer holds FFmpeg's place in the iteration and must start as null. Each name
    // is split and compared entry by entry, so "mov" matches "mov,mp4,m4a,3gp,3g2,mj2" but would
    // not match a longer name that merely contains it.
    while (const AVInputFormat *format = av_demuxer_iterate(&opaque)) {
        const QByteArrayList names = QByteArray(format->name).split(',');
        if (names.contains(QByteArray(name)))
            return true;
    }
    return false;
}

QStringList extensionsWhere(bool video)
{
    QStringList out;
    for (const ReadableFileType &type : readableFileTypes()) {
        if (type.video == video)
            out += type.extensions;
    }
    return out;
}

} // namespace

const QList<ReadableFileType> &readableFileTypes()
{
    // A function-local static is initialized once, even when several threads call at the same
    // time, so the demuxers are walked on the first call only and the returned reference stays
    // valid for later callers.
    static const QList<ReadableFileType> types = [] {
        QList<ReadableFileType> present;
        for (const KnownContainer &known : knownContainers()) {
            if (demuxerPresent(known.demuxer))
                present.append(known.type);
        }
        return present;
    }();
    return types;
}

QStringList readableMimeTypes()
{
    QStringList out;
    for (const ReadableFileType &type : readableFileTypes())
        out.append(type.mimeType);
    return out;
}

QStringList readableAudioExtensions()
{
    return extensionsWhere(false);
}

QStringList readableVideoExtensions()
{
    return extensionsWhere(true);
}

Result<AudioFileDescription> probeAudioFile(const QString &path)
{
    // Rate 0 keeps the file's own rate, so the probe needs no conversion to a client rate.
    auto reader = AudioFileReader::open(path, 0, 2);
    if (!reader)
        return reader.error();
    // Demuxers take nearly any bytes given a matching name; only decoded frames show
    // the file is what it says.
    std::array<float, 2 * 1024> block{};
    // The block holds 2 × 1024 floats and the reader counts in frames of two samples, so 2048 / 2
    // = 1024 frames are requested. Passing the float count instead would overrun the block.
    auto got = (*reader)->readInterleavedFloat(block.data(), qint64(block.size() / 2));
    if (!got)
        return got.error();
    // Zero frames is a successful read at the end of the file, so an empty track has to be turned
    // into an error here.
    if (*got <= 0)
        return audioFileError(AudioFileErrorCode::InvalidFormat, QStringLiteral("no audio in the file"));
    return (*reader)->fileDescription();
}

} // namespace pf
