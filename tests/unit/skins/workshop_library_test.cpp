#include "skins/workshop_library.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/fake_app.h"
#include "skins/workshop_events.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::read_text;
using testing::write_text;

std::string pack_text(std::string_view id, std::string_view name = "Sunny", std::string_view keyboard = "null") {
    std::string colors;
    for (const char* key : {"fur", "bodyGradient", "chest", "limbs", "paws", "pawPads", "earOuter", "earInner", "tail",
                            "tailTip", "stripes", "eyeLeft", "eyeRight", "pupil", "nose", "mouth", "mask", "whiskers",
                            "armCrease", "contour"})
        colors += "\"" + std::string(key) + "\":\"#336699\",";
    return R"({"format":"zephlin-workshop-v1","formatVersion":1,"id":")" + std::string(id) + R"(","name":")" +
           std::string(name) + R"(","author":"a","description":"","tags":[],"createdAt":"t","colors":{)" + colors +
           R"("maskAlpha":0.5},"proportions":{"build":"standard","headSurface":"dome","bodyWidth":1,"headSize":1,)"
           R"("cheekFullness":1,"neckWidth":1,"earSize":1,"earBaseWidth":1,"earPointiness":0.5,"tailLength":1,)"
           R"("tailThickness":1,"hindPawStagger":0.5},"skeleton":{"headOffsetY":0,"earSpread":0,"armSpread":0,)"
           R"("tailAngle":0},"features":{"showDefaultNose":true,"showDefaultMouth":true,"showWhiskers":true,)"
           R"("showStripes":false},"bezMarkings":[],"partLayers":{},"accessories":[],"keyboard":)" +
           std::string(keyboard) + "}";
}

const std::string kTheme =
    R"({"format":"zephlin-keyboard-v1","formatVersion":1,"id":"mint","name":"Mint","author":"a","tags":[],)"
    R"("colors":{"caseOuter":"#111111","caseInner":"#222222","keyAlpha":"#333333","keyMod":"#444444",)"
    R"("keyAccent":"#555555","keyLegend":"#666666","mouseBody":"#777777","mouseWheel":"#888888"},"darkText":true})";

class WorkshopLibraryTest : public ::testing::Test {
protected:
    testing::TempFolder dir;
    std::filesystem::path folder = dir.path() / "workshop-skins";
};

TEST_F(WorkshopLibraryTest, AMissingFolderReadsAsAnEmptyLibrary) {
    auto state = load_active_workshop_state(folder);
    ASSERT_TRUE(state) << state.error();
    EXPECT_FALSE(state->skin || state->keyboard || state->account);
    EXPECT_EQ(serialize_active_workshop_state(*state), R"({"skin":null,"keyboard":null,"account":null})");
    EXPECT_TRUE(list_workshop_skins(folder)->empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(WorkshopLibraryTest, StoresUnderTheLowerCaseIdAndSelectsByAnyCase) {
    std::string text = pack_text("Tabby_2", "Tabby");
    auto meta = store_workshop_skin(folder, text);
    ASSERT_TRUE(meta) << meta.error();
    EXPECT_EQ(read_text(folder / "tabby_2.zephlin"), text);  // exactly as received
    ASSERT_TRUE(apply_workshop_selection(folder, "TABBY_2"));
    EXPECT_EQ(read_text(folder / "active-state.json"), R"({"skinId":"Tabby_2","suppressKeyboard":false,"account":null})");
    EXPECT_EQ(load_active_workshop_state(folder)->skin->id, "Tabby_2");

    // Another case of the same id replaces the file.
    ASSERT_TRUE(store_workshop_skin(folder, pack_text("TABBY_2", "Tabby again")));
    EXPECT_EQ(list_workshop_skins(folder)->size(), 1u);
    EXPECT_EQ(apply_workshop_selection(folder, "nope").error(), std::string(kPackNotFoundMessage));
}

TEST_F(WorkshopLibraryTest, ListsByNameThenIdAndSkipsWhatDoesNotLoad) {
    ASSERT_TRUE(store_workshop_skin(folder, pack_text("b-one", "Same")));
    ASSERT_TRUE(store_workshop_skin(folder, pack_text("a-two", "Same")));
    ASSERT_TRUE(store_workshop_skin(folder, pack_text("c", "apple")));
    ASSERT_TRUE(store_workshop_skin(folder, pack_text("d", "Zebra")));
    std::filesystem::rename(folder / "d.zephlin", folder / "moved.zephlin");  // id no longer fits the name
    write_text(folder / "bad.zephlin", "{");
    std::filesystem::copy_file(folder / "c.zephlin", folder / "upper.ZEPHLIN");
    std::filesystem::create_directory(folder / "dir.zephlin");
    ::symlink((folder / "c.zephlin").c_str(), (folder / "link.zephlin").c_str());
    ::mkfifo((folder / "fifo.zephlin").c_str(), 0600);

    auto list = list_workshop_skins(folder);
    ASSERT_TRUE(list) << list.error();
    std::vector<std::string> ids;
    for (auto& m : *list) ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a-two", "b-one", "c"}));
    EXPECT_EQ(load_workshop_skin(folder, "moved").error(), std::string(kPackIdMismatchMessage));
    EXPECT_EQ(read_workshop_file(folder / "link.zephlin", 100).error(), std::string(kNotRegularFileMessage));
    EXPECT_EQ(read_workshop_file(folder / "fifo.zephlin", 100).error(), std::string(kNotRegularFileMessage));
}

TEST_F(WorkshopLibraryTest, ReadCapsAndCrashSafeWrites) {
    std::filesystem::create_directories(folder);
    write_text(folder / "x", std::string(10, 'a'));
    EXPECT_TRUE(read_workshop_file(folder / "x", 10).value());
    EXPECT_EQ(read_workshop_file(folder / "x", 9).error(), std::string(kWorkshopFileTooLargeMessage));
    write_text(folder / "y", "a\xff");
    EXPECT_NE(read_workshop_file(folder / "y", 10).error().find("UTF-8"), std::string::npos);

    ASSERT_TRUE(write_file_atomically(folder / "z", "one"));
    ASSERT_TRUE(write_file_atomically(folder / "z", "two"));
    EXPECT_EQ(read_text(folder / "z"), "two");
    for (auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    EXPECT_EQ(write_file_atomically("z", "x").error(), std::string(kNoWorkshopFolderMessage));
}

TEST_F(WorkshopLibraryTest, TheKeyboardInEffect) {
    ASSERT_TRUE(store_workshop_skin(folder, pack_text("worn", "Worn", kTheme)));
    ASSERT_TRUE(apply_workshop_selection(folder, "worn"));
    EXPECT_EQ(load_active_workshop_state(folder)->keyboard->id, "mint");  // the pack's own

    // A directory in place of the theme file: the pack's theme stays in effect.
    std::filesystem::create_directories(folder / "active-keyboard.zephkb");
    EXPECT_EQ(load_active_workshop_state(folder)->keyboard->id, "mint");
    std::filesystem::remove(folder / "active-keyboard.zephkb");

    std::string other = kTheme;
    other.replace(other.find("\"mint\""), 6, "\"other\"");
    ASSERT_TRUE(store_workshop_keyboard(folder, other));
    EXPECT_EQ(load_active_workshop_state(folder)->keyboard->id, "other");

    auto selection = *read_workshop_selection(folder);
    selection.suppressKeyboard = true;
    ASSERT_TRUE(write_workshop_selection(folder, selection));
    EXPECT_FALSE(load_active_workshop_state(folder)->keyboard);
    ASSERT_TRUE(store_workshop_keyboard(folder, other));  // a new theme switches it back on
    EXPECT_FALSE(read_workshop_selection(folder)->suppressKeyboard);
}

TEST_F(WorkshopLibraryTest, ADamagedSelectionIsKeptAsideAndTheLibraryStaysUsable) {
    testing::ScopedEnv appdata("APPDATA", dir.path().string());
    std::filesystem::create_directories(folder);
    for (std::string damaged : {std::string("["), std::string(4097, ' ')}) {
        write_text(folder / "active-state.json", damaged);
        auto selection = read_workshop_selection(folder);
        ASSERT_TRUE(selection) << selection.error();
        EXPECT_EQ(*selection, Selection{});
        EXPECT_EQ(read_text(folder / "active-state.json.corrupt"), damaged);
    }
    write_text(folder / "active-state.json",
               R"({"skinId":"gone","account":{"id":"u1","email":"e@x","nickname":"N"},"extra":1})");
    auto state = load_active_workshop_state(folder);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->skin);  // the named pack's file is gone
    EXPECT_EQ(serialize_workshop_account(*state->account), R"({"id":"u1","email":"e@x","nickname":"N","avatarColor":""})");
}

TEST(WorkshopDrop, OneAnswerForTheFirstPackOrThemeFileOnTheSettingsWindow) {
    testing::FakeApp app;
    on_settings_file_drop(app, "settings", {"/tmp/a.txt", "/tmp/b.ZEPHKB", "/tmp/c.zephlin"});
    on_settings_file_drop(app, "main", {"/tmp/c.zephlin"});
    on_settings_file_drop(app, "settings", {"/tmp/.zephlin"});
    EXPECT_EQ(app.calls, (std::vector<std::string>{
                             R"(emit_to settings workshop-drop-result "disabled: skins are unlocked via the in-app Mystery Box")"}));
}

}  // namespace
}  // namespace zephlin
