# Installation layout and the Debian package (cpack -G DEB). Only the client,
# its command-line tool and the tunnel service go in; release packages are built with the "release"
# preset of CMakePresets.json (scripts/package.sh).
include(GNUInstallDirs)

set(pkg_dir ${PROJECT_SOURCE_DIR}/packaging/linux)
set(pkg_out ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS lumaveil-vpn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lumaveil-widgets-tray LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/lumaveil-vpn)
if(TARGET lumaveil-tunneld)
  install(TARGETS lumaveil-tunneld RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tunneld/lumaveil-tunneld.service
                ${PROJECT_SOURCE_DIR}/tunneld/lumaveil-tunneld-protection.service DESTINATION lib/systemd/system)
  install(FILES ${PROJECT_SOURCE_DIR}/tunneld/lumaveil-tunneld.sysusers
          DESTINATION lib/sysusers.d RENAME lumaveil.conf)
endif()
install(FILES ${pkg_dir}/com.lumaveil.vpn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${pkg_dir}/com.lumaveil.vpn.metainfo.xml ${pkg_out}/com.lumaveil.vpn.metainfo.xml @ONLY)
install(FILES ${pkg_out}/com.lumaveil.vpn.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The application icon in the hicolor sizes, rendered from the artwork.
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_svg ${PROJECT_SOURCE_DIR}/tools/assets/art/icon.svg)
  set(icon_outputs)
  foreach(size 16 24 32 48 64 128 256 512)
    set(png ${pkg_out}/icons/${size}/lumaveil-vpn.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/icons/${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
      DEPENDS ${icon_svg} ${PROJECT_SOURCE_DIR}/tools/assets/art/mark.svg
      COMMENT "Rendering the ${size} px icon" VERBATIM)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(lumaveil_icons ALL DEPENDS ${icon_outputs})
  install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME lumaveil-vpn.svg)
endif()

# Debian's documentation files: the copyright and a compressed changelog.
configure_file(${pkg_dir}/changelog ${pkg_out}/changelog @ONLY)
add_custom_command(OUTPUT ${pkg_out}/changelog.gz
  COMMAND gzip -9nc ${pkg_out}/changelog > ${pkg_out}/changelog.gz
  DEPENDS ${pkg_out}/changelog VERBATIM)
add_custom_target(lumaveil_changelog ALL DEPENDS ${pkg_out}/changelog.gz)
install(FILES ${pkg_dir}/copyright ${pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumaveil-vpn)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumaveil-vpn)
set(CPACK_PACKAGE_VENDOR "Lumaveil")
set(CPACK_PACKAGE_CONTACT "Lumaveil <packages@lumaveil.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumaveil VPN desktop client")
set(CPACK_PACKAGE_DESCRIPTION "The Lumaveil VPN client and its WireGuard tunnel service.
Signs in with an account number, picks a server and connects through the
tunnel service, which runs as a systemd unit; members of the group lumaveil
may use it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMAVEIL_WEB_BASE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the shared-library scan cannot see: the QML modules the views import,
# OpenSSL's libcrypto (the updater opens it when first needed), the tools the
# tunnel service runs, and the group and unit helpers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libssl3, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtquick-shapes, qml6-module-qtqml-workerscript, qml6-module-qt-labs-platform, wireguard-tools, iproute2, nftables, adduser, init-system-helpers (>= 1.52)")
# The kernel's WireGuard serves where it exists; wireguard-go elsewhere.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wireguard-go")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${pkg_dir}/postinst ${pkg_dir}/prerm ${pkg_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The command-line tool, its manual page and its shell completions.
if(TARGET lumaveil)
  install(TARGETS lumaveil RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  add_custom_command(OUTPUT ${pkg_out}/lumaveil.1.gz
    COMMAND gzip -9nc ${pkg_dir}/cli/lumaveil.1 > ${pkg_out}/lumaveil.1.gz
    DEPENDS ${pkg_dir}/cli/lumaveil.1 VERBATIM)
  add_custom_target(lumaveil_manual ALL DEPENDS ${pkg_out}/lumaveil.1.gz)
  install(FILES ${pkg_out}/lumaveil.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${pkg_dir}/cli/lumaveil.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME lumaveil)
  install(FILES ${pkg_dir}/cli/_lumaveil DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  install(FILES ${pkg_dir}/cli/lumaveil.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
