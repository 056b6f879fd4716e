// The stereo-separation panel: muted and kept (solo) windows, bypassed, the
// window at the view's edges, a lit grid from a fixed histogram and a preset
// highlighted. Each panel reads a stored song set of its own through a
// provider of the panel tests' kind.
#include "Gallery.h"
#include "MacStereoSeparationViewController.h"
#include "StereoPanelFixture.h"

#include <QCoreApplication>
#include <QGridLayout>

#include <cmath>

#include <functional>

namespace gallery {
namespace {

struct StereoWorld {
    recordtest::Store store;
};

StereoWorld &world()
{
    static StereoWorld w;
    return w;
}

QWidget *
panelCell(const QString &title, float centre, float width, float low, float high, bool mute, bool bypass,
          const std::function<void(MacStereoSeparationViewController &, stereopaneltest::FakeProvider &)> &dress = {})
{
    StereoWorld &w = world();
    auto provider = std::make_shared<stereopaneltest::FakeProvider>();
    provider->params = stereopaneltest::songParams(w.store, centre, width, low, high, mute, bypass);
    provider->status = 4;
    // Each panel lives as long as its view.
    auto *panel = new MacStereoSeparationViewController(provider);
    QWidget *view = panel->view();
    view->setFixedSize(600, 300);
    if (dress)
        dress(*panel, *provider);
    QObject::connect(view, &QObject::destroyed, [panel, provider] { delete panel; });
    return cell(title, view);
}

// Energy where a centre voice, a left bass line and a right cymbal would put it.
std::vector<float> histogram()
{
    std::vector<float> cells(31 * 31, 0.0f);
    auto put = [&](int band, int column, float value) { cells[size_t(band * 31 + column)] = value; };
    for (int band = 8; band <= 26; ++band)
        for (int column = 13; column <= 17; ++column)
            put(band, column, float(2000 - 60 * std::abs(band - 16) - 250 * std::abs(column - 15)));
    for (int band = 3; band <= 11; ++band)
        put(band, 1, float(1500 - 100 * std::abs(band - 7)));
    for (int band = 22; band <= 30; ++band)
        put(band, 29, float(900 - 60 * std::abs(band - 27)));
    put(0, 0, 2); // the quietest that still shows
    return cells;
}

} // namespace

QWidget *stereoSeparationPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(panelCell(QStringLiteral("Muted window (removed)"), 0.5f, 0.3f, 150, 8000, true, false), 0, 0);
    grid->addWidget(panelCell(QStringLiteral("Kept window (solo)"), 0.5f, 0.2f, 200, 2500, false, false), 0, 1);
    grid->addWidget(panelCell(QStringLiteral("Bypassed"), 0.5f, 0.4f, 150, 8000, true, true), 1, 0);
    grid->addWidget(panelCell(QStringLiteral("Window at the view's edges"), 0.1f, 0.2f, 20, 20000, false, false), 1, 1);
    grid->addWidget(panelCell(QStringLiteral("Lit grid from a fixed histogram"), 0.5f, 0.3f, 150, 8000, true, false,
                              [](MacStereoSeparationViewController &panel, stereopaneltest::FakeProvider &provider) {
                                  provider.effect->feed(histogram());
                                  panel.updateLEDs();
                              }),
                    2, 0);
    grid->addWidget(panelCell(QStringLiteral("\"Solo Bass\" chosen"), 0.5f, 0.4f, 20, 300, false, false,
                              [](MacStereoSeparationViewController &panel, stereopaneltest::FakeProvider &) {
                                  panel.presetButtonTapped(2);
                              }),
                    2, 1);
    return page;
}

} // namespace gallery
