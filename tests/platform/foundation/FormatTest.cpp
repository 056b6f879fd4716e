/*
 * Runs the printf-style formatter over a table of formats and expected texts, then over broken
 * formats and missing arguments. Arguments are typed values rather than raw varargs, so the
 * formatter can tell a number from text or an object and need not trust the conversion letter.
 */
#include "Format.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace pf;

namespace {
class Named : public Object {
public:
    QString description() const override { return "<Named>"; }
};
} // namespace

TEST(Format, PrintfConversionsAndObjectDescriptions)
{
    auto named = std::make_shared<Named>();
    // In the width cases, 300 under %hhd keeps its low byte, 300 - 256 = 44, while 2^32 + 5 under
    // a plain %d prints whole as 4294967301. A star takes its number from the arguments first, so
    // 4, 1 prints 1 in four columns.
    struct Case {
        QString got, expected;
    } cases[] = {
        {format("%s %@", "f", QString("msg")), "f msg"},
        {format("failed %ld (%c%c%c%c): %@", -50L, 'f', 'm', 't', '?', named), "failed -50 (fmt?): <Named>"},
        {format("%d|%5d|%-5d|%05d|%+d", 7, 42, 42, 42, 3), "7|   42|42   |00042|+3"},
        {format("%lld %llu %lu %x %X %#o", qint64(-1) << 40, quint64(1) << 63, 3UL, 255, 255, 8),
         "-1099511627776 9223372036854775808 3 ff FF 010"},
        // Values print at their own width; only h and hh narrow.
        {format("%d %hhd %u %lx %x", qint64(1) << 32 | 5, 300, -1, qint64(-1), qint16(-1)),
         "4294967301 44 4294967295 ffffffffffffffff ffff"},
        {format("%.2f %5.1f %e %g", 3.14159, 2.25, 1500.0, 0.5), "3.14   2.2 1.500000e+03 0.5"},
        {format("%.3s|%6s|%-6s|", "abcdef", "ab", "ab"), "abc|    ab|ab    |"},
        {format("%*d|%-*d|%.*f", 4, 1, 3, 2, 1, 9.99), "   1|2  |10.0"},
        {format("%2$@ %1$@ %2$@", "a", "b"), "b a b"},
        {format("100%% %@ %@ %@", QVariant(), nullVariant(), toVariant(named)), "100% (null) <null> <Named>"},
        {format("%@ %@ %@", QVariant(true), QVariant(qint64(5)), QVariant(0.1)), "1 5 0.1"},
        {format("%@ %@", QVariant(QVariantList{1, "x"}), QVariant(QVariantMap{{"a", 1}})), "(1, x) {a = 1; }"},
        {format("%@", QVariant(QByteArray("\x01\x02\x03\x04\x05", 5))), "<01020304 05>"},
        {format("%@", QVariant(QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6), Qt::UTC))), "2024-02-03 04:05:06 +0000"},
        {format("%@ %@", static_cast<const Object *>(nullptr), QString("é")), "(null) é"},
        {format("%s", static_cast<const char *>(nullptr)), "(null)"},
        {format("%lu %C", size_t(12), char32_t(0x1F3B5)), QString("12 ") + QString::fromUcs4(U"\U0001F3B5", 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(Format, MalformedFormatsAndMissingArgumentsStaySafe)
{
    // A missing argument prints as 0 for a number and as (null) for text or an object.
    EXPECT_EQ(format("%d %@ %s"), "0 (null) (null)");
    EXPECT_EQ(format("end %"), "end %");
    EXPECT_EQ(format("%ll"), "%ll");
    // An unknown conversion is copied out and uses up no argument, so the 4 is still there for %d.
    EXPECT_EQ(format("%y %d", 4), "%y 4");
    EXPECT_EQ(format("%99999999d", 1).size(), 4096); // width is bounded
    // Position 5 lies past the single argument, so it counts as missing.
    EXPECT_EQ(format("%5$@", 1), "(null)");
    int x = 0;
    EXPECT_EQ(format("%p", static_cast<const void *>(&x)), QStringLiteral("0x") + QString::number(quintptr(&x), 16));
}
