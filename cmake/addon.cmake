# The addon folder as an engine user installs it: the .gdextension file beside
# bin/, which holds the library and the shared libraries it loads through
# RUNPATH $ORIGIN, and the licences. The soname files are the ones the
# .gdextension file lists.
set(TALMOR_ADDON_DIR ${CMAKE_BINARY_DIR}/addons/talmor_terrain)
configure_file(${CMAKE_SOURCE_DIR}/addons/talmor_terrain/talmor_terrain.gdextension
  ${TALMOR_ADDON_DIR}/talmor_terrain.gdextension COPYONLY)

function(talmor_ship_soname var lib soname)
  get_filename_component(dir ${lib} DIRECTORY)
  if(NOT EXISTS ${dir}/${soname})
    message(FATAL_ERROR "${soname} not found beside ${lib}")
  endif()
  file(REAL_PATH ${dir}/${soname} real)
  set(${var} ${real} PARENT_SCOPE)
endfunction()
talmor_ship_soname(TALMOR_MPFR_SHIPPED ${TALMOR_MPFR_LIB} libmpfr.so.6)
talmor_ship_soname(TALMOR_GMP_SHIPPED ${TALMOR_GMP_LIB} libgmp.so.10)

# Copied at build time, and again whenever a copy is missing or out of date.
set(TALMOR_ADDON_BIN ${TALMOR_ADDON_DIR}/bin)
add_custom_command(OUTPUT ${TALMOR_ADDON_BIN}/libmpfr.so.6 ${TALMOR_ADDON_BIN}/libgmp.so.10
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TALMOR_ADDON_BIN}
  COMMAND ${CMAKE_COMMAND} -E copy ${TALMOR_MPFR_SHIPPED} ${TALMOR_ADDON_BIN}/libmpfr.so.6
  COMMAND ${CMAKE_COMMAND} -E copy ${TALMOR_GMP_SHIPPED} ${TALMOR_ADDON_BIN}/libgmp.so.10
  DEPENDS ${TALMOR_MPFR_SHIPPED} ${TALMOR_GMP_SHIPPED}
  VERBATIM)

# The licences travel with the libraries: the library's own beside the
# .gdextension file, and under licenses/ the notice and texts for MPFR and GMP,
# kept in the repository so that the build reads no machine path for them.
file(GLOB TALMOR_LICENSE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/addons/talmor_terrain/licenses/*)
set(TALMOR_ADDON_LICENSES ${TALMOR_ADDON_DIR}/LICENSE)
add_custom_command(OUTPUT ${TALMOR_ADDON_DIR}/LICENSE
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${TALMOR_ADDON_DIR}/LICENSE
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE
  VERBATIM)
foreach(src ${TALMOR_LICENSE_SOURCES})
  get_filename_component(name ${src} NAME)
  set(out ${TALMOR_ADDON_DIR}/licenses/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TALMOR_ADDON_DIR}/licenses
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out}
    DEPENDS ${src}
    VERBATIM)
  list(APPEND TALMOR_ADDON_LICENSES ${out})
endforeach()

add_custom_target(talmor_addon_dependencies
  DEPENDS ${TALMOR_ADDON_BIN}/libmpfr.so.6 ${TALMOR_ADDON_BIN}/libgmp.so.10 ${TALMOR_ADDON_LICENSES})
add_dependencies(talmor_terrain talmor_addon_dependencies)
