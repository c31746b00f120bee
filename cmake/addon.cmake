# The addon folder as an engine user installs it: the .gdextension file beside
# bin/, which holds the library and the shared libraries it loads through
# RUNPATH $ORIGIN. The soname files are the ones the .gdextension file lists.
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
add_custom_target(talmor_addon_dependencies
  DEPENDS ${TALMOR_ADDON_BIN}/libmpfr.so.6 ${TALMOR_ADDON_BIN}/libgmp.so.10)
add_dependencies(talmor_terrain talmor_addon_dependencies)
