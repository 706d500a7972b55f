// Whether a program's focus news answers for the activation the watcher has just heard of,
// whichever of the two roads (the X server, the accessibility bus) brought its part first.
#include <gtest/gtest.h>

#include "platform/linux/focus_news.h"

namespace zephlin::platform::linux_x11 {
namespace {

TEST(FocusNews, AnswersOnlyForTheActivationItCameAfter) {
    // Events in the order heard; the activation being judged comes after them all, and the
    // previous one was heard at tick 10.
    constexpr uint64_t kPrevious = 10;
    struct Case {
        const char* what;
        FocusNews news;
        bool same_program;
        bool answered;
    };
    const Case cases[] = {
        {"a gain heard before its own activation", {1, true, 12, 0}, false, true},
        {"a gain from before the previous activation", {1, true, 8, 0}, false, false},
        {"a gain, then a loss", {1, false, 12, 13}, false, false},
        {"nothing but a loss", {2, false, 0, 12}, false, false},
        {"another window of the active program: its old window's gain", {0, true, 12, 5}, true, false},
        {"another window of the active program: a loss, then the new gain", {1, true, 13, 12}, true, true},
        {"another window of the active program: only a loss so far", {0, false, 9, 12}, true, false},
        {"a gain whose role could not be read", {kRoleNotRead, true, 12, 0}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answered_on_activation(c.news, kPrevious, c.same_program), c.answered) << c.what;
}

TEST(FocusNews, APressIsSettledOnlyByAReadingOfTheElementItLandedOn) {
    // The press was heard at tick 20.
    constexpr uint64_t kPress = 20;
    struct Case {
        const char* what;
        ReadAfterPress read;
        bool settles;
    };
    const Case cases[] = {
        {"the gain of the element pressed", {FocusRead::gain, 22, true, true}, true},
        {"the answer, asked after the press, naming the element pressed", {FocusRead::answer, 21, true, true}, true},
        {"the old field's loss, before the gain", {FocusRead::loss, 21, true, false}, false},
        {"the old field's loss, pressed on it", {FocusRead::loss, 21, true, true}, false},
        {"an activation", {FocusRead::activation, 21, true, true}, false},
        {"an answer asked before the press", {FocusRead::answer, 19, true, true}, false},
        {"an answer after the press, still naming the field it left", {FocusRead::answer, 21, true, false}, false},
        {"the gain of the old field again (its window came back)", {FocusRead::gain, 23, true, false}, false},
        {"a gain in a program in the background", {FocusRead::gain, 22, false, true}, false},
        {"the gain of the element pressed, its role not read", {FocusRead::gain, 22, true, true, false}, false},
        {"the answer naming the element pressed, its role not read", {FocusRead::answer, 21, true, true, false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(settles_press(c.read, kPress), c.settles) << c.what;
}

TEST(FocusNews, AGainMovesTheFocusUnlessItRepeatsWhatIsKnown) {
    // The password field has the focus, heard at tick 5.
    const FocusNews known{1, true, 5, 3, ":1.7/field/2"};
    struct Case {
        const char* what;
        FocusNews before;
        const char* element;
        uint8_t reading;
        bool moves;
    };
    const Case cases[] = {
        {"the same gain told twice", known, ":1.7/field/2", 1, false},
        {"the same element, now read as plain", known, ":1.7/field/2", 0, true},
        {"the same element, its role not read this time", known, ":1.7/field/2", kRoleNotRead, true},
        {"another element", known, ":1.7/field/3", 1, true},
        {"the same element after its loss", {1, false, 5, 6, ":1.7/field/2"}, ":1.7/field/2", 1, true},
        {"the program's first news", {}, ":1.7/field/2", 0, true},
    };
    for (const Case& c : cases) {
        FocusNews news = c.before;
        EXPECT_EQ(take_gain(news, c.element, c.reading, 9), c.moves) << c.what;
        // Either way the program has told where its focus is, at tick 9, with this reading.
        EXPECT_EQ(news.element, c.element) << c.what;
        EXPECT_EQ(news.reading, c.reading) << c.what;
        EXPECT_TRUE(news.focused) << c.what;
        EXPECT_EQ(news.gained, 9u) << c.what;
        EXPECT_EQ(news.lost, c.before.lost) << c.what;
    }
}

TEST(FocusNews, TheDesktopsFocusedElementSpeaksWhileItHoldsTheFocusInTheActiveWindow) {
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

TEST(FocusNews, APasswordFieldAnywhereBlocksAndTheDesktopDecidesWhereTheHolderNamedNothing) {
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

}  // namespace
}  // namespace zephlin::platform::linux_x11
