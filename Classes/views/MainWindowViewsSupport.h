#pragma once
// Small pieces the main window's panels share: their texts, their glyph
// buttons and reading a song's stored values on its own queue.
#include <QString>
#include <QVariant>

#include <memory>

class CVLMediaItemLocalData;
class PractyxMacButton;
class QWidget;

namespace MainWindowViewsSupport {

// A key of the default string table, shown as itself when no table translates it.
QString text(const char *key);

// A glyph button that takes the focus by Tab, named for assistive technology
// (its tool tip says the same), wide enough for its glyph.
PractyxMacButton *glyphButton(QWidget *parent, const QString &labelType, const char *objectName,
                              const QString &accessibleName, bool checkable = false);

// Reads a stored value of the song on its context's queue, waiting for it.
QVariant songValue(const std::shared_ptr<CVLMediaItemLocalData> &song, const QString &key);

} // namespace MainWindowViewsSupport

#include <QLabel>

// A one-line label for outside texts (song titles, artists): plain text,
// control characters shown as spaces, elided at the right to the width it
// gets, and never asking for more width than its minimum, so a long text
// cannot move the layout.
class ElidedTextLabel : public QLabel {
public:
    explicit ElidedTextLabel(QWidget *parent = nullptr);
    // The whole text (what assistive technology and the tool tip get).
    QString fullText() const { return m_fullText; }
    void setFullText(const QString &text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_fullText;
};
