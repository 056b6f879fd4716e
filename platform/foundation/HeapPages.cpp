#include "HeapPages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unistd.h>

namespace pf {

namespace {

constexpr const char *kTunables = "GLIBC_TUNABLES";
constexpr const char *kHugePages = "glibc.malloc.hugetlb";

// Huge pages are on offer unless the system turned them off: with the setting
// "madvise" the allocator asks for them itself.
bool systemOffersHugePages()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string text{std::istreambuf_iterator<char>(setting), std::istreambuf_iterator<char>()};
    return !text.empty() && text.find("[never]") == std::string::npos;
}

// A memory checker runs the program inside itself; a new start would leave it
// running unchecked.
bool underAMemoryChecker()
{
    const char *preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "vgpreload");
}

} // namespace

std::optional<std::string> tunablesWithHugePages(const std::string &current)
{
    // Settings are `name=value` pairs joined by colons; only a setting of
    // that very name is the user's choice, not one it merely begins.
    std::size_t from = 0;
    while (from <= current.size()) {
        const std::size_t end = std::min(current.find(':', from), current.size());
        const std::string_view pair(current.data() + from, end - from);
        if (pair.substr(0, pair.find('=')) == kHugePages)
            return std::nullopt;
        from = end + 1;
    }
    std::string tunables = current;
    if (!tunables.empty())
        tunables += ':';
    tunables += kHugePages;
    tunables += "=1";
    return tunables;
}

void restartWithHugePageHeap(char **argv)
{
    // A copy: setting the variable may replace the string it pointed at.
    const char *found = std::getenv(kTunables);
    const std::optional<std::string> current = found ? std::optional<std::string>(found) : std::nullopt;
    const auto tunables = tunablesWithHugePages(current.value_or(std::string()));
    if (!tunables || !argv || !argv[0] || !systemOffersHugePages() || underAMemoryChecker())
        return;
    if (setenv(kTunables, tunables->c_str(), 1) != 0)
        return;
    // The running image itself, wherever argv[0] points.
    execv("/proc/self/exe", argv);
    // Not restarted: go on as started, the environment as it was.
    if (current)
        setenv(kTunables, current->c_str(), 1);
    else
        unsetenv(kTunables);
}

} // namespace pf
