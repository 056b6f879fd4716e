/*
 * Draws the row shared by partner and lesson items and keeps its highlight in step with the menu
 * around it. Subclasses add their text lines and set the picture; the base remembers the lines, so
 * that one change of highlight recolours them and the arrow together. The view gets no mouse
 * events of its own. Instead a follower, installed once per menu, finds the views through the
 * menu's widget actions and switches each on or off.
 */
#include "MacLessonMenuItemView.h"

#include "CVLBundleStrings.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace maclessonmenuitemview {

// The right-facing triangle of a submenu, in the colour of the texts beside it.
class Arrow : public QWidget {
public:
    explicit Arrow(QWidget *parent) : QWidget(parent) { setFixedSize(10, 12); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath triangle;
        // The corners keep at least a pixel from the edges of the 10 by 12 widget, so the smoothed
        // outline is not cut off; the tip sits at half the height.
        triangle.moveTo(2, 1);
        triangle.lineTo(9, 6);
        triangle.lineTo(2, 11);
        triangle.closeSubpath();
        painter.fillPath(triangle, palette().color(foregroundRole()));
    }
};

constexpr char kFollowedProperty[] = "practyxLessonHighlightFollowed";

// Marks the item view under the menu's current action. The menu tells of a
// pointer's choice (hovered); a key's choice it makes silently, so the
// current action is read again once the menu has handled the key.
class HighlightFollower : public QObject {
public:
    // Being a child of the menu it watches, the follower is deleted with it, so m_menu needs no
    // guard.
    explicit HighlightFollower(QMenu *menu) : QObject(menu), m_menu(menu)
    {
        menu->installEventFilter(this);
        QObject::connect(menu, &QMenu::hovered, this, [this](QAction *current) { mark(current); });
        // Null matches no item, so this clears every view; otherwise the last choice would still
        // look chosen when the menu opens again.
        QObject::connect(menu, &QMenu::aboutToHide, this, [this] { mark(nullptr); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Show is watched too, since a menu may open with an action already current. By the time
        // the timer fires, a key such as Escape may have closed the menu, hence the test for
        // visibility.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                if (m_menu->isVisible())
                    mark(m_menu->activeAction());
            });
        // The event must still reach the menu, which does the real work with it.
        return false;
    }

private:
    void mark(QAction *current)
    {
        // All the views are told, not just the chosen one, so the former choice loses its
        // highlight. Plain entries have no such view and are passed over. The view class declares
        // no Q_OBJECT, so it takes a dynamic_cast to recognise it.
        for (QAction *item : m_menu->actions())
            if (auto *widgetItem = qobject_cast<QWidgetAction *>(item))
                if (auto *view = dynamic_cast<MacLessonMenuItemView *>(widgetItem->defaultWidget()))
                    view->setShouldDrawHighlight(item == current);
    }

    QMenu *m_menu;
};

} // namespace maclessonmenuitemview

using namespace maclessonmenuitemview;

MacLessonMenuItemView::MacLessonMenuItemView(int imageSide, QWidget *parent) : QWidget(parent), m_imageSide(imageSide)
{
    // The menu tracks the pointer itself: it opens the submenu and highlights the item.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumWidth(260);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_topLine = new QFrame(this);
    m_topLine->setFrameShape(QFrame::HLine);
    m_topLine->setFrameShadow(QFrame::Plain);
    m_topLine->setForegroundRole(QPalette::Mid);
    m_topLine->setFixedHeight(1);
    outer->addWidget(m_topLine);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 6, 8, 6);
    row->setSpacing(10);
    outer->addLayout(row);
    m_imageView = new QLabel(this);
    m_imageView->setFixedSize(imageSide, imageSide);
    m_imageView->setAlignment(Qt::AlignCenter);
    row->addWidget(m_imageView, 0, Qt::AlignTop);
    m_texts = new QVBoxLayout;
    m_texts->setSpacing(1);
    row->addLayout(m_texts, 1);
    m_arrow = new Arrow(this);
    row->addWidget(m_arrow, 0, Qt::AlignVCenter);
    // This has to follow the making of the arrow, which applyTextColours() writes to. No text
    // lines exist yet; addTextField() colours each as it comes.
    applyTextColours();
}

QLabel *MacLessonMenuItemView::addTextField(bool emphasized, bool wrap)
{
    auto *field = new QLabel(this);
    // The texts come from downloaded lists. As plain text, a "<b>" in one shows as typed instead
    // of turning into markup.
    field->setTextFormat(Qt::PlainText);
    field->setWordWrap(wrap);
    // Long translations and long partner texts wrap rather than widen the menu past reason.
    field->setMaximumWidth(360);
    if (emphasized) {
        QFont bold = field->font();
        bold.setBold(true);
        field->setFont(bold);
    } else {
        QFont small = field->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        field->setFont(small);
    }
    m_texts->addWidget(field);
    m_fields << field;
    field->setForegroundRole(m_highlight ? QPalette::HighlightedText : QPalette::WindowText);
    return field;
}

void MacLessonMenuItemView::showImage(const QImage &image)
{
    // The unscaled image is kept because subclasses compare its cacheKey() with that of a newly
    // arrived one.
    m_shown = image;
    if (image.isNull()) {
        m_imageView->clear();
        return;
    }
    // Scaling goes to device pixels: with a side of 40 and a ratio of 2, a picture of 200 by 100
    // becomes 80 by 40, and the ratio set on the pixmap lets it take up 40 by 20 in the layout.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        image.scaled(QSize(m_imageSide, m_imageSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    m_imageView->setPixmap(pixmap);
}

void MacLessonMenuItemView::setShouldDrawHighlight(bool highlight)
{
    if (highlight == m_highlight)
        return;
    m_highlight = highlight;
    applyTextColours();
    update();
}

void MacLessonMenuItemView::applyTextColours()
{
    const QPalette::ColorRole role = m_highlight ? QPalette::HighlightedText : QPalette::WindowText;
    for (QLabel *field : m_fields)
        field->setForegroundRole(role);
    m_arrow->setForegroundRole(role);
    m_arrow->update();
}

void MacLessonMenuItemView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // A transparent fill paints nothing, so without the highlight the menu's own background shows
    // through.
    painter.fillRect(event->rect(), m_highlight ? palette().color(QPalette::Highlight) : QColor(Qt::transparent));
}

void MacLessonMenuItemView::followMenuHighlight(QMenu *menu)
{
    // The partner factory calls this on the parent menu once per partner, so the property keeps
    // ten partners from leaving ten followers on it.
    if (!menu || menu->property(kFollowedProperty).toBool())
        return;
    menu->setProperty(kFollowedProperty, true);
    new HighlightFollower(menu);
}

QString MacLessonMenuItemView::localized(const char *key)
{
    const QString text = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(text, text, QStringLiteral("Localizable"));
}

QString MacLessonMenuItemView::plainTitle(QString title)
{
    // Qt reads a single "&" in a menu title as the mark of a shortcut letter and a double one as
    // the character: "Rock & Roll" becomes "Rock && Roll".
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}
