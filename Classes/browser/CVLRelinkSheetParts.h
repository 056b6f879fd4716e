#pragma once
// What the two relinking sheets share: the labelled rows of the missing
// song's values.
#include <QString>

class QBoxLayout;
class QLabel;

namespace CVLRelinkSheetParts {

struct SongValueFields {
    QLabel *title = nullptr;
    QLabel *album = nullptr;
    QLabel *artist = nullptr;
    QLabel *duration = nullptr;
};

// Rows "Title", "Album", "Artist", "Duration" with empty value fields, added to `layout`.
SongValueFields addSongValueRows(QBoxLayout *layout);

} // namespace CVLRelinkSheetParts
