/*
 * Holds one process-wide set of relink sheets behind a mutex; a later install replaces the earlier
 * one, and null removes it.
 */
#include "CVLRelinkSheets.h"

#include <mutex>

namespace {
std::mutex g_sheetsLock;
std::shared_ptr<CVLRelinkSheets> g_sheets;
} // namespace

void CVLRelinkSheets::install(std::shared_ptr<CVLRelinkSheets> sheets)
{
    std::lock_guard lock(g_sheetsLock);
    g_sheets = std::move(sheets);
}

std::shared_ptr<CVLRelinkSheets> CVLRelinkSheets::installed()
{
    std::lock_guard lock(g_sheetsLock);
    return g_sheets;
}
