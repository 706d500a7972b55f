#include "app/texts.h"

#include <array>

namespace zephlin {
namespace {

constexpr std::array<UiTexts, kUiLanguageCount> kUiTexts = {{
    // English
    UiTexts{
        .code = "en",
        .stats_menu = "My stats…",
        .hide_fullscreen = "Hide in full screen",
        .break_reminders = "Break reminders",
        .off = "Off",
        .minutes_template = "{n} min",
        .break_message = "Time to stretch and drink some water!",
        .farewell = "Clocking off~",
    },
    // Simplified Chinese
    UiTexts{
        .code = "zh",
        .stats_menu = "我的统计…",
        .hide_fullscreen = "全屏时隐藏",
        .break_reminders = "休息提醒",
        .off = "关闭",
        .minutes_template = "{n} 分钟",
        .break_message = "起来伸个懒腰，喝点水吧！",
        .farewell = "下班啦~",
    },
    // Traditional Chinese
    UiTexts{
        .code = "zh-TW",
        .stats_menu = "我的統計…",
        .hide_fullscreen = "全螢幕時隱藏",
        .break_reminders = "休息提醒",
        .off = "關閉",
        .minutes_template = "{n} 分鐘",
        .break_message = "起來伸個懶腰，喝點水吧！",
        .farewell = "下班啦~",
    },
    // Japanese
    UiTexts{
        .code = "ja",
        .stats_menu = "自分の統計…",
        .hide_fullscreen = "全画面表示中は隠す",
        .break_reminders = "休憩リマインダー",
        .off = "オフ",
        .minutes_template = "{n} 分",
        .break_message = "そろそろ伸びをして、水分補給しよう！",
        .farewell = "おつかれさま~",
    },
    // Korean
    UiTexts{
        .code = "ko",
        .stats_menu = "내 통계…",
        .hide_fullscreen = "전체 화면에서 숨기기",
        .break_reminders = "휴식 알림",
        .off = "끄기",
        .minutes_template = "{n}분",
        .break_message = "기지개를 켜고 물 한 잔 마실 시간이에요!",
        .farewell = "퇴근이다~",
    },
    // Spanish
    UiTexts{
        .code = "es",
        .stats_menu = "Mis estadísticas…",
        .hide_fullscreen = "Ocultar en pantalla completa",
        .break_reminders = "Recordatorios de descanso",
        .off = "Desactivados",
        .minutes_template = "{n} min",
        .break_message = "¡Hora de estirarte y beber un poco de agua!",
        .farewell = "¡A descansar~!",
    },
}};

}  // namespace

const UiTexts& ui_texts_for(UiLanguage language) { return kUiTexts[std::size_t(language)]; }

}  // namespace zephlin
