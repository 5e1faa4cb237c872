# Shared build settings and the helpers every folder uses.

set(QM_COMPANY_NAME "Brightquill Software")
set(QM_PRODUCT_NAME "Quillmark")
set(QM_VERSION_TEXT "1.00.00")
set(QM_VERSION_COMMAS "1,0,0,0")

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00 _WIN32_IE=0x0A00)
  # Every program stands alone on a Windows machine: no MinGW runtime DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)

  # CTest runs the Windows programs through Wine in the build tree's prefix.
  set(QM_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${QM_ROOT}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
else()
  # The portable code is also checked natively under the sanitizers.
  set(QM_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QM_SANITIZE} -g)
  add_link_options(${QM_SANITIZE})
endif()

# Version information and the application manifest for a Windows binary.
#   qm_windows_resources(target DESCRIPTION text [MANIFEST file] [RC files...])
function(qm_windows_resources target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;MANIFEST" "RC" ${ARGN})
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "SHARED_LIBRARY")
    set(QM_FILE_NAME "${target}.dll")
    set(QM_FILE_TYPE "VFT_DLL")
  else()
    set(QM_FILE_NAME "${target}.exe")
    set(QM_FILE_TYPE "VFT_APP")
  endif()
  set(QM_FILE_DESCRIPTION "${ARG_DESCRIPTION}")
  if(ARG_MANIFEST)
    set(QM_MANIFEST_FILE "${ARG_MANIFEST}")
  else()
    set(QM_MANIFEST_FILE "${QM_ROOT}/app/resources/Quillmark.exe.manifest")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${QM_ROOT}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc} ${ARG_RC})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${QM_MANIFEST_FILE})
  if(NOT ARG_MANIFEST)
    # The application manifest names Nodewick's assembly: the program does
    # not start without Nodewick.dll beside it.
    add_dependencies(${target} Nodewick)
  endif()
endfunction()

# googletest from Debian's sources, built with the same compiler as the tests.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# A test program of googletest cases.
#   qm_add_test(name SOURCES files... [LIBS libs...] [WINDOW] [LOCK resource])
# WINDOW marks tests that open windows: they run one at a time on the display.
# LOCK keeps the program's tests from running beside other holders of the
# same resource (a shared folder whose contents a test counts).
function(qm_add_test name)
  cmake_parse_arguments(ARG "WINDOW" "LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qm_test_support gtest_main)
  target_include_directories(${name} PRIVATE ${QM_ROOT})
  target_compile_definitions(${name} PRIVATE QM_SHARED_DIR="${QM_SHARED_DIR}")
  set(props "")
  if(ARG_WINDOW)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(ARG_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(WIN32)
    qm_windows_resources(${name} DESCRIPTION "Quillmark tests")
    # Long timeouts: the first Wine start of a fresh prefix is slow.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 120 ${props})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120 ${props})
  endif()
endfunction()

# Every test_*.cpp of the current folder becomes one test program; a file
# whose name ends in _ui opens windows and runs alone on the display.
#   qm_add_test_folder([LIBS libs...] [LOCKED program resource])
function(qm_add_test_folder)
  cmake_parse_arguments(ARG "" "" "LIBS;LOCKED" ${ARGN})
  set(locked_program "")
  set(locked_resource "")
  if(ARG_LOCKED)
    list(GET ARG_LOCKED 0 locked_program)
    list(GET ARG_LOCKED 1 locked_resource)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(file IN LISTS tests)
    get_filename_component(name ${file} NAME_WE)
    set(lock "")
    if(name STREQUAL locked_program)
      set(lock LOCK ${locked_resource})
    endif()
    if(name MATCHES "_ui$")
      qm_add_test(${name} SOURCES ${file} LIBS ${ARG_LIBS} WINDOW ${lock})
    else()
      qm_add_test(${name} SOURCES ${file} LIBS ${ARG_LIBS} ${lock})
    endif()
  endforeach()
endfunction()

# A native tool or benchmark that must not measure the sanitizers the native
# tree puts on everything else: their options taken off, optimised.
function(qm_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
  target_compile_options(${target} PRIVATE -O2)
endfunction()

# A libFuzzer target of the native (clang) tree, and its short run as a test.
#   qm_add_fuzz_target(name SOURCES files... [LIBS libs...] [OPTIONS compile options...] ARGS run arguments...)
# Outside the native clang tree nothing is added.
function(qm_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;OPTIONS;ARGS" ${ARGN})
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${QM_ROOT})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${ARG_OPTIONS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_test(NAME ${name}.ShortRun COMMAND ${name} ${ARG_ARGS})
endfunction()

