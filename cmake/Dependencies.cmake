# Every dependency comes from Debian's packages (scripts/install-deps).
set(Boost_NO_WARN_NEW_VERSIONS ON)
find_package(Boost 1.81.0 EXACT CONFIG REQUIRED
  COMPONENTS log log_setup regex locale filesystem thread date_time system json iostreams)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CapnProto CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3 fftw3f)
# Debian's shared serial HDF5, the library h5py loads too: one HDF5 per process.
pkg_check_modules(HDF5 REQUIRED IMPORTED_TARGET hdf5)

# muparserx ships neither a CMake package nor pkg-config on every release.
find_path(MUPARSERX_INCLUDE_DIR muparserx/mpParser.h REQUIRED)
find_library(MUPARSERX_LIBRARY muparserx REQUIRED)
add_library(muparserx::muparserx UNKNOWN IMPORTED)
set_target_properties(muparserx::muparserx PROPERTIES
  IMPORTED_LOCATION ${MUPARSERX_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${MUPARSERX_INCLUDE_DIR})

# Tracing: OTLP over gRPC. Debian ships pkg-config files for both.
pkg_check_modules(GRPCXX REQUIRED IMPORTED_TARGET grpc++ protobuf)
find_program(PROTOC_PROGRAM protoc REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
