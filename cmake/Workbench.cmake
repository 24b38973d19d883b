# The workbench page (web/), which the web preset builds with emscripten:
# when it is there, `cmake --install` puts it into share/kessrond and the
# Windows release zip holds it beside the DLL (the page is the same file for
# every platform). KESSROND_WORKBENCH_PAGE names it; the default is the web
# preset's build, which ./test.sh makes before the Windows zips. Without it
# everything else builds as before.
set(KESSROND_WORKBENCH_PAGE "${PROJECT_SOURCE_DIR}/build/web/web/kessrond-workbench.html" CACHE FILEPATH
    "The workbench page to install and to put into the Windows zip (cmake --preset web builds it)")
set(KESSROND_HAVE_WORKBENCH OFF)
if(KESSROND_WORKBENCH_PAGE AND EXISTS "${KESSROND_WORKBENCH_PAGE}")
  set(KESSROND_HAVE_WORKBENCH ON)
  # Not in a build of the module alone (the rock), which installs nothing else.
  if(NOT WIN32 AND KESSROND_INSTALL_LIBRARY)
    include(GNUInstallDirs)
    install(FILES "${KESSROND_WORKBENCH_PAGE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/kessrond)
  endif()
  message(STATUS "The workbench page: ${KESSROND_WORKBENCH_PAGE}")
else()
  message(STATUS "No workbench page at ${KESSROND_WORKBENCH_PAGE} (cmake --preset web builds it)")
endif()
