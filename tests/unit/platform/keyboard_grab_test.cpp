// Whether keys are hidden while a client grabs the keyboard or the screen is locked, from the
// focus events the X server sends to the windows on the focus's way, in the order heard.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/keyboard_grab.h"

namespace zephlin::platform::linux_x11 {
namespace {

// X's focus details.
constexpr uint8_t kAncestor = 0, kVirtual = 1, kInferior = 2, kNonlinear = 3, kNonlinearVirtual = 4, kPointer = 5,
                  kPointerRoot = 6, kNone = 7;
constexpr uint8_t kNormal = 0, kGrab = 1, kUngrab = 2, kWhileGrabbed = 3;

struct Step {
    enum Kind : uint8_t { focus, saver, locked } kind = focus;
    uint8_t detail = 0;
    uint8_t mode = 0;  // focus: the mode; saver and locked: on or off
    KeysHidden change;
    bool hides;
};
Step focus(uint8_t detail, uint8_t mode, KeysHidden change, bool hides) {
    return {Step::focus, detail, mode, change, hides};
}
Step saver(bool on, KeysHidden change, bool hides) { return {Step::saver, 0, on, change, hides}; }
Step locked(bool on, KeysHidden change, bool hides) { return {Step::locked, 0, on, change, hides}; }

constexpr KeysHidden kSame = KeysHidden::unchanged, kBegan = KeysHidden::began, kEnded = KeysHidden::ended;

TEST(KeyboardGrab, HidesKeysFromAGrabsStartToItsEnd) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a prompt grabs and lets go: the focused window and its frame hear of both",
         {focus(kNonlinear, kGrab, kBegan, true), focus(kNonlinearVirtual, kGrab, kSame, true),
          focus(kNonlinearVirtual, kUngrab, kEnded, false), focus(kNonlinear, kUngrab, kSame, false)}},
        {"a grab on the root window: the root hears FocusIn from an inferior",
         {focus(kInferior, kGrab, kBegan, true), focus(kInferior, kUngrab, kEnded, false)}},
        {"focus on the root or following the pointer: the root hears of the grab",
         {focus(kPointerRoot, kGrab, kBegan, true), focus(kPointerRoot, kUngrab, kEnded, false),
          focus(kNone, kGrab, kBegan, true), focus(kNone, kUngrab, kEnded, false)}},
        {"the focus moves while the keyboard is grabbed, then the grab ends on the new window",
         {focus(kNonlinear, kGrab, kBegan, true), focus(kNonlinear, kWhileGrabbed, kSame, true),
          focus(kNonlinearVirtual, kWhileGrabbed, kSame, true), focus(kAncestor, kUngrab, kEnded, false)}},
        {"the grabbing client grabs again on another window",
         {focus(kNonlinear, kGrab, kBegan, true), focus(kNonlinear, kGrab, kSame, true),
          focus(kVirtual, kUngrab, kEnded, false)}},
        {"watching began while a grab held: the first focus move in grab mode tells",
         {focus(kNonlinear, kWhileGrabbed, kBegan, true), focus(kNonlinear, kUngrab, kEnded, false)}},
        {"an end heard without its start", {focus(kNonlinear, kUngrab, kSame, false)}},
        {"an end this watch missed: the next ordinary focus move tells that no grab holds",
         {focus(kNonlinear, kGrab, kBegan, true), focus(kNonlinear, kNormal, kEnded, false)}},
        {"ordinary focus moves hide nothing",
         {focus(kNonlinear, kNormal, kSame, false), focus(kInferior, kNormal, kSame, false),
          focus(kAncestor, kNormal, kSame, false)}},
        {"events that follow the pointer say nothing, during a grab or not",
         {focus(kPointer, kGrab, kSame, false), focus(kNonlinear, kGrab, kBegan, true),
          focus(kPointer, kNormal, kSame, true), focus(kPointer, kUngrab, kSame, true),
          focus(kNonlinear, kUngrab, kEnded, false)}},
        {"a mode the protocol does not have", {focus(kNonlinear, 7, kSame, false)}},
    };
    for (const Case& c : cases) {
        KeyboardGrab grab;
        int i = 0;
        for (const Step& s : c.steps) {
            EXPECT_EQ(grab.focus_event(s.detail, s.mode), s.change) << c.what << ", step " << i;
            EXPECT_EQ(grab.hides(), s.hides) << c.what << ", step " << i;
            ++i;
        }
    }
}

TEST(KeyboardGrab, TheScreenSaverAndTheLockedSessionHideKeysUntilEachHasEnded) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the screen saver comes on and goes off", {saver(true, kBegan, true), saver(false, kEnded, false)}},
        {"the session locks and unlocks", {locked(true, kBegan, true), locked(false, kEnded, false)}},
        {"the same news twice", {locked(true, kBegan, true), locked(true, kSame, true), saver(false, kSame, true)}},
        {"a locker grabs the keyboard over the saver; the saver goes off last",
         {saver(true, kBegan, true), focus(kNonlinear, kGrab, kSame, true), focus(kNonlinear, kUngrab, kSame, true),
          saver(false, kEnded, false)}},
        {"the session unlocks while its prompt still grabs the keyboard",
         {locked(true, kBegan, true), focus(kNonlinearVirtual, kGrab, kSame, true), locked(false, kSame, true),
          focus(kNonlinearVirtual, kUngrab, kEnded, false)}},
        {"an ordinary focus move under a locked screen",
         {locked(true, kBegan, true), focus(kNonlinear, kNormal, kSame, true)}},
    };
    for (const Case& c : cases) {
        KeyboardGrab grab;
        int i = 0;
        for (const Step& s : c.steps) {
            const KeysHidden change = s.kind == Step::focus ? grab.focus_event(s.detail, s.mode)
                                      : s.kind == Step::saver ? grab.screen_saver(s.mode != 0)
                                                              : grab.session_locked(s.mode != 0);
            EXPECT_EQ(change, s.change) << c.what << ", step " << i;
            EXPECT_EQ(grab.hides(), s.hides) << c.what << ", step " << i;
            ++i;
        }
    }
}

TEST(KeyboardGrab, OnlyAMoveOfTheFocusItselfAsksWhichWindowHasItNow) {
    struct Case {
        const char* what;
        uint8_t detail;
        uint8_t mode;
        bool moved;
    };
    const Case cases[] = {
        {"to another top-level window", kNonlinear, kNormal, true},
        {"out of a window's child to another window", kNonlinearVirtual, kNormal, true},
        {"to the root, or to following the pointer", kPointerRoot, kNormal, true},
        {"while the keyboard is grabbed", kNonlinear, kWhileGrabbed, true},
        {"into a child of the followed window", kInferior, kNormal, false},
        {"a grab's start or end: the focus stays", kNonlinear, kGrab, false},
        {"a grab's end", kNonlinear, kUngrab, false},
        {"the pointer's way", kPointer, kNormal, false},
    };
    for (const Case& c : cases) EXPECT_EQ(focus_moved(c.detail, c.mode), c.moved) << c.what;
}

}  // namespace
}  // namespace zephlin::platform::linux_x11
