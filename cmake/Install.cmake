# Installed like a Linux program (GNU install dirs): bin/servicekit and bin/kvb-sim, the bus library with
# its soname, header and pkg-config file, MainGUI.uir under share/servicekit, man pages, desktop entry,
# icon, bash completion and the udev rule. `cpack -G DEB` packages the same tree.
set(SK_DIST ${PROJECT_SOURCE_DIR}/dist)
set(SK_DATADIR ${CMAKE_INSTALL_DATADIR}/servicekit)

# The programs find the library through the system's folders; elsewhere (a private prefix) through
# their own place.
list(FIND CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" sk_libdir_is_system)
set(sk_programs)
foreach(program Servicekit kvb-sim)
  if(TARGET ${program})
    list(APPEND sk_programs ${program})
    if(sk_libdir_is_system EQUAL -1)
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
  endif()
endforeach()

install(TARGETS KVB_VOV2 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/bus/include/kvb_vov2.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
configure_file(${SK_DIST}/kvb_vov2.pc.in ${PROJECT_BINARY_DIR}/kvb_vov2.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kvb_vov2.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(sk_programs)
  install(TARGETS ${sk_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET Servicekit)
  # Linux commands are lower case; the build tree keeps the program's own name.
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(RENAME \"\${bin}/Servicekit\" \"\${bin}/servicekit\")
    list(TRANSFORM CMAKE_INSTALL_MANIFEST_FILES REPLACE \"/Servicekit$\" \"/servicekit\")")
endif()

# The pictures are looked up where MainGUI.uir is.
file(GLOB SK_CONTROLLER_PICTURES ${PROJECT_SOURCE_DIR}/resources/controller_*.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/MainGUI.uir ${SK_CONTROLLER_PICTURES} DESTINATION ${SK_DATADIR})
install(FILES ${SK_DIST}/servicekit.1 ${SK_DIST}/kvb-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SK_DIST}/servicekit.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SK_DIST}/servicekit.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# bash-completion loads a command's completion by the command's name.
foreach(command servicekit kvb-sim)
  install(FILES ${SK_DIST}/servicekit.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()
install(FILES ${SK_DIST}/60-servicekit.rules DESTINATION lib/udev/rules.d)

# The Debian package: dpkg-shlibdeps names the runtime libraries in Depends.
set(CPACK_PACKAGE_NAME servicekit)
set(CPACK_PACKAGE_VENDOR Servicekit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Service and parametrisation tool for RS485 door controllers")
set(CPACK_PACKAGE_CONTACT "Servicekit developers <servicekit@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bus)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
include(CPack)
