// The description of a file by the checker: a file another program shortens
// while it is described is refused with that reason, never a crash (the file
// is mapped, and a read of a page past its new end raises SIGBUS).
#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "spectra/nexus/checker/Describe.h"

namespace fs = std::filesystem;

namespace {

class NexusDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("veltrane_describe_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A file of a small item, a larger contiguous one of `bytes` and another
  // small one, whose header lies after the larger one's values.
  std::string MakeFile(hsize_t bytes) const {
    const std::string file = (dir / "large.h5").string();
    const hid_t fid = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t three = 3, n = bytes / 8;
    const double small[3] = {1, 2, 3};
    std::vector<double> values(n);
    for (hsize_t i = 0; i < n; ++i) values[i] = static_cast<double>(i);
    for (const auto& [name, count, data] :
         {std::tuple{"/a", three, small},
          std::tuple{"/b", n, static_cast<const double*>(values.data())},
          std::tuple{"/c", three, small}}) {
      const hid_t space = H5Screate_simple(1, &count, nullptr);
      const hid_t ds =
          H5Dcreate2(fid, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
      H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, data);
      H5Dclose(ds);
      H5Sclose(space);
    }
    H5Fclose(fid);
    return file;
  }
  fs::path dir;
};

}  // namespace

// The file is cut to its first 64 kB once its links are listed, before the
// values of the larger item are read (a short run of them through the
// mapping of the file, a long one through reads): the description fails
// saying so, and the next description of a sound file reads as before.
TEST_F(NexusDescriptionTest, AFileShortenedWhileDescribedIsRefusedWithoutACrash) {
  for (const hsize_t bytes : {hsize_t{512} << 10, hsize_t{16} << 20}) {
    SCOPED_TRACE(bytes);
    const std::string file = MakeFile(bytes);
    TNexusDump sound, dump;
    std::string why;
    ASSERT_TRUE(DumpNexusFile(file, sound, why)) << why;

    bool cut = false;
    EXPECT_FALSE(DumpNexusFile(file, dump, why, {}, [&](unsigned long long) {
      if (!cut) fs::resize_file(file, 64u << 10);
      cut = true;
    }));
    EXPECT_TRUE(cut);
    EXPECT_EQ(why, "it was shortened while it was read");

    const std::string again = MakeFile(bytes);
    ASSERT_TRUE(DumpNexusFile(again, dump, why)) << why;
    EXPECT_EQ(NexusDumpText(dump), NexusDumpText(sound));
  }
}
