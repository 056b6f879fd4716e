#include "HeapPages.h"

#include <gtest/gtest.h>

using namespace pf;

TEST(HeapPages, HugePagesAreAddedToTheSettingsUnlessTheUserChoseEitherWay)
{
    const struct Case {
        std::string current;
        std::optional<std::string> expected;
    } cases[] = {
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        // The user's choice, on or off, wherever it stands: no restart, so no loop of them either.
        {"glibc.malloc.hugetlb=1", std::nullopt},
        {"glibc.malloc.hugetlb=0", std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", std::nullopt},
        {"glibc.malloc.hugetlb", std::nullopt},
        // Names that only begin or end like it are other settings.
        {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
        {"x.glibc.malloc.hugetlb=0", "x.glibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=glibc.malloc.hugetlb",
         "glibc.malloc.arena_max=glibc.malloc.hugetlb:glibc.malloc.hugetlb=1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tunablesWithHugePages(c.current), c.expected) << c.current;
}
