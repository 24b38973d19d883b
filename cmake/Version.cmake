# The release version in the module: a header for the C++ code (configured
# from project(VERSION) in CMakeLists.txt) and, on Windows, the DLL's version
# resource, which Explorer shows in the file's properties.
configure_file(${PROJECT_SOURCE_DIR}/module/version.h.in
               ${PROJECT_BINARY_DIR}/generated/module/version.h @ONLY)
# Also for the folders added later: the fuzz and robustness builds compile
# the module's source into their own programs.
target_include_directories(Kessrond PRIVATE ${PROJECT_BINARY_DIR}/generated)
include_directories(${PROJECT_BINARY_DIR}/generated)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(KESSROND_ARCH_NAME "32-bit")
  else()
    set(KESSROND_ARCH_NAME "64-bit")
  endif()
  enable_language(RC)
  configure_file(${PROJECT_SOURCE_DIR}/module/version.rc.in
                 ${PROJECT_BINARY_DIR}/generated/module/version.rc @ONLY)
  target_sources(Kessrond PRIVATE ${PROJECT_BINARY_DIR}/generated/module/version.rc)
endif()
