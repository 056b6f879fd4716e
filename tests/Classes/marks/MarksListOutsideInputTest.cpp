// What settings files, backups and other programs can hand the marks list and
// the label list: thousands of marks, megabyte notes, labels with line breaks,
// unknown mark types, huge or ampersand labels, foreign drags. Nothing
// crashes, row heights stay bounded and nothing stored is lost.
#include "DozUduzoAndMarksSideBarViewController.h"
#include "MacAudioMarkPresetListEditorViewController.h"
#include "MacMarksTableViewController.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "DispatchQueue.h"
#include "PlaybackControllerFixture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace markslistoutsideinputtest {

using playbacktest::ControllerFixture;
using Mark = std::shared_ptr<CVLAudioMark>;

// A test loads its song, calls show(), then waits on listed() before it reads any rows. The side
// bar is built in show() and not with the fixture, so the song and its marks are in place when the
// list first fills.
struct OutsideInput : ::testing::Test {
    ControllerFixture f;
    std::shared_ptr<CVLMediaItemLocalData> song;
    QList<Mark> marks;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::shared_ptr<DozUduzoAndMarksSideBarViewController> side;

    // The window goes while the controller behind its view still exists. The six trips through the
    // main queue then let blocks queued during the teardown run before the fixture's own members,
    // which they may use, are destroyed.
    ~OutsideInput() override
    {
        window.reset();
        side.reset();
        for (int round = 0; round < 6; ++round) {
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }
    void show()
    {
        side = std::make_shared<DozUduzoAndMarksSideBarViewController>(f.controller);
        auto *row = new QHBoxLayout(window.get());
        row->addWidget(side->view());
        row->addStretch(1);
        window->resize(700, 600);
        side->setMarksVisible(true, false);
        window->show();
    }
    // True once the model holds the same proxies in the same order as the controller. Two empty
    // lists would also be equal, so the second condition keeps a list not yet filled from passing.
    bool listed()
    {
        return pftest::spinUntil([&] {
            QCoreApplication::processEvents();
            return side->marksTableViewController()->marksModel()->rows() ==
                       f.controller->sortedAudioMarkProxyArray() &&
                   !f.controller->sortedAudioMarkProxyArray().isEmpty();
        });
    }
};

// As a backup of 2,000 marks can hold: every tenth with a megabyte of note,
// labels broken over lines, types the program does not know.
TEST_F(OutsideInput, TwoThousandMarksWithHugeNotesShowWithBoundedHeightsAndKeepTheirNotes)
{
    // Marks run from 0.5 s to 0.5 + 1999 * 0.25 = 500.25 s, inside the 600 s song.
    QList<playbacktest::MarkSpec> specs;
    for (int i = 0; i < 2000; ++i)
        specs.append(playbacktest::MarkSpec{0.5 + i * 0.25});
    // 29 characters 36,000 times: 1,044,000 characters for each of the 200 marks that get it.
    const QString huge = QStringLiteral("practice slowly, then faster ").repeated(36000);
    song = playbacktest::loadSong(f, 600, specs, &marks, [&](CVLMediaItemLocalData &) {
        for (int i = 0; i < marks.size(); ++i) {
            const Mark &mark = marks[i];
            mark->setLabel(QStringLiteral("Line one\nline two %1\r\n").arg(i));
            if (i % 10 == 0)
                mark->setTextNote(huge);
            if (i % 7 == 0) {
                // The types run from 4 to 8: mark 0 gets 4, mark 7 gets 6, mark 14 gets 8. A
                // failed ASSERT here leaves only the lambda, not the test.
                ASSERT_TRUE(mark->setValueForKey(QStringLiteral("audioMarkType"), qint64(4 + i % 5)).ok());
            }
        }
    });
    show();
    ASSERT_TRUE(listed());
    const auto table = side->marksTableViewController();
    auto *view = table->marksTableView();
    // 97 shares no factor with 10, so the sampled rows mix short and huge notes: rows 0, 970 and
    // 1940 carry the long one.
    for (int row = 0; row < table->marksModel()->rowCount(); row += 97) {
        const double height = table->tableViewHeightOfRow(row);
        EXPECT_GE(height, 42);
        EXPECT_LE(height, 600 + 1 + 47 + 1) << row;
    }
    // Hovered, focused and left without typing: the note stays whole.
    view->scrollToTop();
    QCoreApplication::processEvents();
    QTest::mouseMove(view->viewport(), view->visualRect(table->marksModel()->index(0)).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(table->editorCellRow(), 0);
    auto *note = table->editorCell()->notesTextField();
    note->setFocus();
    QCoreApplication::processEvents();
    view->setFocus();
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents();
    bool done = false;
    // Waits for the song's queue, so that a store set off by the lost focus has landed before the
    // note is read.
    song->cvlPerformBlock([&] { done = true; });
    ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
    QString stored;
    marks[0]->cvlPerformBlockAndWait([&] { stored = marks[0]->textNote(); });
    // Sizes are compared so that a failure prints two numbers and not two megabyte strings.
    EXPECT_EQ(stored.size(), huge.size()) << "the note was cut";
    view->viewport()->repaint();
}

TEST_F(OutsideInput, HugeAndAmpersandPresetLabelsReachTheRowsWhole)
{
    song = playbacktest::loadSong(f, 60, {{5}}, &marks);
    const QString longLabel = QStringLiteral("x").repeated(10000);
    const QString ampersand = QStringLiteral("Rock & Roll && more");
    f.config->cvlPerformBlockAndWait([&] {
        // The ampersand label is added last. Once it ends the mirror, the long one before it has
        // arrived too and needs no wait of its own.
        for (const QString &text : {longLabel, ampersand}) {
            auto preset = CVLAudioMarkLabel::createInContext(song->managedObjectContext(), text);
            ASSERT_TRUE(f.config->addAudioMarkLabelsObject(preset).ok());
        }
    });
    show();
    ASSERT_TRUE(listed());
    const auto table = side->marksTableViewController();
    EXPECT_TRUE(pftest::spinUntil([&] {
        QCoreApplication::processEvents();
        return table->presetLabels().endsWith(ampersand);
    }));
    EXPECT_TRUE(table->presetLabels().contains(longLabel));
    table->marksTableView()->viewport()->repaint();
}

TEST_F(OutsideInput, DropsFromOtherProgramsAreRefusedWhateverTheyCarry)
{
    const auto editor = std::make_shared<MacAudioMarkPresetListEditorViewController>(f.config, nullptr);
    editor->loadViewIfNeeded();
    int row = 0;
    auto operation = MacAudioMarkPresetListEditorViewController::DropOperation::Above;
    // Another program's drag has no source in this process.
    EXPECT_EQ(editor->tableViewValidateDrop(nullptr, row, operation), Qt::IgnoreAction);
    // The payloads are a well-formed list, nothing, bytes that are not valid UTF-8 before a list,
    // and numbers near the largest double, far beyond any int. All four must give no rows.
    for (const QByteArray &bytes : {QByteArray("[0]"), QByteArray(""), QByteArray("\xff\xfe[0,1]"),
                                    QByteArray("[") + QByteArray("1e308,").repeated(50) + "0]"}) {
        QMimeData data;
        data.setData(MacAudioMarkPresetListModel::kRowsMimeType, bytes);
        EXPECT_FALSE(MacAudioMarkPresetListEditorViewController::draggedRows(&data, 0).has_value());
    }
}

} // namespace markslistoutsideinputtest
} // namespace
