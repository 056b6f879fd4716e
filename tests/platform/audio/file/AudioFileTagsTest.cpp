/*
 * Checks that tags survive writing and reading through pf::writeAudioFileTags and
 * pf::readAudioFileTags, and that tags planted with TagLib or ffmpeg are understood. Most fixtures
 * are short silent files from writeSilence, finished before a tag is touched. Results are read
 * back from disk by path, so each file has to be saved before the next step opens it.
 */
#include "AudioFileTags.h"
#include "AudioFileTestUtil.h"
#include "AudioFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <id3v2tag.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <unsynchronizedlyricsframe.h>

using pf::AudioFileTags;

namespace {

// Writes 4410 frames of stereo silence and returns the path, so that the call can stand in for a
// file name. finish() must come after the last write and before other code opens the file.
QString writeSilence(const QString &path, pf::AudioFileType type)
{
    std::vector<float> zeros(4410, 0.0f);
    // Both channels can share one buffer, since the planes are const.
    const float *planes[2] = {zeros.data(), zeros.data()};
    auto writer = pf::AudioFileWriter::create(path, type);
    EXPECT_TRUE(writer.ok());
    EXPECT_TRUE((*writer)->write(planes, 4410).ok());
    EXPECT_TRUE((*writer)->finish().ok());
    return path;
}

} // namespace

TEST(AudioFileTags, RoundTripThroughEveryWrittenFormat)
{
    QTemporaryDir dir;
    AudioFileTags tags;
    // The texts go beyond ASCII, and the note sign beyond Latin-1, so a lossy text encoding would
    // show.
    tags.title = QStringLiteral("Übung – 7/8 ♫");
    tags.artist = QStringLiteral("Ensemble");
    tags.album = QStringLiteral("Étude");
    // Blank lines, colons and a percent sign must come back unchanged.
    tags.comment = QStringLiteral("Subject\n\nTempo: 80 %\nWeb: example.org");
    tags.lyrics = QStringLiteral("First line\nSecond line");
    for (auto [name, type] : {std::pair{"t.m4a", pf::AudioFileType::M4A}, std::pair{"t.aiff", pf::AudioFileType::AIFF},
                              std::pair{"t.wav", pf::AudioFileType::WAV}}) {
        SCOPED_TRACE(name);
        const QString path = writeSilence(dir.filePath(name), type);
        if (!pf::writeAudioFileTags(path, tags).ok()) {
            ADD_FAILURE() << "writing the tags failed";
            continue;
        }
        auto read = pf::readAudioFileTags(path);
        EXPECT_TRUE(read.ok());
        if (!read.ok())
            continue;
        EXPECT_EQ(read->title, tags.title);
        EXPECT_EQ(read->artist, tags.artist);
        EXPECT_EQ(read->album, tags.album);
        EXPECT_EQ(read->comment, tags.comment);
        EXPECT_EQ(read->lyrics, tags.lyrics);

        // Null leaves a tag alone, empty removes it.
        AudioFileTags change;
        // Fields not set on this object stay null, which is why the artist written earlier has to
        // survive.
        change.title = QStringLiteral("Renamed");
        change.lyrics = QStringLiteral("");
        const bool changed = pf::writeAudioFileTags(path, change).ok();
        EXPECT_TRUE(changed);
        read = pf::readAudioFileTags(path);
        EXPECT_TRUE(read.ok());
        if (changed && read.ok()) {
            EXPECT_EQ(read->title, "Renamed");
            EXPECT_EQ(read->artist, tags.artist);
            // isEmpty() accepts null as well as empty, so it does not matter how a missing tag is
            // reported.
            EXPECT_TRUE(read->lyrics.isEmpty());
        }

        // The audio is still intact.
        auto reader = aftest::open(path);
        EXPECT_TRUE(reader);
        if (reader) {
            // Rewriting tags can move or resize parts of the file; the reader must still find the
            // same 4410 frames.
            EXPECT_EQ(reader->lengthFrames(), 4410);
        }
    }
}

TEST(AudioFileTags, ReadsTempoAndLyricsFromOtherTools)
{
    QTemporaryDir dir;
    const QString mp3 = aftest::make(dir, "b.mp3",
                                     QStringLiteral("ffmpeg -v error -f lavfi -i anullsrc=r=44100:cl=mono -t 0.2 "
                                                    "-metadata title=Song -metadata TBPM=126 %OUT"));
    {
        // Lyrics as most taggers store them: a USLT frame with a language and a description.
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        // The enclosing block destroys the TagLib file before the tags are read again by path.
        ASSERT_TRUE(file.isValid());
        // Allocated with new and never deleted here, because addFrame() hands ownership to the
        // tag.
        auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        frame->setLanguage("eng");
        frame->setDescription("Verse");
        frame->setText("La la");
        // Passing true creates an ID3v2 tag if there is none, so the pointer can be used directly.
        file.ID3v2Tag(true)->addFrame(frame);
        ASSERT_TRUE(file.save());
    }
    auto tags = pf::readAudioFileTags(mp3);
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags->title, "Song");
    EXPECT_EQ(tags->bpm, 126);
    EXPECT_EQ(tags->lyrics, "La la");

    const QString m4a = writeSilence(dir.filePath("b.m4a"), pf::AudioFileType::M4A);
    {
        TagLib::MP4::File file(QFile::encodeName(m4a).constData());
        ASSERT_TRUE(file.isValid());
        // MP4 stores the tempo as an integer item, unlike the text frame TBPM in the MP3 above;
        // both must end up in the same bpm field.
        file.tag()->setItem("tmpo", TagLib::MP4::Item(92));
        ASSERT_TRUE(file.save());
    }
    tags = pf::readAudioFileTags(m4a);
    ASSERT_TRUE(tags.ok());
    EXPECT_EQ(tags->bpm, 92);
    // A tag that was never written reads as empty and does not make the read fail.
    EXPECT_TRUE(tags->title.isEmpty());
}

TEST(AudioFileTags, RefusesFilesItCannotTag)
{
    QTemporaryDir dir;
    AudioFileTags tags;
    tags.title = QStringLiteral("x");
    EXPECT_FALSE(pf::readAudioFileTags(dir.filePath("missing.m4a")).ok());
    EXPECT_FALSE(pf::writeAudioFileTags(dir.filePath("missing.m4a"), tags).ok());

    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain text");
    text.close();
    // The file exists and can be written, so the error has to say that its type takes no tags.
    auto result = pf::writeAudioFileTags(text.fileName(), tags);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, qint64(pf::AudioFileErrorCode::TagsUnavailable));

    const QString wav = writeSilence(dir.filePath("ro.wav"), pf::AudioFileType::WAV);
    // The lambda's QFile closes on return, before the permissions change and the write attempt.
    const QByteArray before = [&] {
        QFile f(wav);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QFile::setPermissions(wav, QFileDevice::ReadOwner);
    if (!QFileInfo(wav).isWritable()) { // root writes anyway
        EXPECT_FALSE(pf::writeAudioFileTags(wav, tags).ok());
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A refused write must leave the file as it was, byte for byte.
        EXPECT_EQ(f.readAll(), before);
    }
}
