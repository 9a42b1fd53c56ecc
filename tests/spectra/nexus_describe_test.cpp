// The description of a file by the checker: a file another program shortens
// while it is described is refused with that reason, never a crash (the file
// is mapped, and a read of a page past its new end raises SIGBUS); the holes
// of a sparse file stay holes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

namespace {

// The bytes a file takes on its file system.
unsigned long long Allocated(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_blocks) * 512 : 0;
}

// Makes a hole of every page of zeros of the file; the number of holes.
int PunchZeroPages(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  const std::size_t page = 4096;
  std::vector<char> bytes(page);
  const std::vector<char> zeros(page, '\0');
  int holes = 0;
  bool inHole = false;
  for (off_t at = 0; ::pread(fd, bytes.data(), page, at) == static_cast<ssize_t>(page);
       at += static_cast<off_t>(page)) {
    const bool zero = bytes == zeros;
    if (zero && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at,
                            static_cast<off_t>(page)) != 0)
      holes = -1;
    if (zero && !inHole && holes >= 0) ++holes;
    inHole = zero;
  }
  ::close(fd);
  return holes;
}

// Writes an item of `values` at `path` of the file, in one piece or in chunks
// of `chunk` values.
void AddItem(const std::string& file, const char* path, const std::vector<double>& values,
             hsize_t chunk = 0) {
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(fid, 0);
  const hsize_t n = values.size();
  const hid_t space = H5Screate_simple(1, &n, nullptr);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  if (chunk > 0) H5Pset_chunk(dcpl, 1, &chunk);
  const hid_t ds = H5Dcreate2(fid, path, H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  EXPECT_GE(H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
  H5Dclose(ds);
  H5Pclose(dcpl);
  H5Sclose(space);
  H5Fclose(fid);
}

}  // namespace

// The holes of a sparse file on a memory file system (where a page of a
// file's mapping read in a hole becomes a page of the file) stay holes
// through its description, which is that of the same bytes without holes:
// items of zeros read by each path (in one piece of less than a megabyte,
// of more, and in chunks through the library), and a file of more holes
// than are mapped as zeros, which is read by the system.
TEST_F(NexusDescriptionTest, TheHolesOfASparseFileStayHoles) {
  struct statfs fsInfo {};
  if (::statfs("/dev/shm", &fsInfo) != 0 || fsInfo.f_type != TMPFS_MAGIC)
    GTEST_SKIP() << "no memory file system at /dev/shm";
  // (The largest file, before its holes are made, takes 37 MB.)
  if (static_cast<unsigned long long>(fsInfo.f_bavail) * fsInfo.f_bsize < (48ULL << 20))
    GTEST_SKIP() << "less than 48 MB free at /dev/shm";
  const fs::path shm = fs::path("/dev/shm") / ("veltrane_holes_" + std::to_string(::getpid()));
  fs::create_directories(shm);
  struct TRemove {
    fs::path folder;
    ~TRemove() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } remove{shm};
  // Every 8200 bytes, a value 1 after 1024 zeros: a hole of at least a page each.
  std::vector<double> sparse(4500 * 1025, 0.0);
  for (std::size_t i = 1024; i < sparse.size(); i += 1025) sparse[i] = 1;
  const struct {
    const char* what;
    std::vector<std::tuple<const char*, std::size_t, hsize_t>> zeros;  // path, values, chunk
    bool manyHoles;
  } cases[] = {
      {"items of zeros",
       {{"/small", 65536, 0}, {"/large", 1 << 18, 0}, {"/chunked", 1 << 19, 1 << 14}},
       false},
      {"more holes than are mapped", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = (shm / "sparse.h5").string();
    const hid_t fid = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(fid, 0);
    H5Fclose(fid);
    AddItem(file, "/a", {1, 2, 3});
    for (const auto& [path, values, chunk] : c.zeros)
      AddItem(file, path, std::vector<double>(values, 0.0), chunk);
    if (c.manyHoles) AddItem(file, "/sparse", sparse);
    AddItem(file, "/c", {4, 5, 6});
    TNexusDump dense, dump;
    std::string why;
    ASSERT_TRUE(DumpNexusFile(file, dense, why)) << why;

    const int holes = PunchZeroPages(file);
    ASSERT_GT(holes, c.manyHoles ? 4096 : 2);
    const unsigned long long allocated = Allocated(file);
    ASSERT_LT(allocated, fs::file_size(file) / 2);
    ASSERT_TRUE(DumpNexusFile(file, dump, why)) << why;
    EXPECT_EQ(Allocated(file), allocated);
    EXPECT_EQ(NexusDumpText(dump), NexusDumpText(dense));
  }
}
