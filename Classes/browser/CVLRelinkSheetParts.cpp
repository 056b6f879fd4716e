/*
 * Appends a grid of four caption and value label pairs to the caller's layout and returns the
 * value labels for the caller to fill.
 */
#include "CVLRelinkSheetParts.h"

#include "CVLMediaController_Helpers.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>

namespace CVLRelinkSheetParts {

SongValueFields addSongValueRows(QBoxLayout *layout)
{
    auto *grid = new QGridLayout;
    const auto addRow = [grid](int row, const QString &label) {
        grid->addWidget(new QLabel(CVLMediaController_Helpers::localized(label)), row, 0);
        auto *field = new QLabel;
        grid->addWidget(field, row, 1);
        return field;
    };
    SongValueFields fields;
    fields.title = addRow(0, QStringLiteral("Title"));
    fields.album = addRow(1, QStringLiteral("Album"));
    fields.artist = addRow(2, QStringLiteral("Artist"));
    fields.duration = addRow(3, QStringLiteral("Duration"));
    // The labels get their parent through the layout; the returned pointers own nothing.
    layout->addLayout(grid);
    return fields;
}

} // namespace CVLRelinkSheetParts
