// Byte streams and the messages the parser finds in them.
#include "MidiMessage.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace midiparsertest {

using pf::midi::MidiEvent;
using pf::midi::MidiParser;

// "type/class/length bytes" per message, so a table row reads as the stream does.
QString describe(const MidiEvent &e)
{
    QString bytes;
    for (int i = 0; i < e.length; ++i)
        bytes += QStringLiteral("%1").arg(e.bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    // The third number is the length the status byte calls for, not the count of bytes that came:
    // a note on cut short reads "2/1/3 903C", three expected and two there.
    return QStringLiteral("%1/%2/%3 %4")
        .arg(int(e.identity.type))
        .arg(int(e.identity.messageClass))
        .arg(e.identity.expectedLength)
        .arg(bytes);
}

// Each call has a fresh parser, so no running status carries over from one table row to the next.
// Events become text inside the callback, so nothing of them is needed once it returns.
QStringList parse(const QByteArray &stream)
{
    MidiParser parser;
    QStringList found;
    // The size is passed along because streams may hold zero bytes, as 903C00 does.
    parser.feed(reinterpret_cast<const uint8_t *>(stream.constData()), size_t(stream.size()),
                [&](const MidiEvent &e) { found << describe(e); });
    return found;
}

struct Case {
    const char *name;
    QByteArray stream;
    QStringList expected;
};

} // namespace midiparsertest

using midiparsertest::Case;

TEST(MidiParser, FindsEveryMessageAStreamHolds)
{
    // 0x11 is below 0x80 and so a data byte; the parser has to pass over all 1048576 of them
    // without reporting a message.
    const QByteArray megabyte = QByteArray(1 << 20, '\x11');
    // In B0144015411650 the status B0 is sent once and serves three pairs: 14 40, 15 41 and 16 50.
    // In B014F840F81541 the clock F8 falls between 14 and 40, so it is reported before the message
    // it interrupts, and that message still completes.
    const QList<Case> cases = {
        {"control change", QByteArray::fromHex("B01440"), {"4/3/3 B01440"}},
        {"running status", QByteArray::fromHex("B0144015411650"), {"4/3/3 B01440", "4/3/3 B01541", "4/3/3 B01650"}},
        {"note on, then velocity 0 as a note off",
         QByteArray::fromHex("903C64903C00"),
         {"2/1/3 903C64", "1/1/3 903C00"}},
        {"running note on with velocity 0", QByteArray::fromHex("903C643C00"), {"2/1/3 903C64", "1/1/3 903C00"}},
        {"clock inside a message keeps running status",
         QByteArray::fromHex("B014F840F81541"),
         {"14/5/1 F8", "4/3/3 B01440", "14/5/1 F8", "4/3/3 B01541"}},
        {"truncated by a new status", QByteArray::fromHex("903CB01440"), {"2/1/3 903C", "4/3/3 B01440"}},
        {"stray data before any status", QByteArray::fromHex("3C40B01440"), {"4/3/3 B01440"}},
        {"system common cancels running status", QByteArray::fromHex("B01440F6154130"), {"4/3/3 B01440", "12/4/1 F6"}},
        {"short system exclusive skipped", QByteArray::fromHex("F07E7F0901F7B01440"), {"4/3/3 B01440"}},
        {"unterminated system exclusive ends at the next status",
         QByteArray::fromHex("F0010203B01440"),
         {"4/3/3 B01440"}},
        {"real time inside system exclusive", QByteArray::fromHex("F001FA02F7"), {"15/5/1 FA"}},
        {"a megabyte of system exclusive",
         QByteArray::fromHex("F0") + megabyte + QByteArray::fromHex("F7E00040"),
         {"7/3/3 E00040"}},
        {"stray end of exclusive", QByteArray::fromHex("F7B01440"), {"4/3/3 B01440"}},
        {"program change and channel pressure are two bytes",
         QByteArray::fromHex("C005D07F"),
         {"5/2/2 C005", "6/3/2 D07F"}},
        {"pitch bend on channel 16", QByteArray::fromHex("EF7F7F"), {"7/3/3 EF7F7F"}},
        {"transport", QByteArray::fromHex("FAFBFC"), {"15/5/1 FA", "16/5/1 FB", "17/5/1 FC"}},
        {"song position and select", QByteArray::fromHex("F20102F303"), {"10/4/3 F20102", "11/4/2 F303"}},
        {"undefined status bytes", QByteArray::fromHex("F4F5F9FD"), {"0/4/1 F4", "0/4/1 F5", "0/5/1 F9", "0/5/1 FD"}},
    };
    // Whole lists are compared, so an extra message, a missing one or a changed order fails the
    // row.
    for (const Case &c : cases)
        EXPECT_EQ(midiparsertest::parse(c.stream), c.expected) << c.name;
}

TEST(MidiParser, KnowsTheLengthOfEveryStatusByte)
{
    // The counter is an int because a uint8_t would wrap at 255 and the loop would not end.
    for (int status = 0; status < 256; ++status) {
        // Zero stays for the data bytes below 0x80 and for F0, whose length no status byte can
        // tell.
        uint16_t expected = 0;
        if (status >= 0x80 && status < 0xF0)
            expected = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
        else if (status == 0xF1 || status == 0xF3)
            expected = 2;
        else if (status == 0xF2)
            expected = 3;
        else if (status > 0xF0)
            expected = 1;
        EXPECT_EQ(pf::midi::expectedLengthForStatus(uint8_t(status)), expected) << status;
    }
    // Every channel message carries its channel; the others none.
    const uint8_t noteOn[] = {0x9A, 60, 1};
    // Channels count from 1: the low half of 0x9A is 10, which gives 11. That leaves 0 free to
    // mean no channel.
    EXPECT_EQ(pf::midi::identifyMessage(noteOn, 3).channel, 11);
    const uint8_t start[] = {0xFA};
    EXPECT_EQ(pf::midi::identifyMessage(start, 1).channel, 0);
}

TEST(MidiParser, AMessageSplitAcrossFeedsIsWhole)
{
    // One parser serves every feed here, since the half-read message and the running status live
    // in it.
    pf::midi::MidiParser parser;
    QStringList found;
    const auto feed = [&](const QByteArray &bytes) {
        parser.feed(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()),
                    [&](const pf::midi::MidiEvent &e) { found << midiparsertest::describe(e); });
    };
    feed(QByteArray::fromHex("B0"));
    feed(QByteArray::fromHex("14"));
    EXPECT_TRUE(found.isEmpty());
    // 40 completes the first message, and 15 opens a second one that has no status byte of its
    // own.
    feed(QByteArray::fromHex("4015"));
    feed(QByteArray::fromHex("41"));
    EXPECT_EQ(found, QStringList({"4/3/3 B01440", "4/3/3 B01541"}));
}
