#pragma once
// What the partner and lesson items of the Lessons menu share: an image, a
// column of texts, the sub-menu arrow, a line along the top, and the hover
// highlight in the palette's highlight colours. The menu itself tracks the
// pointer and the keyboard (the view lets the mouse through to it, so that
// the item's submenu opens as any other), and tells the view.
#include <QImage>
#include <QList>
#include <QWidget>

class QFrame;
class QLabel;
class QMenu;
class QVBoxLayout;

class MacLessonMenuItemView : public QWidget {
public:
    MacLessonMenuItemView(int imageSide, QWidget *parent = nullptr);

    [[nodiscard]] bool shouldDrawHighlight() const { return m_highlight; }
    // Recolours the texts and the arrow and redraws, only on a change.
    void setShouldDrawHighlight(bool highlight);
    void mouseEntered() { setShouldDrawHighlight(true); }
    void mouseExited() { setShouldDrawHighlight(false); }

    [[nodiscard]] QLabel *imageView() const { return m_imageView; }
    [[nodiscard]] QWidget *subMenuImageView() const { return m_arrow; }
    [[nodiscard]] QFrame *topHorizontalLine() const { return m_topLine; }

    // Lets a menu highlight the item view under its current action, whether
    // the pointer or the keyboard chose it.
    static void followMenuHighlight(QMenu *menu);
    // A text of the catalogue, the key being the English text.
    [[nodiscard]] static QString localized(const char *key);
    // A title from the lists: "&" stays a character, never a mnemonic.
    [[nodiscard]] static QString plainTitle(QString title);

protected:
    void paintEvent(QPaintEvent *event) override;
    // A text line of the column, in order.
    QLabel *addTextField(bool emphasized, bool wrap);
    // Shows the image scaled into the image view, or nothing.
    void showImage(const QImage &image);
    [[nodiscard]] const QImage &shownImage() const { return m_shown; }

private:
    void applyTextColours();

    QFrame *m_topLine = nullptr;
    QLabel *m_imageView = nullptr;
    QWidget *m_arrow = nullptr;
    QVBoxLayout *m_texts = nullptr;
    QList<QLabel *> m_fields;
    QImage m_shown;
    int m_imageSide;
    bool m_highlight = false;
};
