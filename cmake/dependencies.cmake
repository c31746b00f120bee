find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# MPFR must be the thread-safe 4.2.2 build that the setup installs; the system
# copy is only a fallback so that model code builds before the setup has run.
# Forget the libraries found for another prefix when the prefix changes.
if(NOT "${TALMOR_MPFR_PREFIX}" STREQUAL "${TALMOR_MPFR_PREFIX_USED}")
  unset(TALMOR_MPFR_LIB CACHE)
  unset(TALMOR_MPFR_INCLUDE CACHE)
  set(TALMOR_MPFR_PREFIX_USED "${TALMOR_MPFR_PREFIX}" CACHE INTERNAL "")
endif()
if(TALMOR_MPFR_PREFIX)
  find_library(TALMOR_MPFR_LIB mpfr PATHS ${TALMOR_MPFR_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
  find_path(TALMOR_MPFR_INCLUDE mpfr.h PATHS ${TALMOR_MPFR_PREFIX}/include NO_DEFAULT_PATH REQUIRED)
else()
  find_library(TALMOR_MPFR_LIB mpfr REQUIRED)
  find_path(TALMOR_MPFR_INCLUDE mpfr.h REQUIRED)
endif()
find_library(TALMOR_GMP_LIB gmp REQUIRED)
add_library(talmor_mpfr INTERFACE)
target_include_directories(talmor_mpfr INTERFACE ${TALMOR_MPFR_INCLUDE})
target_link_libraries(talmor_mpfr INTERFACE ${TALMOR_MPFR_LIB} ${TALMOR_GMP_LIB})
