// Bound controls: a text field, a label, a slider and check boxes bound to
// one model object (a change in one shows in the others), and a list over an
// array controller with icons, subtitles, header sorting and the delete key.
#include "CVLArrayTableModel.h"
#include "CVLControlBindings.h"
#include "CVLControllers.h"
#include "CVLImageAndTextDelegate.h"
#include "CVLTableViews.h"
#include "Gallery.h"
#include "NSImage_CVLEnhancements.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

namespace gallery {
namespace {

// The model the four controls meet in. They are not connected to one another: a control writes
// level or muted here, and the setters pass the change through changeValue under the key the other
// controls are bound to.
class Mix : public pf::Object {
    // Declares classKeyTable(), which is defined below the class.
    PF_KEY_TABLE
public:
    qint64 level() const { return m_level; }
    void setLevel(qint64 level) { changeValue("level", m_level, level); }
    bool muted() const { return m_muted; }
    void setMuted(bool muted) { changeValue("muted", m_muted, muted); }
    // Neither a qint64 nor a bool can hold nil, so a nil set on a key is stored as 0 instead.
    pf::Status setNilValueForKey(const QString &key) override { return setValueForKey(key, 0); }

private:
    // Starts inside the slider's range of 0 to 100. With muted false, the slider starts enabled.
    qint64 m_level = 65;
    bool m_muted = false;
};

// Built once, on first use, on top of the base class's table, so the inherited keys stay
// reachable. The names must match those given to changeValue and to bind.
const pf::KeyTable &Mix::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("level", &Mix::level, &Mix::setLevel)
                                          .add("muted", &Mix::muted, &Mix::setMuted);
    return table;
}

// One row of the list. The title alone has a setter, which matches the list's single editable
// column; the other values are fixed at construction.
class Song : public pf::Object {
    PF_KEY_TABLE
public:
    Song(QString title, QString artist, qint64 plays, QImage icon)
        : m_title(std::move(title)), m_artist(std::move(artist)), m_plays(plays), m_icon(std::move(icon))
    {
    }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { changeValue("title", m_title, title); }
    QString artist() const { return m_artist; }
    qint64 plays() const { return m_plays; }
    QImage icon() const { return m_icon; }

private:
    QString m_title;
    QString m_artist;
    qint64 m_plays;
    QImage m_icon;
};

// These names are the key paths the columns use: title, artist as the subtitle, icon, and plays. A
// renamed key has to be changed there too.
const pf::KeyTable &Song::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("title", &Song::title, &Song::setTitle)
                                          .add("artist", &Song::artist)
                                          .add("plays", &Song::plays)
                                          .add("icon", &Song::icon);
    return table;
}

// Turns text typed into the level field into an integer. Surrounding spaces are accepted, so " 42
// " gives 42, while "4.5" and an empty text are refused with the message.
class Whole : public CVLFormatter {
public:
    bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override
    {
        bool ok = false;
        // A failed conversion still stores 0 in value, so the result counts only when the method
        // returns true.
        value = string.trimmed().toLongLong(&ok);
        if (!ok)
            errorText = QStringLiteral("Enter a whole number");
        return ok;
    }
};

// Deletes the list's selected songs from its controller.
class DeleteSelection : public CVLMacTableViewKeyPressProtocol {
public:
    explicit DeleteSelection(std::shared_ptr<ArrayController> controller) : m_controller(std::move(controller)) {}
    // The view passed in is not used: the controller removes its own selection, which
    // attachSelectionModel in bindingsPage ties to the table's. The answer is true even when
    // nothing was selected.
    bool cvlDeleteSelectionFromTableView(QAbstractItemView *) override
    {
        m_controller->remove();
        return true;
    }

private:
    std::shared_ptr<ArrayController> m_controller;
};

// Keeps the page's model objects alive as long as its widgets.
class Holder : public QObject {
public:
    using QObject::QObject;
    std::shared_ptr<Mix> mix;
    std::shared_ptr<ArrayController> songs;
    // The table is given a plain pointer to this object, so it has to stay here for as long as the
    // table can receive keys.
    std::unique_ptr<DeleteSelection> deleter;
};

} // namespace

QWidget *bindingsPage()
{
    auto *page = new QWidget;
    // A child of the page, so the models and the delete handler go when the page goes.
    auto *holder = new Holder(page);
    holder->mix = std::make_shared<Mix>();
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);

    auto *field = new QLineEdit;
    field->setFixedWidth(60);
    auto *label = new QLabel;
    auto *slider = new QSlider(Qt::Horizontal);
    // Qt's own default range ends at 99, so without this line a level of 100 could not be shown.
    slider->setRange(0, 100);
    slider->setFixedWidth(140);
    auto *muted = new QCheckBox(QStringLiteral("Muted"));
    auto *bindings = CVLControlBindings::forWidget(field);
    // Installed before the binding is made, so the field has its parser from the start.
    bindings->setFormatter(std::make_shared<Whole>());
    GALLERY_REQUIRE(bindings->bind(QStringLiteral("value"), holder->mix, QStringLiteral("level")));
    GALLERY_REQUIRE(
        CVLControlBindings::forWidget(label)->bind(QStringLiteral("value"), holder->mix, QStringLiteral("level")));
    GALLERY_REQUIRE(
        CVLControlBindings::forWidget(slider)->bind(QStringLiteral("value"), holder->mix, QStringLiteral("level")));
    // A second binding on the same slider, for another property. The transformer inverts the
    // value: muted false gives enabled true, and ticking the box disables the slider.
    GALLERY_REQUIRE(CVLControlBindings::forWidget(slider)->bind(
        QStringLiteral("enabled"), holder->mix, QStringLiteral("muted"),
        {{NSValueTransformerNameBindingOption, NSNegateBooleanTransformerName}}));
    GALLERY_REQUIRE(
        CVLControlBindings::forWidget(muted)->bind(QStringLiteral("value"), holder->mix, QStringLiteral("muted")));
    grid->addWidget(field, 0, 0);
    grid->addWidget(slider, 0, 1);
    grid->addWidget(label, 0, 2);
    grid->addWidget(muted, 0, 3);
    grid->addWidget(caption(QStringLiteral("one model: field, slider, label; muted disables the slider")), 0, 4);

    // Loaded once at 16 by 16 points and scale 2; the four songs share its pixels, since QImage
    // copies are implicitly shared.
    const QImage icon = NSImage_CVLEnhancements::imageNamed(QStringLiteral("icon_tunes_folder"), QSizeF(16, 16), 2);
    QVariantList content;
    for (const auto &[title, artist, plays] :
         QList<std::tuple<QString, QString, int>>{{QStringLiteral("Autumn Leaves"), QStringLiteral("Quartet"), 12},
                                                  {QStringLiteral("Blue in Green"), QStringLiteral("Trio"), 31},
                                                  {QStringLiteral("Cantaloupe Island"), QStringLiteral("Quintet"), 7},
                                                  {QStringLiteral("Dolphin Dance"), QStringLiteral("Duo"), 19}})
        content.append(pf::toVariant(std::make_shared<Song>(title, artist, plays, icon)));
    holder->songs = std::make_shared<ArrayController>();
    holder->songs->setContent(content);
    // One cell shows three values of its song: the title, which can be edited, with the icon and
    // the artist as subtitle.
    CVLArrayTableModel::Column title{QStringLiteral("Title"), QStringLiteral("title")};
    title.editable = true;
    title.iconKeyPath = QStringLiteral("icon");
    title.subtitleKeyPath = QStringLiteral("artist");
    CVLArrayTableModel::Column plays{QStringLiteral("Plays"), QStringLiteral("plays")};
    auto *table = new CVLMacTableView;
    auto *model = new CVLArrayTableModel(holder->songs, {title, plays}, table);
    table->setModel(model);
    // Has to follow setModel, because a view gets a new selection model there; one fetched earlier
    // would no longer be the table's.
    model->attachSelectionModel(table->selectionModel());
    // Set on column 0 alone, since only the Title column has an icon and a subtitle to draw.
    table->setItemDelegateForColumn(0, new CVLImageAndTextDelegate(table));
    table->verticalHeader()->setDefaultSectionSize(36);
    table->setColumnWidth(0, 200);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSortingEnabled(true);
    // Turning sorting on already sorts by the header's current column, so the wanted order is set
    // afterwards. By plays, descending, the rows read 31, 19, 12, 7.
    table->sortByColumn(1, Qt::DescendingOrder);
    holder->deleter = std::make_unique<DeleteSelection>(holder->songs);
    table->setKeyPressDelegate(holder->deleter.get());
    // Done after the sort, so that index 1 is the second row as shown: "Dolphin Dance" with 19
    // plays.
    GALLERY_REQUIRE(holder->songs->setSelectionIndex(1));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Exactly four rows of 36, which is 144, plus the header and the frame above and below. All
    // songs fit, so the scroll bars can be off; a fifth song or another row height needs this sum
    // changed.
    table->setFixedSize(300, 36 * 4 + table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth());
    grid->addWidget(table, 1, 0, 1, 4);
    grid->addWidget(caption(QStringLiteral("bound list: plays descending, second row selected")), 1, 4);
    // The caption column takes the spare width, so the controls and the table stay together on the
    // left.
    grid->setColumnStretch(4, 1);
    return page;
}

} // namespace gallery
