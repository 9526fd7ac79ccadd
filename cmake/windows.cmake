# windows.cmake — the Windows programs, included by the top CMakeLists.txt in a mingw-w64 build:
# palune.exe, palune.scr (the same driver as a screensaver), palune-capture.exe, and the zip
# that carries them with the licence and a short README.txt.

# libpng from its unpacked source (scripts/win-libpng.sh), with its own default configuration.
set(PALUNE_LIBPNG_SOURCE "" CACHE PATH "libpng's unpacked source, from scripts/win-libpng.sh")
if(NOT EXISTS ${PALUNE_LIBPNG_SOURCE}/png.c)
  message(FATAL_ERROR "PALUNE_LIBPNG_SOURCE must name libpng's source: see scripts/win-libpng.sh")
endif()
set(ZLIB_USE_STATIC_LIBS ON)  # the programs then need only the DLLs every Windows has
find_package(ZLIB REQUIRED)
configure_file(${PALUNE_LIBPNG_SOURCE}/scripts/pnglibconf.h.prebuilt
  ${CMAKE_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
set(png_sources png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
  pngtrans pngwio pngwrite pngwtran pngwutil)
list(TRANSFORM png_sources PREPEND ${PALUNE_LIBPNG_SOURCE}/)
list(TRANSFORM png_sources APPEND .c)
add_library(png_static STATIC ${png_sources})
target_include_directories(png_static SYSTEM PUBLIC ${PALUNE_LIBPNG_SOURCE} ${CMAKE_BINARY_DIR}/libpng)
target_compile_options(png_static PRIVATE -w)  # libpng's own code, not held to our warnings
target_link_libraries(png_static PUBLIC ZLIB::ZLIB)
add_library(PNG::PNG ALIAS png_static)
find_package(Threads REQUIRED)

# Each program's icon and version information, from one resource script; the program's own
# names come from a header made for it (windres passes definitions with spaces badly).
enable_language(RC)
function(palune_resources target file description)
  set(dir ${CMAKE_BINARY_DIR}/resources/${target})
  file(WRITE ${dir}/palune-rc.h "#define PALUNE_FILE \"${file}\"\n"
    "#define PALUNE_DESCRIPTION \"${description}\"\n"
    "#define PALUNE_VERSION \"${PROJECT_VERSION}\"\n"
    "#define PALUNE_MAJOR ${PROJECT_VERSION_MAJOR}\n#define PALUNE_MINOR ${PROJECT_VERSION_MINOR}\n")
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32.rc)
  target_include_directories(${target} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/data/icons)
endfunction()

# The demo and the screensaver: one driver, the screensaver's conventions chosen at compile
# time. Both are GUI programs (no console window of their own); winmm for timeBeginPeriod.
add_executable(palune WIN32 src/platform/win32.cpp)
add_executable(palune-scr WIN32 src/platform/win32.cpp)
target_compile_definitions(palune-scr PRIVATE PALUNE_SAVER)
set_target_properties(palune-scr PROPERTIES OUTPUT_NAME palune SUFFIX .scr)
foreach(t palune palune-scr)
  target_link_libraries(${t} PRIVATE palune_frame palune_show winmm)
endforeach()
palune_resources(palune palune.exe "PALUNE, a one-minute animation")
palune_resources(palune-scr palune.scr "PALUNE screensaver")

add_executable(palune-capture tools/capture.cpp tools/png_file.cpp tools/win32_file.cpp)
target_link_libraries(palune-capture PRIVATE palune_frame palune_show PNG::PNG Threads::Threads)
palune_resources(palune-capture palune-capture.exe "PALUNE frames as video or pictures")

set(zip palune-${PROJECT_VERSION}-windows-x86_64.zip)
# The texts with Windows' line ends, for any editor there.
configure_file(data/README-windows.txt text/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE text/LICENSE @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf zip ${zip}
  COMMAND ${CMAKE_COMMAND} -E make_directory zip
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:palune> $<TARGET_FILE:palune-scr>
    $<TARGET_FILE:palune-capture> ${CMAKE_BINARY_DIR}/text/LICENSE zip
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/text/README.txt zip/README.txt
  COMMAND ${CMAKE_COMMAND} -E chdir zip zip -q -X ../${zip} palune.exe palune.scr
    palune-capture.exe LICENSE README.txt
  COMMAND ${CMAKE_COMMAND} -E rm -rf zip
  DEPENDS palune palune-scr palune-capture ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/data/README-windows.txt
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} VERBATIM)
add_custom_target(windows-zip ALL DEPENDS ${zip})

if(PALUNE_TESTS)
  enable_testing()
  # GoogleTest from Debian's source, built for Windows here.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(tests)
endif()
