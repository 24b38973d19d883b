# The GEGL operations through the gegl tool against the filters' words.
# Included by tests/CMakeLists.txt at the end of the top folder's configure,
# so paths are spelt out: this folder is CMAKE_CURRENT_LIST_DIR, and what
# the tests write goes to <build>/tests/gegl.
if(NOT TARGET kessrond_gegl)
  return()
endif()
set(gegl_tests_dir ${PROJECT_BINARY_DIR}/tests/gegl)
add_executable(gegl_check ${CMAKE_CURRENT_LIST_DIR}/gegl_check.c)
set_target_properties(gegl_check PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
                      RUNTIME_OUTPUT_DIRECTORY ${gegl_tests_dir})
target_link_libraries(gegl_check PRIVATE Kessrond::kessrond_static PkgConfig::GEGL)

find_program(KESSROND_GEGL_TOOL gegl)
if(NOT KESSROND_GEGL_TOOL)
  message(STATUS "No GEGL operation tests: the gegl tool is missing (./deps.sh gegl)")
  return()
endif()
add_test(NAME gegl/operations
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/gegl_test.sh
                 $<TARGET_FILE_DIR:kessrond_gegl> $<TARGET_FILE:gegl_check>
                 ${KESSROND_GEGL_SYSTEM_DIR} ${gegl_tests_dir}/work)
set_tests_properties(gegl/operations PROPERTIES TIMEOUT 900)
add_test(NAME gegl/install
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/gegl_install_test.sh ${PROJECT_BINARY_DIR}
                 ${gegl_tests_dir}/install-work)

# Under the sanitizers the plug-in needs their runtimes in the gegl tool,
# which is not built with them: loaded first, leak reports off (GEGL's own).
if(KESSROND_SANITIZE)
  if(CMAKE_C_COMPILER_ID STREQUAL "GNU")
    set_tests_properties(gegl/operations gegl/install PROPERTIES
                         ENVIRONMENT "${KESSROND_SANITIZER_PRELOAD_ENV}")
  else()
    set_tests_properties(gegl/operations gegl/install PROPERTIES DISABLED TRUE)
  endif()
endif()
