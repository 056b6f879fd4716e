// Renders the program's icon, the logo's badge, as PNGs of the sizes desktops
// ask for: <folder>/<n>x<n>/apps/com.corvellasoft.Practyx.png for each size n.
#include "PractyxMacLogoView.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The badge is the logo's left square; the wordmark beside it is left out.
    constexpr double kBadge = 78.0;
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        if (size <= 0 || size > 1024)
            return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.scale(size / kBadge, size / kBadge);
            painter.setClipRect(QRectF(0, 0, kBadge, kBadge));
            PractyxMacLogoView::iDrawRect(painter);
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/com.corvellasoft.Practyx.png")))
            return 1;
    }
    return 0;
}
