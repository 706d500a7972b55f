# The embedded asset table: every file of ZEPHLIN_WEB_FILES (web/ but web/dev/)
# compressed by a host tool into a generated source of zephlin_core.
#
# The file list is written to a list file that changes only when files are
# added or removed (the CONFIGURE_DEPENDS glob notices both), and the
# generator depends on that list and on every file, so any change, addition
# or removal rebuilds the table.

add_executable(zephlin_asset_gen tools/assets/asset_gen.cpp src/base/base64.cpp)
target_include_directories(zephlin_asset_gen PRIVATE src)
target_link_libraries(zephlin_asset_gen PRIVATE OpenSSL::Crypto PkgConfig::BROTLI Threads::Threads)

# zephlin_asset_table(<name> <root folder> <namespace> <files...>) appends the
# generated source to ZEPHLIN_ASSET_SOURCES.
function(zephlin_asset_table name root namespace)
  set(list_file ${CMAKE_BINARY_DIR}/assets/${name}.list)
  set(out ${CMAKE_BINARY_DIR}/assets/${name}.cpp)
  string(JOIN "\n" content ${ARGN})
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL content OR NOT EXISTS ${list_file})
    file(WRITE ${list_file} "${content}")
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND zephlin_asset_gen --root ${root} --list ${list_file} --namespace ${namespace} --out ${out}
    DEPENDS zephlin_asset_gen ${list_file} ${ARGN}
    COMMENT "Compressing the ${name} asset table"
    VERBATIM)
  set(ZEPHLIN_ASSET_SOURCES ${ZEPHLIN_ASSET_SOURCES} ${out} PARENT_SCOPE)
endfunction()

set(ZEPHLIN_ASSET_SOURCES "")
zephlin_asset_table(web ${CMAKE_SOURCE_DIR}/web zephlin::embedded ${ZEPHLIN_WEB_FILES})

# A small table from test data, exercising the generator on content the real
# web/ may lack (a script with CR LF ends, a file brotli cannot shrink, paths
# in subfolders). Only the unit tests refer to it, so the linker leaves it out
# of the program.
file(GLOB_RECURSE ZEPHLIN_ASSET_TABLE_FIXTURE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/shell/asset_table_fixture/*)
zephlin_asset_table(fixture ${CMAKE_SOURCE_DIR}/tests/unit/shell/asset_table_fixture zephlin::asset_fixture
  ${ZEPHLIN_ASSET_TABLE_FIXTURE_FILES})
