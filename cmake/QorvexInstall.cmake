# What `cmake --install build --prefix P` puts under P: the C library with its
# soname, the public headers, a pkg-config file and a CMake package, and the
# Python package where the pinned interpreter looks for that prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QORVEX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Qorvex)

# ---- C library ----
install(TARGETS qorvex EXPORT QorvexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development COMPONENT Runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/qorvex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT Development FILES_MATCHING PATTERN "*.h")

install(EXPORT QorvexTargets NAMESPACE Qorvex:: DESTINATION ${QORVEX_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QorvexConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/QorvexConfig.cmake INSTALL_DESTINATION ${QORVEX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/QorvexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/QorvexConfig.cmake ${CMAKE_BINARY_DIR}/install/QorvexConfigVersion.cmake
  DESTINATION ${QORVEX_INSTALL_CMAKEDIR} COMPONENT Development)

# The prefix is known only when installing (--prefix overrides the configured
# one), so qorvex.pc is written then, from a template configured now.
set(QORVEX_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(${CMAKE_SOURCE_DIR}/cmake/qorvex.pc.in ${CMAKE_BINARY_DIR}/install/qorvex.pc.in @ONLY)
install(CODE "configure_file(\"${CMAKE_BINARY_DIR}/install/qorvex.pc.in\" \"${CMAKE_BINARY_DIR}/install/qorvex.pc\" @ONLY)"
  COMPONENT Development)
install(FILES ${CMAKE_BINARY_DIR}/install/qorvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# ---- Python package ----
# Relative to the prefix. The extension is built for this interpreter's ABI,
# so the directory names its version: the posix_prefix scheme's platlib, with
# Debian's dist-packages in place of site-packages where the interpreter is
# Debian's (whose sys.path has PREFIX/lib/python3.N/dist-packages for
# /usr/local and /usr, and no site-packages).
if(NOT QORVEX_INSTALL_PYTHONDIR)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} -c [=[
import sysconfig
d = sysconfig.get_path("platlib", "posix_prefix", vars={"base": "", "platbase": ""}).lstrip("/")
if "deb_system" in sysconfig.get_scheme_names():
    d = d.replace("site-packages", "dist-packages")
print(d)
]=]
    OUTPUT_VARIABLE qorvex_pythondir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(QORVEX_INSTALL_PYTHONDIR ${qorvex_pythondir} CACHE STRING
      "Directory below the install prefix for the qorvex Python package")
endif()
install(TARGETS core LIBRARY DESTINATION ${QORVEX_INSTALL_PYTHONDIR}/qorvex COMPONENT Python)
install(FILES ${CMAKE_SOURCE_DIR}/python/qorvex/__init__.py DESTINATION ${QORVEX_INSTALL_PYTHONDIR}/qorvex
  COMPONENT Python)
