# The Debian package, made by CPack from the install rules:
#   cmake --build build --target package   ->   build/terminal-serie_<version>_<arch>.deb
# Its copyright, changelog and man pages are installed from docs/; lintian
# checks it (scripts/probar-paquete). A native package: the version has no
# Debian revision, and the changelog is changelog.gz.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME terminal-serie)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop terminal for one serial line")
set(CPACK_PACKAGE_DESCRIPTION "Pick one of the ports COM1 to COM9 and its line settings, open the
port, watch every received byte and send lines with a chosen line ending.
COM1 to COM9 are mapped to devices such as USB serial adapters on the
command line, in the environment or in a settings file. A loopback device
for trying the terminal without hardware is included.")
# No address exists for the project yet; .invalid says so rather than invent one.
set(CPACK_PACKAGE_CONTACT "terminal-serie maintainers <maintainers@terminal-serie.invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads these at run time, so dpkg-shlibdeps cannot see them: the window
# system plugins (X11, Wayland, offscreen), the reader of the SVG icon, and
# Qt's own Spanish for its dialogs and standard buttons.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# As dh_strip does it: see instalarPrograma().
set(CPACK_STRIP_FILES ON)
include(CPack)
