/*
 * Fetches localized interface texts, builds uniformly styled glyph buttons, reads single values
 * from a song, and draws one-line labels that shorten to fit. The label keeps its whole text and
 * elides only while painting, so a resize needs no stored state to be recomputed.
 */
#include "MainWindowViewsSupport.h"

#include "CVLBundleStrings.h"
#include "CVLMediaItemLocalData.h"
#include "PractyxMacButton.h"

namespace MainWindowViewsSupport {

QString text(const char *key)
{
    const QString english = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

PractyxMacButton *glyphButton(QWidget *parent, const QString &labelType, const char *objectName,
                              const QString &accessibleName, bool checkable)
{
    auto *button = new PractyxMacButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setPractyxButtonType(QStringLiteral("rounded"));
    button->setPractyxButtonLabelType(labelType);
    button->setBordered(true);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    // Reachable with Tab, but a click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setCheckable(checkable);
    button->setMinimumSize(32, 24);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A null song and a failed read both give an invalid QVariant, so callers can't tell them apart.
QVariant songValue(const std::shared_ptr<CVLMediaItemLocalData> &song, const QString &key)
{
    QVariant value;
    if (!song)
        return value;
    // Capturing the local by reference relies on the call returning only after the block has run.
    song->cvlPerformBlockAndWait([&] { value = song->valueForKey(key).valueOr({}); });
    return value;
}

} // namespace MainWindowViewsSupport

// ---- elided label ----

#include <QPainter>
#include <QStyle>

ElidedTextLabel::ElidedTextLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Ignored keeps a long title from widening the layout; the height stays at one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedTextLabel::setFullText(const QString &text)
{
    QString shown = text;
    // A stored title may carry line breaks, tabs or other controls: one line of plain text.
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    // Compared after cleaning, so texts differing only in which control character they hold count
    // as equal. Each is replaced one for one: "A\r\nB" shows two spaces.
    if (shown == m_fullText)
        return;
    m_fullText = shown;
    setText(shown);
    setToolTip(shown.size() > 200 ? shown.left(200) + QChar(0x2026) : shown);
    update();
}

QSize ElidedTextLabel::minimumSizeHint() const
{
    return {1, fontMetrics().height()};
}

QSize ElidedTextLabel::sizeHint() const
{
    // Measures at most 80 characters and caps the width at 400, however long the title.
    return {qMin(fontMetrics().horizontalAdvance(m_fullText.left(80)), 400), fontMetrics().height()};
}

void ElidedTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString elided = fontMetrics().elidedText(m_fullText, Qt::ElideRight, area.width());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), elided, foregroundRole());
}
