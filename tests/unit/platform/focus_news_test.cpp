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

}  // namespace
}  // namespace zephlin::platform::linux_x11
