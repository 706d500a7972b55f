// How a look for keys reads the holder's answer beside the desktop's focused element.
#include <gtest/gtest.h>

#include "platform/linux/key_look_rules.h"

namespace zephlin::platform::linux_x11 {
namespace {

TEST(KeyLookRules, TheDesktopsFocusedElementSpeaksWhileItHoldsTheFocusInTheActiveWindow) {
    struct Case {
        const char* what;
        std::optional<bool> focused;
        bool embedded;
        std::optional<bool> window_active;
        uint8_t role;
        uint8_t heard;
        std::optional<uint8_t> says;
    };
    const std::optional<bool> none;
    const Case cases[] = {
        {"a prompt's password field that has the focus", true, false, none, 1, 1, 1},
        {"a plain field that has the focus", true, false, none, 0, 0, 0},
        {"a field that has let the focus go", false, false, none, 1, 1, std::nullopt},
        {"a page's password field in the active browser window", true, true, true, 1, 1, 1},
        {"a page's plain field in the active browser window", true, true, true, 0, 0, 0},
        {"a page's password field left focused in a browser window in the background", true, true, false, 1, 1,
         std::nullopt},
        {"a page's password field whose browser window does not answer", true, true, none, kRoleNotRead, 1, 1},
        {"a page's plain field whose browser window does not answer", true, true, none, kRoleNotRead, 0, std::nullopt},
        {"a password field whose program does not answer", none, false, none, kRoleNotRead, 1, 1},
        {"a plain field whose program does not answer", none, false, none, kRoleNotRead, 0, std::nullopt},
        {"a field that became a password field", true, false, none, 1, 0, 1},
        {"a password field that shows its text now", true, false, none, 0, 1, 0},
        {"a focused field whose role does not come, heard as a password field", true, false, none, kRoleNotRead, 1, 1},
        {"a focused field whose role does not come, heard as plain", true, false, none, kRoleNotRead, 0, std::nullopt},
        {"a focused element of a program that does not say roles", true, false, none, 2, 2, std::nullopt},
        // Heard without a role and not answering now: it may be a password field.
        {"a field whose role never came, its program not answering", none, false, none, kRoleNotRead, kRoleNotRead,
         kRoleNotRead},
        {"a page's field whose role never came, its browser window not answering", true, true, none, kRoleNotRead,
         kRoleNotRead, kRoleNotRead},
        {"a field whose role never came, now read as plain", true, false, none, 0, kRoleNotRead, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desk_says(c.focused, c.embedded, c.window_active, c.role, c.heard), c.says) << c.what;
}

TEST(KeyLookRules, TheDesktopsFocusedElementIsOutOfReachOfATerminalInAnotherWindow) {
    struct Case {
        const char* what;
        bool holder_off_bus;
        uint32_t desk_window;
        uint32_t holder_window;
        bool out_of_reach;
    };
    const Case cases[] = {
        {"a terminal, the page's password field gained in the browser's window", true, 7, 9, true},
        {"a program off the bus whose own window the element gained the focus in", true, 7, 7, false},
        {"a program on the bus, in another window: it is asked itself", false, 7, 9, false},
        {"the element's window not known", true, 0, 9, false},
        {"no window holds the keyboard focus", true, 7, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desk_out_of_reach(c.holder_off_bus, c.desk_window, c.holder_window), c.out_of_reach) << c.what;
}

TEST(KeyLookRules, APasswordFieldAnywhereBlocksAndTheDesktopDecidesWhereTheHolderNamedNothing) {
    struct Case {
        const char* what;
        uint8_t holder;
        std::optional<uint8_t> desk;
        uint8_t reading;
    };
    const Case cases[] = {
        {"a plain field, nothing else focused", 0, std::nullopt, 0},
        {"a plain field, another program's prompt has a focused password field", 0, 1, 1},
        {"a terminal, a prompt's password field focused", holder_reading(Holder::off_bus), 1, 1},
        {"a terminal, nothing else focused", holder_reading(Holder::off_bus), std::nullopt, 0},
        {"a browser naming no element, its page's password field focused", 2, 1, 1},
        {"a browser naming no element, its page's plain field focused", 2, 0, 0},
        {"a window that cannot be matched, its program's password field focused", holder_reading(Holder::unmatched), 1,
         1},
        {"a window that cannot be matched, nothing focused anywhere", holder_reading(Holder::unmatched), std::nullopt, 2},
        {"the holder's password field", 1, 0, 1},
        {"a holder that did not answer in time, a plain field elsewhere", kRoleNotRead, 0, kRoleNotRead},
        {"a holder that did not answer in time, a password field elsewhere", kRoleNotRead, 1, 1},
        {"a plain field, a field elsewhere that cannot tell yet", 0, kRoleNotRead, kRoleNotRead},
    };
    for (const Case& c : cases) EXPECT_EQ(look_reading(c.holder, c.desk), c.reading) << c.what;
}

TEST(KeyLookRules, AFieldThatHidesItsLettersIsAPasswordFieldHoweverItIsExposed) {
    struct Case {
        const char* what;
        bool password_role;
        bool text_role;
        const char* first_shown;
        uint8_t reading;
        bool known_hidden = false;
    };
    const Case cases[] = {
        {"a field with the password role", true, false, "", 1},
        {"a GTK 4 entry with its text hidden: bullets", false, true, "\u25CF", 1},
        {"an entry drawing small bullets", false, true, "\u2022", 1},
        {"an entry drawing stars", false, true, "*", 1},
        {"an ordinary entry", false, true, "a", 0},
        {"an ordinary entry whose text begins with a bullet and goes on", false, true, "\u25CF\u25CF", 0},
        {"an empty entry (nothing typed yet)", false, true, "", 0},
        {"a label showing a star", false, false, "*", 0},
        {"an entry seen with bullets before, emptied", false, true, "", 1, true},
        {"an entry seen with bullets before, now showing its letters", false, true, "a", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(element_reading(c.password_role, c.text_role, c.first_shown, c.known_hidden), c.reading) << c.what;
    // Only bullets are remembered: a star may begin an ordinary text.
    EXPECT_TRUE(shows_bullets(true, "\u25CF"));
    EXPECT_TRUE(shows_bullets(true, "\u2022"));
    EXPECT_FALSE(shows_bullets(true, "*"));
    EXPECT_FALSE(shows_bullets(false, "\u25CF"));
}

TEST(KeyLookRules, TheDesktopsPasswordFieldIsLeftWhenTheActiveProgramsFocusMovesOn) {
    struct Case {
        const char* what;
        bool was;
        uint8_t reading;
        bool moved;
        bool active_program;
        bool password;
    };
    const Case cases[] = {
        {"a password field gains the focus", false, 1, true, true, true},
        {"a plain field gains it after a password field", true, 0, true, true, false},
        {"a prompt's password field, in another program", false, 1, true, false, true},
        // A browser tells of the field its page's focus goes to, never of the one it left.
        {"the active program's next field, its role late, after a password field", true, kRoleNotRead, true, true, false},
        {"another program's field, its role late, after a password field", true, kRoleNotRead, true, false, true},
        {"the same password field told of again, its role late", true, kRoleNotRead, false, true, true},
        {"a field whose role came late, after a plain one", false, kRoleNotRead, true, true, false},
        {"a program that does not say roles, after a password field", true, 2, true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desk_password_after_gain(c.was, c.reading, c.moved, c.active_program), c.password) << c.what;
}

TEST(KeyLookRules, AProgramThatShowsNothingOnTheBusIsUndecidedOnceItIsPastItsStart) {
    using std::chrono::milliseconds;
    struct Case {
        const char* what;
        std::optional<milliseconds> age;
        uint8_t reading;
    };
    const Case cases[] = {
        {"just started: its elements may not be up yet", milliseconds(0), kRoleNotRead},
        {"a moment before the elements are due", kElementsUpWithin - milliseconds(1), kRoleNotRead},
        {"when they are due", kElementsUpWithin, 2},
        {"running for an hour", milliseconds(3600000), 2},
        {"a process whose start cannot be read", std::nullopt, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(no_root_reading(c.age), c.reading) << c.what;
}

TEST(KeyLookRules, Gtk4IsToldByItsToolkitsNameAndVersion) {
    struct Case {
        const char* toolkit;
        const char* version;
        bool gtk4;
    };
    const Case cases[] = {
        {"GTK", "4.8.3", true},   {"GTK", "4.14", true},      {"GTK", "5.0", true},
        {"gtk", "3.24.38", false}, {"GTK", "3.24", false},    {"Qt", "5.15.8", false},
        {"Chromium", "120", false}, {"", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(gtk4_or_later(c.toolkit, c.version), c.gtk4) << c.toolkit << " " << c.version;
}

TEST(KeyLookRules, AnEmptyEntryWaitsForALetterOnlyWhereNothingElseTellsAHiddenOne) {
    struct Case {
        const char* what;
        uint8_t reading;
        bool empty;
        bool gtk4;
        bool waits;
    };
    const Case cases[] = {
        {"an empty GTK 4 entry: hidden or not shows only with a letter", 0, true, true, true},
        {"the same entry once it shows a letter", 0, false, true, false},
        {"an empty GTK 3 entry: a hidden one says so by its role", 0, true, false, false},
        {"a password field needs no letter", 1, true, true, false},
        {"an element whose role did not come is asked again anyway", kRoleNotRead, true, true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(awaits_first_letter(c.reading, c.empty, c.gtk4), c.waits) << c.what;
}

TEST(KeyLookRules, StatesAreReadFromBothWords) {
    constexpr uint32_t kFocused = 12, kVisible = 30, kShowing = 25, kLate = 40;
    const std::array<uint32_t, 2> words{(1u << kFocused) | (1u << kVisible), 1u << (kLate - 32)};
    EXPECT_TRUE(has_state(words, kFocused));
    EXPECT_TRUE(has_state(words, kVisible));
    EXPECT_FALSE(has_state(words, kShowing));
    EXPECT_TRUE(has_state(words, kLate));
    EXPECT_FALSE(has_state(words, 64));  // past the two words
}

}  // namespace
}  // namespace zephlin::platform::linux_x11
