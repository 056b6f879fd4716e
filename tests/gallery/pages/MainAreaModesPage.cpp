// The main window's centre: the mode view in each of its four modes (the
// least equalizer and stereo-separation panes included) and with the song
// list covering it, the lyrics in colours of the user's choosing with their
// settings popover, and the settings summary of a song. Each side stands on
// a playback controller and a store of its own.
#include "Gallery.h"

#include "CVLEqualizerData.h"
#include "CVLMediaItemSettingsSummary.h"
#include "MacLyricsViewController.h"
#include "MacPractyxModeViewController.h"
#include "NSUserDefaults_CVLEnhancements.h"
#include "PlaybackControllerFixture.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace {
namespace mainareapage {

using Fixture = playbacktest::BasicControllerFixture<playbacktest::RecordingController>;

// What the window controller would hold.
class ModeSource : public pf::Object {
    PF_KEY_TABLE
public:
    int appMode = 0;
    bool show = false;
    int getAppMode() const { return appMode; }
    bool getShow() const { return show; }
    bool getForce() const { return false; }
};

const pf::KeyTable &ModeSource::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("appMode", &ModeSource::getAppMode)
                                          .add("showTunesList", &ModeSource::getShow)
                                          .add("forceShowTunesList", &ModeSource::getForce);
    return table;
}

struct Kept {
    std::vector<std::unique_ptr<Fixture>> worlds;
    std::vector<pf::ObjectRef> objects;
};
Kept &kept()
{
    static auto *k = new Kept;
    return *k;
}

void settleQueued()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
}

// Custom colours through the registration domain, so nothing is written to
// the user's settings.
void registerCustomColours()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GALLERY_REQUIRE(MacLyricsViewController::registerLyricDefaults());
    pf::UserDefaults::standardUserDefaults()->registerDefaults({
        {MacLyricsViewController::kLyricTextColorKey,
         NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QColor(0x1d, 0x3a, 0x6e).name(QColor::HexArgb))},
        {MacLyricsViewController::kLyricBackgroundColorKey,
         NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QColor(0xfa, 0xf3, 0xdc).name(QColor::HexArgb))},
        {MacLyricsViewController::kLyricFontSizeKey, 18},
    });
}

Fixture &makeWorld()
{
    auto f = std::make_unique<Fixture>();
    GALLERY_REQUIRE(playbacktest::loadSong(*f, 180, {{12}, {40}}, nullptr, [&](CVLMediaItemLocalData &s) {
        s.setTitle(QStringLiteral("Étude"));
        s.setLyrics(QStringLiteral("Over the hills the morning comes\nslow and steady, hear the drums\n\n"
                                   "Refrain: sing it once again\nlighter now, and then, and then"));
        auto p = s.playbackParams();
        p->setPitchAsFloat(-2);
        p->setFileGainDbAsFloat(3);
        p->setFilePanModeAsEnum(2);
        p->setFilePanAsFloat(0.5f);
        p->setStereoSeparationBypassAsBool(false);
        GALLERY_REQUIRE(s.setPlaybackEQ(CVLEqualizerData::createInContext(f->store.context)));
        GALLERY_REQUIRE(s.setLineEQ(CVLEqualizerData::createInContext(f->store.context)));
    }));
    kept().worlds.push_back(std::move(f));
    return *kept().worlds.back();
}

QWidget *modeCell(Fixture &f, int appMode, bool showList)
{
    auto source = std::make_shared<ModeSource>();
    source->appMode = appMode;
    source->show = showList;
    auto mode = std::make_shared<MacPractyxModeViewController>(f.controller);
    mode->setModeSource(source);
    QWidget *view = mode->view();
    view->setFixedSize(330, 190);
    kept().objects.push_back(source);
    kept().objects.push_back(mode);
    return view;
}

// The summary as a window shows it: white text on a dark box, or, as the Get
// Info window sets it, in the label colour of the appearance painted.
QWidget *summaryBox(Fixture &f, bool onDark)
{
    const auto text = f.controller->settingsSummary()->settingsSummary();
    auto document = std::make_shared<QTextDocument>();
    text->layInto(*document);
    const QSize size(340, int(document->size().height()) + 12);
    return new PaintedBox(size, [document, text, onDark](QPainter &p, const QRectF &r) {
        if (onDark) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(0, 0, 0, 200));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(r, 6, 6);
        } else {
            CVLSettingsSummaryText(text->runs(), QGuiApplication::palette().color(QPalette::WindowText))
                .layInto(*document);
        }
        p.translate(5, 6);
        document->drawContents(&p);
    });
}

QWidget *popover(Fixture &f)
{
    auto lyrics = std::make_shared<MacLyricsViewController>(f.controller);
    kept().objects.push_back(lyrics);
    auto *shown = new MacLyricsPreferencesViewController(lyrics.get());
    // Shown in place rather than as a popup.
    shown->setWindowFlags(Qt::Widget);
    shown->refreshFromDefaults();
    return shown;
}

} // namespace mainareapage
} // namespace

QWidget *mainAreaModesPage()
{
    using namespace mainareapage;
    registerCustomColours();
    Fixture &f = makeWorld();
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->addWidget(cell(QStringLiteral("mode 0: zoomed waveform"), modeCell(f, 0, false)), 0, 0);
    grid->addWidget(cell(QStringLiteral("mode 1: equalizer bypasses (least pane)"), modeCell(f, 1, false)), 0, 1);
    grid->addWidget(cell(QStringLiteral("mode 2: stereo separation (least pane)"), modeCell(f, 2, false)), 1, 0);
    grid->addWidget(cell(QStringLiteral("mode 3: lyrics, custom colours"), modeCell(f, 3, false)), 1, 1);
    grid->addWidget(cell(QStringLiteral("song list covering the centre"), modeCell(f, 3, true)), 2, 0);
    grid->addWidget(cell(QStringLiteral("lyrics settings popover"), popover(f)), 2, 1);
    settleQueued();
    grid->addWidget(cell(QStringLiteral("settings summary on a dark bubble"), summaryBox(f, true)), 3, 0);
    grid->addWidget(cell(QStringLiteral("settings summary in the label colour"), summaryBox(f, false)), 3, 1);
    grid->setRowStretch(4, 1);
    return page;
}

} // namespace gallery
