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
    };
    for (const Case& c : cases)
        EXPECT_EQ(answered_on_activation(c.news, kPrevious, c.same_program), c.answered) << c.what;
}

}  // namespace
}  // namespace zephlin::platform::linux_x11
