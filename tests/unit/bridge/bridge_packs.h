// Workshop request bodies as the site sends them: the pack's own members plus
// the site's counters ("likes", "downloads", "featured") at the top level.
#pragma once

#include <string>
#include <string_view>

namespace zephlin::testing {

// A valid skin pack of `id` in fur colour `fur`; `extra` is inserted as further
// top-level members (",\"likes\":50").
inline std::string skin_body(std::string_view id, std::string_view extra = "", std::string_view fur = "#336699") {
    std::string colors;
    for (const char* key : {"bodyGradient", "chest", "limbs", "paws", "pawPads", "earOuter", "earInner", "tail",
                            "tailTip", "stripes", "eyeLeft", "eyeRight", "pupil", "nose", "mouth", "mask", "whiskers",
                            "armCrease", "contour"})
        colors += "\"" + std::string(key) + "\":\"#336699\",";
    return R"({"format":"zephlin-workshop-v1","formatVersion":1,"id":")" + std::string(id) +
           R"(","name":"Sunny","author":"a","description":"","tags":[],"createdAt":"t","colors":{"fur":")" +
           std::string(fur) + "\"," + colors +
           R"("maskAlpha":0.5},"proportions":{"build":"standard","headSurface":"dome","bodyWidth":1,"headSize":1,)"
           R"("cheekFullness":1,"neckWidth":1,"earSize":1,"earBaseWidth":1,"earPointiness":0.5,"tailLength":1,)"
           R"("tailThickness":1,"hindPawStagger":0.5},"skeleton":{"headOffsetY":0,"earSpread":0,"armSpread":0,)"
           R"("tailAngle":0},"features":{"showDefaultNose":true,"showDefaultMouth":true,"showWhiskers":true,)"
           R"("showStripes":false},"bezMarkings":[],"partLayers":{},"accessories":[],"keyboard":null)" +
           std::string(extra) + "}";
}

inline std::string keyboard_body(std::string_view id, std::string_view extra = "") {
    return R"({"format":"zephlin-keyboard-v1","formatVersion":1,"id":")" + std::string(id) +
           R"(","name":"Mint","author":"a","tags":[],)"
           R"("colors":{"caseOuter":"#111111","caseInner":"#222222","keyAlpha":"#333333","keyMod":"#444444",)"
           R"("keyAccent":"#555555","keyLegend":"#666666","mouseBody":"#777777","mouseWheel":"#888888"},"darkText":true)" +
           std::string(extra) + "}";
}

}  // namespace zephlin::testing
