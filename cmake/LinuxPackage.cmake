# Installing on Linux: the launcher and its icon in a folder of their own (the
# windows find res/launcher.ico beside the executable), a command on PATH that
# links to it, the desktop entry and the icon theme's pictures. CPack makes a
# .deb of the same, depending on the libraries the launcher links.
set(TALLEMOR_INSTALL_FOLDER "lib/tallemor-launcher")

install(TARGETS tallemor_launcher RUNTIME DESTINATION "${TALLEMOR_INSTALL_FOLDER}")
install(FILES "${PROJECT_SOURCE_DIR}/res/launcher.ico" DESTINATION "${TALLEMOR_INSTALL_FOLDER}/res")

# The launcher resolves the link, so it still finds its own folder.
set(command_link "${CMAKE_BINARY_DIR}/package/tallemor-launcher")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
file(CREATE_LINK "../${TALLEMOR_INSTALL_FOLDER}/tallemor_launcher" "${command_link}" SYMBOLIC)
install(FILES "${command_link}" DESTINATION bin)

install(FILES "${PROJECT_SOURCE_DIR}/res/tallemor-launcher.desktop" DESTINATION share/applications)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/res/icons/" DESTINATION share/icons)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallemor-launcher)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tallemor")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher for the Tallemor game client")
set(CPACK_PACKAGE_DESCRIPTION
  "Signs players in to the game's account service, manages their characters, brings the installed game files up to date and starts the client qorvex.exe, through Wine on Linux.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tallemor Launcher maintainers <launcher@example.net>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl and libzip are loaded when first needed, so the scan of the
# program's libraries can't see them. libcurl 7.85 brought
# CURLOPT_PROTOCOLS_STR, libzip 1.7 zip_compression_method_supported.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libzip4 (>= 1.7.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine")
include(CPack)
