# What LEEMAP installs and how it is packaged, in one place.
#
# A program, a manual page or a plugin joins the installation and the Debian package by one call
# where it is built, so that the package holds, and its description names, just what this
# configuration builds:
#
#   leemap_install_program(leemap-map MANUAL man/leemap-map.1
#                          DESCRIPTION "leemap-map classifies GeoTIFF rasters for many directions")
#   leemap_install_plugin(qgis/leemap
#                         DESCRIPTION "a QGIS Processing plugin runs leemap-map")
#
# leemap_package(), called once at the end of the top-level CMakeLists.txt, adds the documentation
# and sets up the package: `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

set(LEEMAP_PACKAGE_MAINTAINER "LEEMAP developers <leemap@example.org>"
    CACHE STRING "The package's maintainer, \"Name <e-mail address>\" (the default is a placeholder)")

find_program(LEEMAP_GZIP gzip)

include("${CMAKE_CURRENT_LIST_DIR}/PackageDescription.cmake")

# Installs a manual page compressed, as the manual reader and the package expect it. The page is
# compressed by the build, without name or time stamp, so that the same page gives the same bytes.
function(leemap_install_manual page)
  if(NOT LEEMAP_GZIP)
    message(FATAL_ERROR "gzip not found: the manual pages cannot be compressed (apt-get install gzip)")
  endif()
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "[0-9]$" section "${name}")
  set(source "${PROJECT_SOURCE_DIR}/${page}")
  set(compressed "${PROJECT_BINARY_DIR}/man/${name}.gz")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${PROJECT_BINARY_DIR}/man/${name}"
    COMMAND ${LEEMAP_GZIP} -9 -n -f "${PROJECT_BINARY_DIR}/man/${name}"
    DEPENDS "${source}"
    COMMENT "Compressing the manual page ${name}"
    VERBATIM)
  add_custom_target("manual_${name}" ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()

# Installs a program with its manual page; DESCRIPTION is its clause of the package description.
function(leemap_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "MANUAL;DESCRIPTION" "")
  install(TARGETS ${target} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  leemap_install_manual("${ARG_MANUAL}")
  if(ARG_DESCRIPTION)
    leemap_describe_in_package("${ARG_DESCRIPTION}")
  endif()
endfunction()

# Installs a QGIS plugin's folder where QGIS looks for the plugins of the system (with the prefix
# /usr, where Debian's QGIS finds them); the package then suggests QGIS.
function(leemap_install_plugin folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESCRIPTION" "")
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/qgis/python/plugins"
          PATTERN "__pycache__" EXCLUDE
          PATTERN "*.py[co]" EXCLUDE)
  set_property(GLOBAL APPEND PROPERTY LEEMAP_PACKAGE_SUGGESTS qgis)
  if(ARG_DESCRIPTION)
    leemap_describe_in_package("${ARG_DESCRIPTION}")
  endif()
endfunction()

# Installs a Python package's files and its compiled module where the system's Python finds
# Debian's modules (lib/python3/dist-packages under the prefix); DEPENDS joins the package's
# dependencies, SUGGESTS its suggestions.
function(leemap_install_python_package)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "SOURCE_DIR;MODULE;DEPENDS;DESCRIPTION" "FILES;SUGGESTS")
  set(destination "lib/python3/dist-packages/leemap")
  list(TRANSFORM ARG_FILES PREPEND "${ARG_SOURCE_DIR}/")
  install(FILES ${ARG_FILES} DESTINATION "${destination}")
  install(TARGETS ${ARG_MODULE} LIBRARY DESTINATION "${destination}")
  set_property(GLOBAL APPEND PROPERTY LEEMAP_PACKAGE_DEPENDS "${ARG_DEPENDS}")
  set_property(GLOBAL APPEND PROPERTY LEEMAP_PACKAGE_SUGGESTS ${ARG_SUGGESTS})
  if(ARG_DESCRIPTION)
    leemap_describe_in_package("${ARG_DESCRIPTION}")
  endif()
endfunction()

# The documentation, and the package of everything installed.
function(leemap_package)
  set(docdir "${CMAKE_INSTALL_DOCDIR}")
  install(FILES README.md DESTINATION "${docdir}")
  install(FILES docs/sample-preview.png docs/sample-rose.png DESTINATION "${docdir}/docs")
  install(FILES sample/olinda.img sample/olinda.doc sample/idrisi.env sample/answers.txt sample/PROVENANCE.md
                sample/olinda_dem_utm25s.tif sample/olinda_rose.csv
          DESTINATION "${docdir}/examples")
  install(FILES packaging/copyright DESTINATION "${docdir}")

  # The changelog of a native package, compressed as the package's documentation expects.
  set(LEEMAP_VERSION "${PROJECT_VERSION}")
  configure_file(packaging/changelog.in "${PROJECT_BINARY_DIR}/packaging/changelog.in" @ONLY)
  set(changelog "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
  add_custom_command(OUTPUT "${changelog}"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_BINARY_DIR}/packaging/changelog.in"
            "${PROJECT_BINARY_DIR}/packaging/changelog"
    COMMAND ${LEEMAP_GZIP} -9 -n -f "${PROJECT_BINARY_DIR}/packaging/changelog"
    DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog.in"
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(leemap_changelog ALL DEPENDS "${changelog}")
  install(FILES "${changelog}" DESTINATION "${docdir}")

  string(CONCAT intro
    "LEEMAP classifies every cell of an elevation raster as protected from or exposed to a wind "
    "of a given direction: sheltered by the terrain upwind below a surface that descends at an "
    "inflection angle. The console program leemap reads and writes Idrisi rasters.")
  set(outro "The documentation folder holds a sample elevation raster, the answers to try leemap on it and a wind rose to try leemap-map --rose.")
  get_property(clauses GLOBAL PROPERTY LEEMAP_PACKAGE_CLAUSES)
  leemap_package_description("${intro}" "${clauses}" "${outro}" description)
  set(CPACK_PACKAGE_NAME leemap)
  set(CPACK_PACKAGE_VENDOR "LEEMAP developers")
  set(CPACK_PACKAGE_CONTACT "${LEEMAP_PACKAGE_MAINTAINER}")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maps topographic exposure to wind on elevation rasters")
  set(CPACK_PACKAGE_DESCRIPTION "${description}")
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  get_property(depends GLOBAL PROPERTY LEEMAP_PACKAGE_DEPENDS)
  if(depends)
    list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  endif()
  get_property(suggests GLOBAL PROPERTY LEEMAP_PACKAGE_SUGGESTS)
  if(suggests)
    list(REMOVE_DUPLICATES suggests)
    list(JOIN suggests ", " CPACK_DEBIAN_PACKAGE_SUGGESTS)
  endif()
  include(CPack)
endfunction()
