#pragma once
// The control gallery: every control in every state, light and dark side by
// side. Each page is one function building the page's widgets; the gallery
// calls it once per side. Pages are listed in GalleryPages.cpp — adding a page
// is a function in pages/ and one line there.

#include "Error.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QPainter;

namespace gallery {

struct Page {
    QString title;
    QWidget *(*build)();
};

// Every page, in the order shown.
const std::vector<Page> &pages();

// A widget of fixed size that paints with a closure; the closure runs at each
// paint, so it picks up the appearance in effect.
class PaintedBox : public QWidget {
public:
    using Paint = std::function<void(QPainter &, const QRectF &)>;
    PaintedBox(QSize size, Paint paint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Paint m_paint;
};

// A small caption in the page's text colour.
QWidget *caption(const QString &text);
// A labelled cell: the caption above the widget.
QWidget *cell(const QString &text, QWidget *widget);
// Cells side by side, left-aligned.
QWidget *row(std::initializer_list<QWidget *> cells);

// A page's set-up step. One that fails would draw a page unlike its captions,
// so the gallery stops and names the step instead of showing it. A step
// succeeded when it answers true, ok, or an object.
#define GALLERY_REQUIRE(step) ::gallery::require((step), #step)
[[noreturn]] void setUpFailed(const char *step, const QString &why);
inline void require(bool done, const char *step)
{
    if (!done)
        setUpFailed(step, QString());
}
inline void require(const pf::Status &status, const char *step)
{
    if (!status.ok())
        setUpFailed(step, status.error().description());
}
template <typename T> void require(const pf::Result<T> &result, const char *step)
{
    if (!result.ok())
        setUpFailed(step, result.error().description());
}
template <typename T> void require(const std::shared_ptr<T> &made, const char *step)
{
    require(made != nullptr, step);
}

// ---- pages (defined in pages/) ----
QWidget *palettePage();
QWidget *imagesPage();
QWidget *drawingPage();
QWidget *bindingsPage();
QWidget *viewsPage();
QWidget *artworkPage();
QWidget *messagesPage();
QWidget *buttonsPage();
QWidget *knobsPage();
QWidget *windowPage();
QWidget *equalizerGraphPage();
QWidget *sheetsPage();
QWidget *mainWindowViewsPage();
QWidget *libraryOutlinePage();
QWidget *waveformPage();
QWidget *songTablePage();
QWidget *aboutAndHelpPage();
QWidget *mainWindowWaveformsPage();
QWidget *preferencesPage();
QWidget *marksPage();
QWidget *globalsPanePage();
QWidget *browserMenusPage();
QWidget *mainAreaModesPage();
QWidget *backupWindowsPage();
QWidget *midiPanePage();
QWidget *marksEditorPage();
QWidget *stereoSeparationPage();
QWidget *lessonsMenuPage();
QWidget *accountPanePage();
QWidget *equalizerPanePage();
QWidget *marksListPage();
QWidget *libraryPanesPage();
QWidget *librarySearchPage();

} // namespace gallery
