/*
 * Checks loading, decoding and changing images through NSImage_CVLEnhancements: named images drawn
 * at a wanted size, bytes and files turned into images, and tinting, resizing, PNG output and
 * drawing. Sizes are asked for in points, and the device pixel ratio decides how many pixels stand
 * behind them, so many checks look at both. Failure shows as a null image or empty bytes, and null
 * images are passed in as well to see that they come out that way. Test data is made in memory by
 * the helpers at the top.
 */
#include "NSImage_CVLEnhancements.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace NSImage_CVLEnhancements;

namespace {

// Encodes a plain one-colour picture in memory, so the decoding tests need no image files of their
// own.
QByteArray png(QSize size, QColor fill)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG whose header claims another size (its CRC left as it is: readers
// that check it refuse the file, those that do not see the huge size).
QByteArray withClaimedSize(QByteArray bytes, quint32 width, quint32 height)
{
    // A PNG starts with an 8-byte signature, then 4 bytes of chunk length and 4 of chunk type, so
    // the width stands at 8 + 4 + 4 = 16 and the height at 20, both big-endian. The input must be
    // at least 24 bytes long.
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    return bytes;
}

TEST(NamedImages, DrawnAtTheAskedSizeAndRatio)
{
    struct Row {
        const char *name;
        QSizeF size;
        qreal ratio;
        QSize pixels;
        QSizeF points;
    };
    // An empty size means the image's own, here 16 × 16 points. Pixels are points times ratio, so
    // 24 points at 2 give 48 pixels, and a ratio of -3 counts as 1.
    const Row rows[] = {
        {"own size at 1", {}, 1.0, QSize(16, 16), QSizeF(16, 16)},
        {"own size at 2", {}, 2.0, QSize(32, 32), QSizeF(16, 16)},
        {"24 points at 2", QSizeF(24, 24), 2.0, QSize(48, 48), QSizeF(24, 24)},
        {"a nonsense ratio draws at 1", QSizeF(10, 10), -3.0, QSize(10, 10), QSizeF(10, 10)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = imageNamed(QStringLiteral("label_loop"), row.size, row.ratio);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), row.pixels);
        EXPECT_EQ(image.deviceIndependentSize(), row.points);
        // Something is drawn, and not everywhere.
        int opaque = 0;
        // Counts pixels that are more than half opaque. For 16 × 16 that count must lie above 256
        // / 20 = 12 and below 128, which rules out both an empty picture and a filled square.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, image.width() * image.height() / 20);
        EXPECT_LT(opaque, image.width() * image.height() / 2);
    }
    for (const char *name : {"label_loop_once", "icon_tunes_folder", "icon_itunes_playlists"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(imageNamed(QString::fromLatin1(name)).isNull());
    }
}

TEST(NamedImages, UnknownNamesGiveNoneOrTheDefault)
{
    const QImage fallback = imageNamed(QStringLiteral("label_loop"));
    // Names are bare names: a path that leads to a known image or a name with its suffix finds
    // nothing, just like an unknown or null one.
    for (const QString &name : {QString(), QStringLiteral("no_such_image"), QStringLiteral("../images/label_loop"),
                                QStringLiteral("label_loop.svg")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(imageNamed(name).isNull());
        EXPECT_EQ(imageNamed(name, fallback), fallback);
        EXPECT_TRUE(imageNamed(name, QImage()).isNull()) << "both missing: none";
    }
    // With a known name the fallback must be ignored, so the result has to differ from it.
    EXPECT_NE(imageNamed(QStringLiteral("label_loop_once"), fallback), fallback);
}

TEST(ImageDecoding, GoodDataDecodes)
{
    // Width and height differ so that a decoder mixing them up would be noticed.
    const QImage image = imageWithData(png(QSize(5, 3), Qt::red));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(5, 3));
    EXPECT_COLOR_EQ(image.pixelColor(2, 1), QColor(Qt::red));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png(QSize(4, 4), Qt::blue));
    // Closing writes out what is still buffered; the file is read again by path right after this.
    file.close();
    EXPECT_EQ(imageWithContentsOfFile(path).size(), QSize(4, 4));
    EXPECT_EQ(cvlImageWithContentsOfURL(QUrl::fromLocalFile(path)).size(), QSize(4, 4));
}

TEST(ImageDecoding, HostileDataGivesNone)
{
    const QByteArray good = png(QSize(8, 8), Qt::green);
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='100000'>"
                           "<rect width='100000' height='100000'/></svg>";
    // A BMP header claiming 60000 × 60000 pixels and nothing after it.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The header is laid out by hand in little-endian: pixel data starts at 54, which is the
    // 14-byte file header plus the 40-byte info header. At 32 bits a pixel the claimed size would
    // need 60000 * 60000 * 4 bytes, about 14 GB, so the decoder must give up instead of reserving
    // it.
    qToLittleEndian<quint32>(54, bmp.data() + 10);
    qToLittleEndian<quint32>(40, bmp.data() + 14);
    qToLittleEndian<qint32>(60000, bmp.data() + 18);
    qToLittleEndian<qint32>(60000, bmp.data() + 22);
    qToLittleEndian<quint16>(1, bmp.data() + 26);
    qToLittleEndian<quint16>(32, bmp.data() + 28);
    struct Row {
        const char *name;
        QByteArray data;
    };
    // Besides broken data there are claims that are merely too large: 20000 × 1 is few pixels in
    // total but very wide. The SVG is well formed and still refused, since it is a vector format.
    const Row rows[] = {
        {"empty", QByteArray()},
        {"random bytes", QByteArray("\x01\x02\x03not an image at all", 22)},
        {"truncated PNG", good.left(good.size() / 2)},
        {"PNG signature only", good.left(8)},
        {"PNG claiming 100000 x 100000", withClaimedSize(good, 100000, 100000)},
        {"PNG claiming 20000 x 1", withClaimedSize(good, 20000, 1)},
        {"BMP claiming 60000 x 60000", bmp},
        {"SVG, a vector format", svg},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(imageWithData(row.data).isNull());
    }
    EXPECT_TRUE(imageWithContentsOfFile(QStringLiteral("/nonexistent/a.png")).isNull());
    EXPECT_TRUE(imageWithContentsOfFile(QStringLiteral("/")).isNull()) << "a folder is no image";
    // A web address gives no image, while the file address in the test before this one does.
    EXPECT_TRUE(cvlImageWithContentsOfURL(QUrl(QStringLiteral("https://example.com/a.png"))).isNull());
}

TEST(ImageOperations, TintKeepsShapeAndTransparency)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage source = pftest::canvas(QSizeF(10, 10), ratio);
        {
            // Three zones: the left half opaque black, the upper right white at half opacity, and
            // the lower right left untouched and so transparent.
            QPainter p(&source);
            p.fillRect(QRectF(0, 0, 5, 10), QColor(0, 0, 0, 255));
            p.fillRect(QRectF(5, 0, 5, 5), QColor(255, 255, 255, 128));
        }
        // The tint replaces the colour and keeps the alpha: black and white both become (200, 40,
        // 10), the half-opaque zone stays at 128 and the empty one at 0. Being black or white in
        // the source makes no difference.
        const QImage tinted = cvlImageWithColor(source, QColor(200, 40, 10));
        EXPECT_EQ(tinted.size(), source.size());
        EXPECT_EQ(tinted.devicePixelRatio(), ratio);
        EXPECT_COLOR_EQ(pftest::pixelAt(tinted, 2, 5), QColor(200, 40, 10));
        EXPECT_COLOR_NEAR(pftest::pixelAt(tinted, 7, 2), QColor(200, 40, 10, 128), 2);
        EXPECT_EQ(pftest::pixelAt(tinted, 7, 7).alpha(), 0);
    }
    const QImage clear = pftest::canvas(QSizeF(6, 6));
    const QImage tinted = cvlImageWithColor(clear, Qt::red);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(qAlpha(tinted.pixel(x, y)), 0);
    EXPECT_TRUE(cvlImageWithColor(QImage(), Qt::red).isNull());
}

TEST(ImageOperations, SizesPngAndDrawing)
{
    QImage image = imageNamed(QStringLiteral("label_loop"), QSizeF(16, 16), 2.0);
    // Dimensions are compared in points: the image has 32 × 32 pixels at ratio 2 and therefore
    // equals 16 × 16, not 32 × 32.
    EXPECT_TRUE(hasEqualDimensions(image, QSizeF(16, 16)));
    EXPECT_FALSE(hasEqualDimensions(image, QSizeF(32, 32)));

    const QImage resized = resizeWithSize(image, QSizeF(8, 4));
    EXPECT_EQ(resized.deviceIndependentSize(), QSizeF(8, 4));
    // Resizing keeps the ratio of the source, so 8 × 4 points at 2 are 16 × 8 pixels.
    EXPECT_EQ(resized.size(), QSize(16, 8));
    // Asking for the size it already has returns the same image data, not a redrawn copy.
    EXPECT_EQ(resizeWithSize(image, QSizeF(16, 16)).cacheKey(), image.cacheKey());
    {
        // Catches the message that resizing a null image logs; exactly one line is expected, and
        // the null result comes along with it.
        pftest::AssertRecorder logged;
        EXPECT_TRUE(resizeWithSize(QImage(), QSizeF(4, 4)).isNull());
        ASSERT_EQ(logged.lines().size(), 1);
        EXPECT_TRUE(logged.lines().front().contains(QStringLiteral("Invalid Image")));
    }

    const QByteArray data = pngRepresentation(image);
    ASSERT_TRUE(data.startsWith("\x89PNG"));
    EXPECT_FALSE(data.contains("tEXt")) << "no extra properties";
    // The PNG holds the full pixels, 32 × 32, and not the 16 × 16 points.
    EXPECT_EQ(imageWithData(data).size(), QSize(32, 32));
    EXPECT_TRUE(pngRepresentation(QImage()).isEmpty());

    // Upright and upside down: a top-half red image.
    QImage top = pftest::canvas(QSizeF(4, 4));
    {
        QPainter p(&top);
        p.fillRect(0, 0, 4, 2, Qt::red);
    }
    QImage canvas = pftest::canvas(QSizeF(20, 20), 1.0, Qt::white);
    {
        QPainter p(&canvas);
        // The last argument chooses the direction: true draws the image upright and false upside
        // down. Scaled from 4 to 8 points, the red half covers rows 0 to 4 in the first and 4 to 8
        // in the second. drawAtPoint takes no size and uses the image's own, so its red part runs
        // from 12 to 14.
        drawInRect(top, p, QRectF(0, 0, 8, 8), true);
        drawInRect(top, p, QRectF(10, 0, 8, 8), false);
        drawAtPoint(top, p, QPointF(0, 12));
    }
    EXPECT_COLOR_EQ(pftest::pixelAt(canvas, 4, 1), QColor(Qt::red));
    // White is the canvas showing through the transparent half, so drawing must blend and not
    // overwrite.
    EXPECT_COLOR_EQ(pftest::pixelAt(canvas, 4, 6), QColor(Qt::white));
    EXPECT_COLOR_EQ(pftest::pixelAt(canvas, 14, 1), QColor(Qt::white));
    EXPECT_COLOR_EQ(pftest::pixelAt(canvas, 14, 6), QColor(Qt::red));
    EXPECT_COLOR_EQ(pftest::pixelAt(canvas, 1, 13), QColor(Qt::red));
    EXPECT_COLOR_EQ(pftest::pixelAt(canvas, 1, 15), QColor(Qt::white));
}

} // namespace
