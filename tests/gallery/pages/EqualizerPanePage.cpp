// The equalizer mode: the music and input panes with their bands, the value
// strip of each band class, the band-type picker with 2, 6 and 10 rows, and
// the presets window's two lists with a name being edited.
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMacEqualizerControl.h"
#include "EqualizerController.h"
#include "Gallery.h"
#include "MacEqualizerAddFilterViewController.h"
#include "MacEqualizerControlViewController.h"
#include "MacEqualizerPresetsWindowController.h"
#include "MacEqualizerViewController.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace gallery {
namespace {

// One band as the tables below write it. The type is the raw filter number that band() hands to
// setTypeAsEnum, so {7, 90, 6} is a band of type 7 at 90 Hz with a gain of 6; the strip names
// further down show which class several of the numbers stand for.
struct PaneBand {
    int type;
    double hz, gain;
};

// Runs a fixed number of passes, since work handled in one pass may queue more for the next. A
// pass returns once nothing is pending, so this does not wait for timers that are still to fire.
void paneSettle()
{
    for (int i = 0; i < 12; ++i)
        QCoreApplication::processEvents();
}

// A store with presets whose controllers live as long as the gallery.
struct PaneWorld {
    // Declared first so that it is destroyed last: the directory with the store's file goes only
    // after the members that use it.
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator =
        pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    // The one configuration object that holds the presets; every controller made by controller()
    // is given it, so panes and presets window share the same presets.
    std::shared_ptr<CVLConfigData> config;

    PaneWorld()
    {
        // The call inside the macro does the work, here and below, so GALLERY_REQUIRE has to
        // evaluate its argument in every build.
        GALLERY_REQUIRE(coordinator->addStore(dir.filePath(QStringLiteral("GalleryPane.sqlite"))));
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        preset(QStringLiteral("Vocal Presence"), false,
               QStringLiteral("Lifts the voice's presence range a little and tames the low end."),
               {{7, 120, -3}, {0, 3000, 4}});
        preset(QStringLiteral("Bass Boost"), false, QStringLiteral("More low end."), {{7, 90, 6}});
        preset(QStringLiteral("Telephone"), false,
               QStringLiteral("Only the middle of the range, as a small speaker gives it: the low and the high end "
                              "cut steeply, and a little more presence so that words stay clear."),
               {{2, 400, 0}, {1, 3400, 0}});
        // The page later types "Lead cut, softer" into row 0 of the user's list, so this preset
        // has to stay the first modifiable one; it is so both by insertion and by alphabet.
        preset(QStringLiteral("Lead cut"), true, QStringLiteral("Takes the lead guitar back."), {{0, 2000, -14}});
        preset(QStringLiteral("Practice room"), true, {}, {{8, 6000, -4}});
    }

    // Details and bands are filled in before the preset joins the configuration, and the image is
    // asked for last, when the whole curve is known.
    void preset(const QString &name, bool modifiable, const QString &details, std::initializer_list<PaneBand> bands)
    {
        auto p = CVLEqualizerPreset::createWithName(name, modifiable, context);
        p->setDetails(details);
        for (const PaneBand &b : bands)
            GALLERY_REQUIRE(p->addEqualizerFiltersObject(band(b)));
        GALLERY_REQUIRE(config->addEqualizerPresetsObject(p));
        p->updateImageNow();
    }
    // Makes a new object on each call, so no two presets or controllers share a band. Bandwidth
    // and resonance are set whatever the type is, which gives a strip of any class a definite
    // value to show.
    std::shared_ptr<CVLEqualizerFilterData> band(const PaneBand &b)
    {
        auto band = CVLEqualizerFilterData::createInContext(context);
        band->setTypeAsEnum(quint64(b.type));
        band->setFrequencyAsDouble(b.hz);
        band->setGainAsDouble(b.gain);
        band->setBandwidthOctavesAsDouble(1.0);
        band->setResonanceAsDouble(1.5);
        band->setBypassAsBool(false);
        return band;
    }
    // Builds an equalizer with its own data and bands on top of the shared configuration. The
    // ranges are in place before the data arrives, and the events are run before returning, so a
    // pane attached afterwards starts from a settled controller.
    std::shared_ptr<EqualizerController> controller(const QString &title, std::initializer_list<PaneBand> bands,
                                                    bool bypassed = false)
    {
        auto data = CVLEqualizerData::createInContext(context);
        for (const PaneBand &b : bands)
            GALLERY_REQUIRE(data->addEqualizerFiltersObject(band(b)));
        data->setBypass(bypassed);
        auto c = EqualizerController::create(title);
        c->setConfigData(config);
        // The frequencies and gains of the page's tables have to lie within these two ranges.
        c->setFrequencyRange({20, 22040});
        c->setGainRange({-96, 24});
        c->setEqualizerData(data);
        paneSettle();
        return c;
    }
};

// The world is built on the first call and reused when the page is built again; a second build
// adds new equalizer data to the same context but no second set of presets.
PaneWorld &paneWorld()
{
    static PaneWorld w;
    return w;
}

// Keeps the page's controllers until the page goes.
struct PaneKeeper {
    // These are the owning pointers. The layouts only hold plain widgets, which would not keep a
    // controller alive.
    std::vector<std::shared_ptr<pf::ui::ViewController>> controllers;
    std::vector<std::shared_ptr<EqualizerController>> equalizers;
};

// Sizes and shows the pane before touching its controls. A negative index leaves the selection
// alone; an index past the end would pass a null control, as the list's value() gives for a
// missing entry.
QWidget *paneCell(const std::shared_ptr<MacEqualizerViewController> &pane, int selected)
{
    QWidget *view = pane->view();
    view->setFixedSize(860, 380);
    view->show();
    paneSettle();
    if (selected >= 0)
        pane->controlManager().setSelectedControl(pane->controlManager().equalizerControls().value(selected));
    // After the selection, so that an animation it started is ended too and the picture does not
    // depend on how much time has passed.
    for (auto *c : pane->controlManager().equalizerControls())
        static_cast<CVLMacEqualizerControl *>(c)->finishAnimation();
    return view;
}

} // namespace

QWidget *equalizerPanePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    PaneWorld &w = paneWorld();
    auto keeper = std::make_shared<PaneKeeper>();

    // Index 1 of this table is the 1000 Hz band with −6, the one the caption names and paneCell()
    // selects, so the order of the entries matters.
    auto music = w.controller(QStringLiteral("Music"), {{7, 90, 5}, {0, 1000, -6}, {0, 3200, 3}, {8, 9000, -3}});
    auto musicPane = MacEqualizerViewController::create();
    musicPane->setEqualizerController(music);
    layout->addWidget(cell(QStringLiteral("Music pane, the 1 kHz cut selected"), paneCell(musicPane, 1)));
    auto input = w.controller(QStringLiteral("Input"), {{2, 80, 0}, {10, 6000, 4}}, true);
    auto inputPane = MacEqualizerViewController::create();
    inputPane->setEqualizerController(input);
    layout->addWidget(cell(QStringLiteral("Input pane, bypassed: \"Activate\", dashed curve; nothing selected"),
                           paneCell(inputPane, -1)));
    keeper->controllers = {musicPane, inputPane};
    keeper->equalizers = {music, input};

    // One strip per band class, each bound to a band of a pane kept off the page.
    auto classes = w.controller(QStringLiteral("Music"), {{7, 60, 2}, {0, 500, 3}, {3, 8000, 0}, {10, 12000, 4}});
    auto hidden = MacEqualizerViewController::create();
    hidden->setEqualizerController(classes);
    // No layout will ever size this view, so it gets the size of the visible panes by hand.
    hidden->view()->resize(860, 380);
    paneSettle();
    // Runs parallel to the bands of the hidden pane: entry 2, the resonant low pass, belongs to
    // {3, 8000, 0}. Change both lists together.
    const QStringList names = {QStringLiteral("Low Shelf: frequency, gain"),
                               QStringLiteral("Parametric: frequency, bandwidth, gain"),
                               QStringLiteral("Resonant Low Pass: frequency, resonance"),
                               QStringLiteral("Resonant High Shelf: frequency, gain, resonance")};
    for (int i = 0; i < names.size(); ++i) {
        auto strip = std::make_shared<MacEqualizerControlViewController>();
        strip->view()->setFixedWidth(860);
        strip->setControl(static_cast<CVLMacEqualizerControl *>(hidden->controlManager().equalizerControls().value(i)));
        paneSettle();
        layout->addWidget(cell(QStringLiteral("Strip, ") + names.at(i), strip->view()));
        keeper->controllers.push_back(strip);
    }
    // The strips are bound to controls that belong to this pane, so it has to stay as long as they
    // do.
    keeper->controllers.push_back(hidden);
    keeper->equalizers.push_back(classes);

    // The picker with 2, 6 and 10 rows.
    auto *pickers = new QWidget;
    auto *pickerRow = new QHBoxLayout(pickers);
    // In the order of the caption: a type 7 and a type 1 band give 2 rows, a single type 7 band
    // gives 6, and an equalizer without bands gives 10.
    const std::vector<std::shared_ptr<EqualizerController>> sources = {
        w.controller(QStringLiteral("Music"), {{7, 80, 3}, {1, 9000, 0}}),
        w.controller(QStringLiteral("Music"), {{7, 80, 3}}), w.controller(QStringLiteral("Music"), {})};
    for (const auto &source : sources) {
        auto picker = std::make_shared<MacEqualizerAddFilterViewController>();
        picker->setDataSource(source);
        // Comes before height() is read, so that the fixed size fits the rows of this source.
        picker->update();
        picker->view()->setFixedSize(MacEqualizerAddFilterViewController::kWidth, int(picker->height()));
        pickerRow->addWidget(picker->view(), 0, Qt::AlignTop);
        keeper->controllers.push_back(picker);
        keeper->equalizers.push_back(source);
    }
    layout->addWidget(cell(QStringLiteral("Band-type picker: 2, 6 and 10 rows"), pickers));

    // The presets window's lists: the shipped ones, and the user's with a name being edited.
    auto *lists = new QWidget;
    auto *listRow = new QHBoxLayout(lists);
    for (bool user : {false, true}) {
        auto chooser = std::make_shared<MacEqualizerPresetsChooserViewController>();
        chooser->setEqualizerController(music);
        chooser->view()->setFixedSize(460, 420);
        chooser->setUserDefined(user, false);
        // The lists are addressed by row number next, so pending updates are run first.
        paneSettle();
        auto &list = user ? chooser->userDefinedPresetsViewController() : chooser->predefinedPresetsViewController();
        list.rowPressed(0, {}, nullptr);
        if (user) {
            list.reenableRowEditing();
            // The row may be missing, as in an empty list. The text is set after editing has begun
            // and nothing here ends the edit, so the field stays open with the new name in it.
            if (auto *row = list.rowView(0)) {
                row->beginEditing(row->presetNameField());
                row->presetNameField()->setText(QStringLiteral("Lead cut, softer"));
            }
        }
        listRow->addWidget(chooser->view());
        keeper->controllers.push_back(chooser);
    }
    layout->addWidget(cell(QStringLiteral("Presets window: predefined list, and the user's list with a name being "
                                          "edited"),
                           lists));
    layout->addStretch();
    // The empty lambda exists for its capture: the connection holds the keeper after this function
    // returns, and lets go of it when the page is destroyed.
    QObject::connect(page, &QObject::destroyed, [keeper] {});
    return page;
}

} // namespace gallery
