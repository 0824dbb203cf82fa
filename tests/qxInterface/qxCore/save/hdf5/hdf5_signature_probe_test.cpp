#include "qxInterface/qxCore/save/hdf5/hdf5_signature_probe.hpp"

#include "qxInterface/qxCore/save/hdf5/hdf5_library.hpp"
#include "support/exception_text.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <string>

namespace qorvex {
namespace {

// An HDF5 file made by HDF5 itself, its signature pushed back by a user block.
std::string madeByHdf5(const test::TempDir& dir, hsize_t userBlock) {
  const auto path = (dir / ("u" + std::to_string(userBlock) + ".h5")).string();
  const hid_t creation = H5Pcreate(H5P_FILE_CREATE);
  if (userBlock > 0) H5Pset_userblock(creation, userBlock);
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, creation, H5P_DEFAULT);
  H5Fclose(file);
  H5Pclose(creation);
  return path;
}

TEST(Hdf5SignatureProbeTest, FindsTheSignatureWhereHdf5PutsIt) {
  test::TempDir dir;
  for (const hsize_t userBlock : {0, 512, 1024, 4096, 65536}) {
    SCOPED_TRACE(userBlock);
    const auto path = madeByHdf5(dir, userBlock);
    EXPECT_TRUE(detail::hasHdf5Signature(path));
    EXPECT_GT(H5Fis_hdf5(path.c_str()), 0);  // HDF5 agrees
  }
}

TEST(Hdf5SignatureProbeTest, OtherFilesAreNotHdf5) {
  test::TempDir dir;
  const std::string signature = "\211HDF\r\n\032\n";
  for (const auto& [name, content] : std::initializer_list<std::pair<const char*, std::string>>{
           {"empty", ""},
           {"text", "chunk;timestamp;x\n0;1;2\n"},
           {"cut signature", signature.substr(0, 7)},
           {"signature off the boundary", std::string(100, 'x') + signature},
           {"signature at 300", std::string(300, '\0') + signature + std::string(600, '\0')}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(detail::hasHdf5Signature(test::writeFile(dir / "f.bin", content).string()));
  }
}

TEST(Hdf5SignatureProbeTest, AFileThatCannotBeReadIsAnErrorNotANo) {
  test::TempDir dir;
  const auto missing = (dir / "missing.h5").string();
  const auto message = test::messageOf<Hdf5Exception>([&] { detail::hasHdf5Signature(missing); });
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
}

}  // namespace
}  // namespace qorvex
