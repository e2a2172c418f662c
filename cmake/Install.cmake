# Installed like a Linux program (GNU install dirs): bin/servicekit and bin/kvb-sim, the bus library with
# its soname, header and pkg-config file, MainGUI.uir under share/servicekit, man pages, desktop entry,
# icon, bash completion and the udev rule. `cpack -G DEB` packages the same tree.
set(SK_DIST ${PROJECT_SOURCE_DIR}/dist)
set(SK_DATADIR ${CMAKE_INSTALL_DATADIR}/servicekit)

# Three packages: the program (servicekit), the library (libkvb-vov2-2) and its development files
# (libkvb-vov2-dev). What installs without naming a component goes with the program.

# The programs find the library through the system's folders; elsewhere (a private prefix) through
# their own place. The compiler's own link folders count as system folders (Debian's multiarch libdir).
set(sk_system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
list(FIND sk_system_libdirs "${CMAKE_INSTALL_FULL_LIBDIR}" sk_libdir_is_system)
set(sk_programs)
foreach(program Servicekit kvb-sim)
  if(TARGET ${program})
    list(APPEND sk_programs ${program})
    if(sk_libdir_is_system EQUAL -1)
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
  endif()
endforeach()

install(TARGETS KVB_VOV2 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/bus/include/kvb_vov2.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
# The version lives with the library target (bus/).
get_target_property(KVB_VERSION KVB_VOV2 VERSION)
configure_file(${SK_DIST}/kvb_vov2.pc.in ${PROJECT_BINARY_DIR}/kvb_vov2.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kvb_vov2.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

if(sk_programs)
  install(TARGETS ${sk_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The program's modules (the window, the log conversion), which it loads from its module folder.
foreach(module servicekit-window servicekit-logs)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${SK_MODULE_INSTALL_DIR})
  endif()
endforeach()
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
# Manual pages and the changelog install compressed, as Debian's policy asks (gzip -n: no time stamp).
find_program(SK_GZIP gzip REQUIRED)
set(sk_compressed)
foreach(file servicekit.1 kvb-sim.1 changelog)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/dist/${file}.gz
                     COMMAND ${SK_GZIP} -9nc ${SK_DIST}/${file} > ${PROJECT_BINARY_DIR}/dist/${file}.gz
                     DEPENDS ${SK_DIST}/${file} VERBATIM)
  list(APPEND sk_compressed ${PROJECT_BINARY_DIR}/dist/${file}.gz)
endforeach()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/dist)
add_custom_target(sk_dist ALL DEPENDS ${sk_compressed})
install(FILES ${PROJECT_BINARY_DIR}/dist/servicekit.1.gz ${PROJECT_BINARY_DIR}/dist/kvb-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SK_DIST}/servicekit.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SK_DIST}/servicekit.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# bash-completion loads a command's completion by the command's name.
foreach(command servicekit kvb-sim)
  install(FILES ${SK_DIST}/servicekit.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()
install(FILES ${SK_DIST}/60-servicekit.rules DESTINATION lib/udev/rules.d)
# Real-time priority for the port thread, granted to the group servicekit-rt that the package's postinst
# makes (under /etc when the prefix is /usr).
install(FILES ${SK_DIST}/servicekit-rt.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/security/limits.d)

# Each package's copyright and changelog.
file(STRINGS ${SK_DIST}/changelog sk_changelog_top LIMIT_COUNT 1)
if(NOT sk_changelog_top MATCHES "^servicekit \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/changelog's first entry is not for version ${PROJECT_VERSION}")
endif()
set(sk_packages servicekit libkvb-vov2-2 libkvb-vov2-dev)
set(sk_components program library development)
foreach(package component IN ZIP_LISTS sk_packages sk_components)
  install(FILES ${SK_DIST}/copyright ${PROJECT_BINARY_DIR}/dist/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The Debian packages. dpkg-shlibdeps names the system's libraries in Depends; the library is found in
# the build tree and named by hand. The window draws with DejaVu and needs Qt's platform plugins.
# Each package's binaries are stripped; their debug symbols go into a -dbgsym package beside it.
set(CPACK_PACKAGE_NAME servicekit)
set(CPACK_PACKAGE_VENDOR Servicekit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A role address, as in dist/changelog and dist/copyright: the project has no mail domain of its own
# yet, and .invalid is reserved so that it can be no one else's.
set(CPACK_PACKAGE_CONTACT "Servicekit maintainers <maintainers@servicekit.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bus)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(sk_library_depends "libkvb-vov2-2 (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME servicekit)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "${sk_library_depends}, fonts-dejavu-core, qt6-qpa-plugins")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS udev)
# The postinst makes the group that the limits.d rule grants real-time priority to.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA ${SK_DIST}/postinst ${SK_DIST}/conffiles)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "service and parametrisation tool for RS485 door controllers
Servicekit reads a door controller's whole parameter list over the RS485
bus, edits it and writes it back with a text report, in a window or from
the command line. It also drives the door, shows the controller's
display, inputs, outputs and error memory, programs the time switch,
converts the controller's event logs into workbooks and runs production
tests.

The package also brings kvb-sim, a simulated bus and door controller on
a pseudo-terminal, and a udev rule for USB serial adapters.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkvb-vov2-2)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "RS485 bus library of Servicekit
The bus library owns the serial port, lists the ports and follows
plugged adapters, finds the bus variant, sends and receives the bus
frames of door controllers and reports every bus event to its caller.")
# The library loads libsystemd itself when it asks RealtimeKit for real-time priority, so shlibdeps
# cannot see it; without it a port thread runs at normal priority.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS libsystemd0)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The library's folder is searched by ldconfig through a trigger, not from the maintainer scripts.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${SK_DIST}/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebWithoutLdconfigScripts.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkvb-vov2-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${sk_library_depends}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "RS485 bus library of Servicekit (development files)
The header kvb_vov2.h, the link libKVB_VOV2.so and the pkg-config file
kvb_vov2.pc for programs that use Servicekit's bus library.")
include(CPack)
