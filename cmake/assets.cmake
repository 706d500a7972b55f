# The embedded asset table: every file of ZEPHLIN_WEB_FILES (web/ but web/dev/)
# and the drawing engine, which the build joins from web/dev/engine/ into
# ${CMAKE_BINARY_DIR}/web/cat.js and enters as "/cat.js", all compressed by a
# host tool into a generated source of zephlin_core.
#
# File lists are written to list files that change only when files are added
# or removed (the CONFIGURE_DEPENDS globs notice both), and each generator
# depends on its list and on every file, so any change, addition or removal
# rebuilds what depends on it.

add_executable(zephlin_asset_gen tools/assets/asset_gen.cpp src/base/base64.cpp)
target_include_directories(zephlin_asset_gen PRIVATE src)
target_link_libraries(zephlin_asset_gen PRIVATE OpenSSL::Crypto PkgConfig::BROTLI Threads::Threads)

# Writes `content` to `file` only when it differs, so the file's time stamp
# moves only when the list does.
function(zephlin_write_list file content)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL content OR NOT EXISTS ${file})
    file(WRITE ${file} "${content}")
  endif()
endfunction()

# The drawing engine's sources are joined by a node script.
find_program(ZEPHLIN_NODE NAMES node nodejs)
if(NOT ZEPHLIN_NODE OR NOT EXISTS "${ZEPHLIN_NODE}")
  message(FATAL_ERROR "node is missing: the build joins the drawing engine (web/dev/engine/*.js) into /cat.js "
    "with tools/engine/build-cat.mjs. Install it with scripts/install-deps (Debian package nodejs).")
endif()
file(GLOB ZEPHLIN_ENGINE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/dev/engine/*.js)
set(ZEPHLIN_CAT_JS ${CMAKE_BINARY_DIR}/web/cat.js)
set(ZEPHLIN_ENGINE_LIST ${CMAKE_BINARY_DIR}/assets/engine.list)
string(JOIN "\n" ZEPHLIN_ENGINE_LIST_CONTENT ${ZEPHLIN_ENGINE_SOURCES})
zephlin_write_list(${ZEPHLIN_ENGINE_LIST} "${ZEPHLIN_ENGINE_LIST_CONTENT}")
add_custom_command(OUTPUT ${ZEPHLIN_CAT_JS}
  COMMAND ${ZEPHLIN_NODE} ${CMAKE_SOURCE_DIR}/tools/engine/build-cat.mjs ${ZEPHLIN_CAT_JS}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/engine/build-cat.mjs ${ZEPHLIN_ENGINE_LIST} ${ZEPHLIN_ENGINE_SOURCES}
  COMMENT "Joining web/dev/engine into the build tree's web/cat.js"
  VERBATIM)

# zephlin_asset_table(<name> <root folder> <namespace> FILES <files...>
#                     [ENTRIES </key>=<file>...]) appends the generated source
# to ZEPHLIN_ASSET_SOURCES. FILES are keyed by their path under the root;
# ENTRIES name their keys, for files the build makes.
function(zephlin_asset_table name root namespace)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "FILES;ENTRIES")
  set(list_file ${CMAKE_BINARY_DIR}/assets/${name}.list)
  set(out ${CMAKE_BINARY_DIR}/assets/${name}.cpp)
  string(JOIN "\n" content ${arg_FILES})
  zephlin_write_list(${list_file} "${content}")
  set(entry_args "")
  set(entry_files "")
  foreach(entry IN LISTS arg_ENTRIES)
    string(FIND "${entry}" "=" eq)
    math(EXPR file_start "${eq} + 1")
    string(SUBSTRING "${entry}" ${file_start} -1 entry_file)
    list(APPEND entry_args --entry ${entry})
    list(APPEND entry_files ${entry_file})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND zephlin_asset_gen --root ${root} --list ${list_file} ${entry_args} --namespace ${namespace} --out ${out}
    DEPENDS zephlin_asset_gen ${list_file} ${arg_FILES} ${entry_files}
    COMMENT "Compressing the ${name} asset table"
    VERBATIM)
  set(ZEPHLIN_ASSET_SOURCES ${ZEPHLIN_ASSET_SOURCES} ${out} PARENT_SCOPE)
endfunction()

# The face of the key caps and sleepy letters (SIL Open Font License 1.1), installed
# from npm by scripts/install-deps and embedded with its licence beside it.
set(ZEPHLIN_FONT_DIR ${CMAKE_SOURCE_DIR}/tools/fonts/node_modules/@fontsource/space-grotesk)
set(ZEPHLIN_FONT_FILE ${ZEPHLIN_FONT_DIR}/files/space-grotesk-latin-700-normal.woff2)
if(NOT EXISTS ${ZEPHLIN_FONT_FILE} OR NOT EXISTS ${ZEPHLIN_FONT_DIR}/LICENSE)
  message(FATAL_ERROR "the Space Grotesk font is missing (${ZEPHLIN_FONT_FILE}): "
    "run scripts/install-deps, which installs it with npm in tools/fonts.")
endif()

set(ZEPHLIN_ASSET_SOURCES "")
zephlin_asset_table(web ${CMAKE_SOURCE_DIR}/web zephlin::embedded
  FILES ${ZEPHLIN_WEB_FILES}
  ENTRIES /cat.js=${ZEPHLIN_CAT_JS}
          /fonts/space-grotesk-latin-700.woff2=${ZEPHLIN_FONT_FILE}
          /fonts/SPACE-GROTESK-OFL.txt=${ZEPHLIN_FONT_DIR}/LICENSE)

# The unit test that round-trips the table compares "/cat.js" with the joined file.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/unit/shell/asset_table_test.cpp
  PROPERTIES COMPILE_DEFINITIONS "ZEPHLIN_BUILT_CAT_JS=\"${ZEPHLIN_CAT_JS}\"")

# A small table from test data, exercising the generator on content the real
# web/ may lack (a script with CR LF ends, a file brotli cannot shrink, paths
# in subfolders). Only the unit tests refer to it, so the linker leaves it out
# of the program.
file(GLOB_RECURSE ZEPHLIN_ASSET_TABLE_FIXTURE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/shell/asset_table_fixture/*)
zephlin_asset_table(fixture ${CMAKE_SOURCE_DIR}/tests/unit/shell/asset_table_fixture zephlin::asset_fixture
  FILES ${ZEPHLIN_ASSET_TABLE_FIXTURE_FILES})

# The program's icons (icons/*.png, drawn by tools/icons/make-icons.mjs): the tray picture
# and the window icon, reached through zephlin::icons::asset_table().
file(GLOB ZEPHLIN_ICON_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/icons/*.png)
zephlin_asset_table(icons ${CMAKE_SOURCE_DIR}/icons zephlin::icons FILES ${ZEPHLIN_ICON_FILES})
