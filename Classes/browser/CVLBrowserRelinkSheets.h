#pragma once
// The browser's relinking sheets as the song library asks for them.
#include "CVLRelinkSheets.h"

class CVLBrowserRelinkSheets : public CVLRelinkSheets {
public:
    // The selector's browser shows `library`; none: the program's library.
    explicit CVLBrowserRelinkSheets(std::weak_ptr<CVLMediaController> library = {}) : m_library(std::move(library)) {}

    std::shared_ptr<pf::ui::WindowController> songLocator(const std::shared_ptr<CVLMediaController> &library,
                                                          const Song &song) override;
    std::shared_ptr<pf::ui::WindowController> songSelector(const SelectorValues &values,
                                                           std::function<void(const MediaItem &)> chosen) override;
    // Makes these the library's sheets.
    static void install(std::weak_ptr<CVLMediaController> library = {});

private:
    std::weak_ptr<CVLMediaController> m_library;
};
