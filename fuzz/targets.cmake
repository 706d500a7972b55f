# Fuzz targets. Each is fuzz/NAME.cpp defining LLVMFuzzerTestOneInput over the product's
# own code (zephlin_core), with its seeds in fuzz/corpus/NAME/ and, when present, a
# libFuzzer dictionary fuzz/NAME.dict. Adding a target is one line at the end of this file.
#
# In the fuzz build (preset "fuzz", `make fuzz`) each target links libFuzzer and becomes
# build-fuzz/fuzz/NAME. In every other build it links fuzz/replay_main.cpp instead and
# ctest replays its seeds as the test "fuzz_replay.NAME".
add_custom_target(zephlin_fuzzers)
if(NOT ZEPHLIN_FUZZ)
  # The replay driver is the same for every target: compiled once.
  add_library(zephlin_fuzz_replay OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
endif()

function(zephlin_fuzz_target name)
  set(target fuzz_${name})
  add_executable(${target} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  target_link_libraries(${target} PRIVATE zephlin_core)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests/unit)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz OUTPUT_NAME ${name})
  if(ZEPHLIN_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(zephlin_fuzzers ${target})
  else()
    target_link_libraries(${target} PRIVATE zephlin_fuzz_replay)
    add_test(NAME fuzz_replay.${name} COMMAND ${target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
endfunction()

zephlin_fuzz_target(json_strict)
zephlin_fuzz_target(settings_file)
zephlin_fuzz_target(activity_file)
zephlin_fuzz_target(skin_envelope)
zephlin_fuzz_target(http_head)
zephlin_fuzz_target(keyboard_theme)
zephlin_fuzz_target(workshop_pack)
zephlin_fuzz_target(svg_scan)
zephlin_fuzz_target(cat_name)
zephlin_fuzz_target(fish_exchange)
zephlin_fuzz_target(handover_audio)
zephlin_fuzz_target(input_parsers)
zephlin_fuzz_target(settings_inputs)
zephlin_fuzz_target(referral_replies)
zephlin_fuzz_target(update_feed)
zephlin_fuzz_target(workshop_notifications)
zephlin_fuzz_target(bridge_head)
zephlin_fuzz_target(mcp_request)
zephlin_fuzz_target(desktop_folder)
zephlin_fuzz_target(wallet_file)
zephlin_fuzz_target(bridge_routes)
zephlin_fuzz_target(sync_account)
zephlin_fuzz_target(seen_notifs_file)
zephlin_fuzz_target(workshop_selection)
