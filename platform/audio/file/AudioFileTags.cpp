/*
 * Reads and writes descriptive tags through TagLib's property map, which gives one set of keys for
 * the formats it knows. Reading opens the file, takes the first value of each text key, and then
 * looks at the concrete file class to fetch the MP4 and ID3 tempo tags separately. Writing starts
 * from the file's present properties, changes just the keys the caller supplied, and saves once
 * the format has accepted them. Both report failures through the same error, which carries the
 * path.
 */
#include "AudioFileTags.h"

#include <QFile>
#include <QFileInfo>

#include <aifffile.h>
#include <fileref.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <tpropertymap.h>
#include <wavfile.h>

namespace pf {

namespace {

QString toQString(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

TagLib::String toTagString(const QString &s)
{
    return TagLib::String(s.toStdString(), TagLib::String::UTF8);
}

// The value under `key`, else under the first "key:description" variant
// (ID3 frames with a description show up that way).
QString firstValue(const TagLib::PropertyMap &map, const char *key, bool allowDescribed)
{
    const auto exact = map.find(key);
    if (exact != map.end() && !exact->second.isEmpty())
        return toQString(exact->second.front());
    if (!allowDescribed)
        return {};
    // The colon is part of the prefix, so for LYRICS a key such as "LYRICS:ENG" matches but
    // "LYRICSX" does not. If several match, the first in map order with a value wins.
    const TagLib::String prefix = TagLib::String(key) + ":";
    for (const auto &[name, values] : map) {
        if (name.startsWith(prefix) && !values.isEmpty())
            return toQString(values.front());
    }
    return {};
}

// Keeps a missing tag apart from an unusable one: no tag or no TBPM frame gives nullopt, while a
// frame whose text is not a number gives 0.0. " 120 " reads as 120 because the text is trimmed
// first.
std::optional<double> id3Tempo(TagLib::ID3v2::Tag *tag)
{
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameList frames = tag->frameListMap()["TBPM"];
    if (frames.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = toQString(frames.front()->toString()).trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

// The tempo tags by format: MP4 atoms and ID3v2 frames are told apart.
void readTempoTags(TagLib::File *file, AudioFileTags &tags)
{
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        if (TagLib::MP4::Tag *tag = mp4->tag(); tag && tag->contains("tmpo"))
            tags.mp4Tempo = double(tag->item("tmpo").toInt());
    } else if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        // False asks TagLib not to create an ID3v2 tag, so a file without one gives null, which
        // id3Tempo answers with nullopt.
        tags.id3Tempo = id3Tempo(mpeg->ID3v2Tag(false));
    } else if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file)) {
        tags.id3Tempo = id3Tempo(aiff->tag());
    } else if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file)) {
        tags.id3Tempo = id3Tempo(wav->ID3v2Tag());
    }
}

Error tagsError(const QString &path, const QString &why)
{
    Error e = audioFileError(AudioFileErrorCode::TagsUnavailable, why);
    e.userInfo.insert(QStringLiteral("path"), path);
    return e;
}

} // namespace

Result<AudioFileTags> readAudioFileTags(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return tagsError(path, QStringLiteral("no such file"));
    // The false skips reading audio properties such as length and bit rate, which are not needed
    // here.
    TagLib::FileRef ref(QFile::encodeName(path).constData(), false);
    if (ref.isNull() || !ref.file()->isValid())
        return tagsError(path, QStringLiteral("no tag format for this file"));
    const TagLib::PropertyMap map = ref.file()->properties();
    AudioFileTags tags;
    tags.title = firstValue(map, "TITLE", false);
    tags.artist = firstValue(map, "ARTIST", false);
    tags.album = firstValue(map, "ALBUM", false);
    tags.comment = firstValue(map, "COMMENT", false);
    tags.lyrics = firstValue(map, "LYRICS", true);
    bool ok = false;
    const double bpm = firstValue(map, "BPM", false).trimmed().toDouble(&ok);
    // Text such as "120 bpm" fails to parse and becomes 0, as do values outside the open range 0
    // to 10000. The comparisons also turn NaN into 0. The separate tempo fields do not pass
    // through this limit.
    tags.bpm = ok && bpm > 0 && bpm < 10000 ? bpm : 0;
    readTempoTags(ref.file(), tags);
    return tags;
}

Status writeAudioFileTags(const QString &path, const AudioFileTags &tags)
{
    if (!QFileInfo(path).isFile())
        return tagsError(path, QStringLiteral("no such file"));
    TagLib::FileRef ref(QFile::encodeName(path).constData(), false);
    if (ref.isNull() || !ref.file()->isValid())
        return tagsError(path, QStringLiteral("no tag format for this file"));
    if (ref.file()->readOnly())
        return tagsError(path, QStringLiteral("the file cannot be opened for writing"));

    TagLib::PropertyMap map = ref.file()->properties();
    // Null and empty must stay distinct here: null returns before touching the map, empty erases
    // the key. A replaced key ends up with one value, even if the file held several.
    const auto put = [&map](const char *key, const QString &value) {
        if (value.isNull())
            return;
        if (value.isEmpty())
            map.erase(key);
        else
            map.replace(key, TagLib::StringList(toTagString(value)));
    };
    put("TITLE", tags.title);
    put("ARTIST", tags.artist);
    put("ALBUM", tags.album);
    put("COMMENT", tags.comment);
    put("LYRICS", tags.lyrics);
    // setProperties changes the tags in memory and returns what the format could not take.
    // Checking that before save() means a refused key leaves the file on disk untouched. Only the
    // five keys written here are checked, so other refused properties do not stop the save.
    const TagLib::PropertyMap refused = ref.file()->setProperties(map);
    for (const char *key : {"TITLE", "ARTIST", "ALBUM", "COMMENT", "LYRICS"}) {
        if (refused.contains(key))
            return tagsError(path, QStringLiteral("the file's tag format has no %1").arg(QString::fromLatin1(key)));
    }
    if (!ref.save())
        return tagsError(path, QStringLiteral("the tags could not be saved"));
    return {};
}

} // namespace pf
