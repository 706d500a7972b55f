#pragma once
// A fixture that restores the process-wide UI language state a test changes:
// the chosen language and the system's language id.

#include <cstdint>

#include <gtest/gtest.h>

#include "app/ui_language.h"

namespace zephlin::testing {

class UiLanguageState : public ::testing::Test {
protected:
    void SetUp() override { saved_system_ = system_ui_langid(); }
    void TearDown() override {
        set_ui_language("auto");
        set_system_ui_langid(saved_system_);
    }

private:
    std::uint16_t saved_system_ = 0;
};

}  // namespace zephlin::testing
