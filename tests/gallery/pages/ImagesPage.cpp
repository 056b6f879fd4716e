// Named images at two sizes, plain and tinted with the icon colours, and the
// search field's filter glyph on a button.
#include "CVLMacUIImageView.h"
#include "Gallery.h"
#include "NSButton_Enhancements.h"
#include "NSColor_AppColors.h"
#include "NSImage_CVLEnhancements.h"

#include <QGridLayout>
#include <QPainter>
#include <QPushButton>

namespace gallery {
namespace {

using namespace NSImage_CVLEnhancements;

// Each name gives one row of the grid, and the rows below move down by themselves when one is
// added.
const char *const kNames[] = {"label_loop", "label_loop_once", "icon_tunes_folder", "icon_itunes_playlists"};

// 0: as drawn (on a light plate), 1: primaryIconColor, 2: primarySelectedIconColor.
QWidget *imageBox(const QString &name, qreal points, int tint)
{
    // Eight more than the image leaves a margin of 4 on each side, so 16 points give a box of 24.
    // The lambda runs at each repaint, long after this call, and therefore captures by value.
    return new PaintedBox(QSize(int(points) + 8, int(points) + 8), [name, points, tint](QPainter &p, const QRectF &r) {
        // Asked for while painting, because only then is the pixel ratio of the target device
        // known.
        QImage image = imageNamed(name, QSizeF(points, points), p.device()->devicePixelRatioF());
        // Images as drawn are black templates: a light plate keeps them visible on dark.
        if (tint == 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xf4, 0xf4, 0xf4));
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
        }
        if (tint == 1)
            image = cvlImageWithColor(image, NSColor_AppColors::primaryIconColor());
        else if (tint == 2)
            image = cvlImageWithColor(image, NSColor_AppColors::primarySelectedIconColor());
        // Centre minus half the size: in the box of 24 an image of 16 starts at 12 − 8 = 4.
        drawAtPoint(image, p, r.center() - QPointF(points / 2, points / 2));
    });
}

} // namespace

QWidget *imagesPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    int row = 0;
    for (const char *raw : kNames) {
        const QString name = QString::fromLatin1(raw);
        int col = 0;
        // Three tints at two sizes fill columns 0 to 5, which leaves col at 6 for the caption.
        for (int tint : {0, 1, 2}) {
            grid->addWidget(imageBox(name, 16, tint), row, col++);
            grid->addWidget(imageBox(name, 32, tint), row, col++);
        }
        grid->addWidget(caption(name), row, col);
        ++row;
    }
    auto *filter = new QPushButton(QStringLiteral("Filter"));
    NSButtonCell_CVLEnhancements::configureWithFilterSearchFieldImage(filter);
    // The two buttons span three columns each, 0 to 2 and 3 to 5, so their caption lines up with
    // those above in column 6.
    grid->addWidget(filter, row, 0, 1, 3);
    auto *coloured = new QPushButton(QStringLiteral("Segue"));
    NSButton_Enhancements::setTextColor(coloured, NSColor_AppColors::segueColor());
    grid->addWidget(coloured, row, 3, 1, 3);
    grid->addWidget(caption(QStringLiteral("filter glyph, button text colour")), row, 6);
    ++row;
    // The image view, plain and highlighted.
    for (bool highlighted : {false, true}) {
        // Nothing is being painted yet, so there is no device to ask and the pixel ratio is fixed
        // at 2.
        auto *view = new CVLMacUIImageView(imageNamed(QStringLiteral("icon_tunes_folder"), QSizeF(32, 32), 2.0),
                                           imageNamed(QStringLiteral("icon_itunes_playlists"), QSizeF(32, 32), 2.0));
        view->setFixedSize(40, 40);
        view->setContentMode(3);
        view->setHighlighted(highlighted);
        grid->addWidget(view, row, highlighted ? 1 : 0);
    }
    grid->addWidget(caption(QStringLiteral("image view, plain and highlighted")), row, 6);
    // The caption column takes the spare width, which keeps the image columns close together.
    grid->setColumnStretch(6, 1);
    return page;
}

} // namespace gallery
