#include "qv_term_desktop/runtime/config/set_aside.h"

#include <gtest/gtest.h>

namespace qv::config {
namespace {

// Nobody takes the list after start-up: a file that keeps breaking, or many files, must not grow
// it without end.
TEST(SetAsideNotes, OneEntryPerFileAndABoundOnTheList)
{
    (void)take_set_aside();
    for (int i = 0; i < 3; ++i) {
        note_set_aside({QStringLiteral("/u/prefs.json"), QStringLiteral("/u/prefs.json.bad%1").arg(i)});
    }
    note_set_aside({QStringLiteral("/u/layout.json"), QStringLiteral("/u/layout.json.bad")});
    const QList<SetAside> noted = take_set_aside();
    ASSERT_EQ(noted.size(), 2);
    EXPECT_EQ(noted[0].moved_to, QStringLiteral("/u/prefs.json.bad2"));
    EXPECT_EQ(noted[1].path, QStringLiteral("/u/layout.json"));
    EXPECT_TRUE(take_set_aside().isEmpty());

    for (int i = 0; i < 100000; ++i) {
        note_set_aside({QStringLiteral("/u/f%1.json").arg(i), QStringLiteral("/u/f%1.json.bad").arg(i)});
    }
    EXPECT_LE(take_set_aside().size(), 100);
}

}  // namespace
}  // namespace qv::config
