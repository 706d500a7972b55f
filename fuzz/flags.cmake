# Compiler flags of the libFuzzer build. Every object is instrumented for coverage and
# built with AddressSanitizer and UndefinedBehaviorSanitizer; only the targets themselves
# link libFuzzer's main (fuzz/targets.cmake).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZEPHLIN_FUZZ needs clang (the preset \"fuzz\" picks clang++-16), not ${CMAKE_CXX_COMPILER_ID}")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
  -fno-sanitize-recover=undefined -DZEPHLIN_FUZZING=1)
add_link_options(-fsanitize=address,undefined)
# GCC 12's <expected> is guarded by __cpp_concepts >= 202002L. Clang 16 implements what the
# header needs (conditionally trivial special members) but still reports 201907L, which
# would hide std::expected; announce the level the header checks for.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-builtin-macro-redefined>
  $<$<COMPILE_LANGUAGE:CXX>:-U__cpp_concepts> $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
