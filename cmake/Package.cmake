# The Windows release zip, made by CPack:
#   cmake --build --preset windows-x86 --target package   # Kessrond-VERSION-win32.zip
#   cmake --build --preset windows-x64 --target package   # Kessrond-VERSION-win64.zip
# in the build folder, each with its SHA-256 beside it (.zip.sha256). The zip
# holds one folder of the same name with Kessrond.dll, README.txt for the
# host's users and LICENSE.txt; tests/release/wine_zip_test.sh runs the Lua
# suites from the unpacked folder under wine.
if(NOT WIN32)
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KESSROND_ZIP_ARCH win32)
  set(KESSROND_ZIP_BITS 32)
else()
  set(KESSROND_ZIP_ARCH win64)
  set(KESSROND_ZIP_BITS 64)
endif()

# The workbench page, when there is one (cmake/Workbench.cmake): the same
# file for every platform, opened from the folder in any browser.
set(KESSROND_ZIP_WORKBENCH "")
if(KESSROND_HAVE_WORKBENCH)
  install(FILES ${KESSROND_WORKBENCH_PAGE} DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
  set(CPACK_KESSROND_WORKBENCH kessrond-workbench.html)
  set(KESSROND_ZIP_WORKBENCH
      "  kessrond-workbench.html\r\n                 every filter on your own picture in a web browser (open it\r\n                 from this folder; nothing is sent anywhere), and the call\r\n                 for your script with its numbers, to copy")
endif()

# Text files with Windows line ends, for the host's users.
set(package_dir ${PROJECT_BINARY_DIR}/package)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/README.txt.in ${package_dir}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${package_dir}/LICENSE.txt
               @ONLY NEWLINE_STYLE CRLF)

# Only the "release" component goes into the zip: the DLL at the top of the
# folder, not in the lib/lua/5.1 tree that `cmake --install` uses. A plain
# `cmake --install` leaves the component out, so it places the DLL once.
install(TARGETS Kessrond LIBRARY DESTINATION . COMPONENT release EXCLUDE_FROM_ALL
                         RUNTIME DESTINATION . COMPONENT release EXCLUDE_FROM_ALL)
install(FILES ${package_dir}/README.txt ${package_dir}/LICENSE.txt DESTINATION . COMPONENT release
        EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Kessrond)
set(CPACK_PACKAGE_VENDOR "The Kessrond developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Kessrond-${PROJECT_VERSION}-${KESSROND_ZIP_ARCH})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Image filters for Lua 5.1 hosts (${KESSROND_ZIP_BITS}-bit Windows)")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};release;/")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
