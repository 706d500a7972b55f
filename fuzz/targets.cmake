# Fuzz targets. Each is fuzz/NAME.cpp defining LLVMFuzzerTestOneInput over the product's
# own code (zephlin_core), with its seeds in fuzz/corpus/NAME/ and, when present, a
# libFuzzer dictionary fuzz/NAME.dict. Adding a target is one line at the end of this file.
#
# In the fuzz build (preset "fuzz", `make fuzz`) each target links libFuzzer and becomes
# build-fuzz/fuzz/NAME. In every other build all targets go into one program,
# build/fuzz/replay, each under its own name, and ctest replays each target's seeds as the
# test "fuzz_replay.NAME": one link instead of one per target.
add_custom_target(zephlin_fuzzers)

function(zephlin_fuzz_target name)
  set(source ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  if(ZEPHLIN_FUZZ)
    set(target fuzz_${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE zephlin_core)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests/unit)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz OUTPUT_NAME ${name})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(zephlin_fuzzers ${target})
  else()
    # libFuzzer's entry points get names of their own, so the targets can share one program: a
    # generated file names them around the target's source. These files carry no properties of
    # their own, so the unity build compiles them in batches (the targets' private helpers need
    # names of their own across targets).
    set(wrapper ${CMAKE_BINARY_DIR}/fuzz/replay_${name}.cpp)
    file(CONFIGURE OUTPUT ${wrapper} CONTENT
      "#define LLVMFuzzerTestOneInput zephlin_fuzz_one_${name}\n#define LLVMFuzzerInitialize zephlin_fuzz_init_${name}\n#include \"${source}\"\n#undef LLVMFuzzerTestOneInput\n#undef LLVMFuzzerInitialize\n")
    set_property(GLOBAL APPEND PROPERTY ZEPHLIN_FUZZ_REPLAY_SOURCES ${wrapper})
    set_property(GLOBAL APPEND_STRING PROPERTY ZEPHLIN_FUZZ_REPLAY_TABLE "ZEPHLIN_FUZZ_TARGET(${name})\n")
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_replay ${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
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
zephlin_fuzz_target(dock_struts)

if(NOT ZEPHLIN_FUZZ)
  get_property(table GLOBAL PROPERTY ZEPHLIN_FUZZ_REPLAY_TABLE)
  get_property(sources GLOBAL PROPERTY ZEPHLIN_FUZZ_REPLAY_SOURCES)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/replay_targets.inc CONTENT "${table}")
  # The runner stays out of the targets' batches: its helpers are private too.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  add_executable(fuzz_replay ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp ${sources})
  target_link_libraries(fuzz_replay PRIVATE zephlin_core)
  target_include_directories(fuzz_replay PRIVATE ${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_SOURCE_DIR}/tests/unit
                                                 ${CMAKE_BINARY_DIR}/fuzz)
  set_target_properties(fuzz_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz OUTPUT_NAME replay)
endif()
