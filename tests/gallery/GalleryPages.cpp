// The gallery's pages, in the order shown. One line per page.
#include "Gallery.h"

namespace gallery {

// The position in this list decides where a page appears; the order of the declarations in the
// header has no effect. The title is both the heading printed above the page and the text that
// --page is matched against, ignoring case: "marks" picks "Marks I", "Marks editor" and "Marks
// list". Rewording a title therefore changes which filters find it.
const std::vector<Page> &pages()
{
    // Built on the first call and kept for the rest of the run. An entry holds a function pointer,
    // not a widget, so each side gets widgets of its own from build(), and a page that the filter
    // leaves out is never built.
    static const std::vector<Page> list = {
        {QStringLiteral("Colour palette"), palettePage},
        {QStringLiteral("Named images"), imagesPage},
        {QStringLiteral("Drawing helpers"), drawingPage},
        {QStringLiteral("Bindings and lists"), bindingsPage},
        {QStringLiteral("Views, boxes, split view, scrollers and text"), viewsPage},
        {QStringLiteral("Generated artwork"), artworkPage},
        {QStringLiteral("Bubbles, tips, alerts and sheets"), messagesPage},
        {QStringLiteral("Drawn buttons, glyph image views and the stepper"), buttonsPage},
        {QStringLiteral("Knobs, scroll sliders and line sliders"), knobsPage},
        {QStringLiteral("The main window"), windowPage},
        {QStringLiteral("Equalizer graph"), equalizerGraphPage},
        {QStringLiteral("Value-entry sheets"), sheetsPage},
        {QStringLiteral("Main window strips"), mainWindowViewsPage},
        {QStringLiteral("Library outline"), libraryOutlinePage},
        {QStringLiteral("Waveforms with their handles"), waveformPage},
        {QStringLiteral("Song table, up next and Get Info"), songTablePage},
        {QStringLiteral("Music-library panes"), libraryPanesPage},
        {QStringLiteral("Library search, no-library page, locator and selector"), librarySearchPage},
        {QStringLiteral("About, help and the open panel's accessory"), aboutAndHelpPage},
        {QStringLiteral("Main window waveforms"), mainWindowWaveformsPage},
        {QStringLiteral("Preferences panes"), preferencesPage},
        {QStringLiteral("Marks I"), marksPage},
        {QStringLiteral("Global hot keys pane"), globalsPanePage},
        {QStringLiteral("Browser menus"), browserMenusPage},
        {QStringLiteral("Main area: modes, lyrics and the settings summary"), mainAreaModesPage},
        {QStringLiteral("Save backup and restore windows"), backupWindowsPage},
        {QStringLiteral("Marks editor"), marksEditorPage},
        {QStringLiteral("Stereo separation"), stereoSeparationPage},
        {QStringLiteral("MIDI pane"), midiPanePage},
        {QStringLiteral("Lessons menu"), lessonsMenuPage},
        {QStringLiteral("Account pane"), accountPanePage},
        {QStringLiteral("Equalizer pane"), equalizerPanePage},
        {QStringLiteral("Marks list"), marksListPage},
    };
    // The reference stays valid until the program ends, so callers can loop over it without
    // copying.
    return list;
}

} // namespace gallery
