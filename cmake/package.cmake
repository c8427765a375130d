# The release package: Tavirel-<version>-win64.zip holding Tavirel.exe and LEIA-ME.txt, made by
# the `package` target (`cmake --build --preset windows --target package`). The tools stay
# out of it: the user fetches yt-dlp.exe, ffmpeg.exe and deno.exe themselves (LEIA-ME.txt says
# where).
install(TARGETS Tavirel RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/LEIA-ME.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Tavirel)
set(CPACK_PACKAGE_VENDOR Kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "Tavirel-${PROJECT_VERSION}-win64")
# The files at the top of the archive: "Extract all" already makes a folder of the zip's name.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
