// NeXus spectrum files: round trips, the written layout checked in the file
// itself, the rewrite rules and the refusals of bad files.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Services.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/checker/NexusApi.h"
#include "spectra/nexus/program/Gate.h"
#include "tests/spectra/nexus_test_items.h"

namespace fs = std::filesystem;
using namespace NexusCoreAPI;
using namespace NexusUtilityAPI;

namespace {

// ---- reading the file with the plain HDF5 API ------------------------------

struct H5File {
  // Opens the file with default access properties; `id` is negative when the open fails, and each
  // helper below holds its H5File as a local, so the file is closed on every return, including the
  // early return in Attr.
  explicit H5File(const std::string& file, unsigned mode = H5F_ACC_RDONLY) {
    id = H5Fopen(file.c_str(), mode, H5P_DEFAULT);
  }
  // Closing only a non-negative id lets a failed open go out of scope without a second HDF5 call
  // on a bad identifier.
  ~H5File() {
    if (id >= 0) H5Fclose(id);
  }
  // Raw HDF5 file identifier, read directly by the helpers and by the test that adds datasets,
  // which asserts it is non-negative before use.
  hid_t id;
};

// Returns the extent in HDF5 order, slowest dimension first, so a spectrum of 10 by 20 points
// stored y first gives {20, 10}, which is the form the expectations use.
std::vector<hsize_t> Dims(const std::string& file, const std::string& path) {
  H5File f(file);
  const hid_t ds = H5Dopen2(f.id, path.c_str(), H5P_DEFAULT);
  const hid_t sp = H5Dget_space(ds);
  // Sized from the rank so that H5Sget_simple_extent_dims fills exactly that many entries; the
  // maximum extents are not requested, hence the null pointer.
  std::vector<hsize_t> dims(H5Sget_simple_extent_ndims(sp));
  H5Sget_simple_extent_dims(sp, dims.data(), nullptr);
  H5Sclose(sp);
  H5Dclose(ds);
  return dims;
}

// Reads the whole dataset converted by HDF5 to native doubles, flattened in row-major order:
// element (j, i) of a {ny, nx} dataset lands at j * nx + i, the index the tests compute.
std::vector<double> Doubles(const std::string& file, const std::string& path) {
  H5File f(file);
  const hid_t ds = H5Dopen2(f.id, path.c_str(), H5P_DEFAULT);
  const hid_t sp = H5Dget_space(ds);
  // Sized by the total point count because H5S_ALL for both memory and file selects every element
  // of the dataset.
  std::vector<double> v(H5Sget_simple_extent_npoints(sp));
  H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
  H5Sclose(sp);
  H5Dclose(ds);
  return v;
}

// True when any filter in the dataset's creation properties is deflate; other filters in the
// pipeline are ignored, and a dataset with no filters at all gives false.
bool Compressed(const std::string& file, const std::string& path) {
  H5File f(file);
  const hid_t ds = H5Dopen2(f.id, path.c_str(), H5P_DEFAULT);
  const hid_t plist = H5Dget_create_plist(ds);
  bool deflate = false;
  for (int n = 0; n < H5Pget_nfilters(plist); ++n) {
    unsigned flags = 0, config = 0;
    size_t nvalues = 0;
    // Only the filter id is compared, so the filter name buffer is not requested (null pointer,
    // length 0).
    if (H5Pget_filter2(plist, n, &flags, &nvalues, nullptr, 0, nullptr, &config) ==
        H5Z_FILTER_DEFLATE)
      deflate = true;
  }
  H5Pclose(plist);
  H5Dclose(ds);
  return deflate;
}

// H5Lexists is positive for a present link, zero for an absent one and negative on error; testing
// for > 0 counts an error as absent.
bool Exists(const std::string& file, const std::string& path) {
  H5File f(file);
  return H5Lexists(f.id, path.c_str(), H5P_DEFAULT) > 0;
}

// The same rule as Exists; the path "/" checks an attribute of the root group.
bool HasAttr(const std::string& file, const std::string& path, const std::string& name) {
  H5File f(file);
  return H5Aexists_by_name(f.id, path.c_str(), name.c_str(), H5P_DEFAULT) > 0;
}

// An attribute as (HDF5 class, text of its value).
std::string Attr(const std::string& file, const std::string& path, const std::string& name) {
  // Results look like "int32:1", "float64:293.5" or "text:NXentry", the exact strings the
  // expectations compare; "<missing>" is returned when the attribute cannot be opened.
  H5File f(file);
  const hid_t a = H5Aopen_by_name(f.id, path.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
  if (a < 0) return "<missing>";
  const hid_t t = H5Aget_type(a);
  std::ostringstream out;
  switch (H5Tget_class(t)) {
    case H5T_INTEGER: {
      int32_t v = 0;
      H5Aread(a, H5T_NATIVE_INT32, &v);
      // The prefix counts bits of the stored type (bytes times 8), so it reports how the file
      // holds the value, not the native type it was read into: a 4-byte integer of 1 gives
      // "int32:1".
      out << "int" << 8 * H5Tget_size(t) << ":" << v;
      break;
    }
    case H5T_FLOAT: {
      double v = 0;
      H5Aread(a, H5T_NATIVE_DOUBLE, &v);
      // A default ostream prints at most 6 significant digits, so 1e6 appears as "1e+06" and 1.54
      // as "1.54", the forms written in the expectations.
      out << "float" << 8 * H5Tget_size(t) << ":" << v;
      break;
    }
    case H5T_STRING: {
      // The buffer has the stored string size and is read with the attribute's own type; writing
      // c_str() stops at the first NUL, so padding after the text is not compared.
      std::string v(H5Tget_size(t), '\0');
      H5Aread(a, t, v.data());
      out << "text:" << v.c_str();
      break;
    }
    default:
      out << "other";
  }
  H5Tclose(t);
  H5Aclose(a);
  return out.str();
}

// Iterates the root group's links by name in increasing order, so the result is sorted
// alphabetically, for example {"xaxis", "yaxis", "z"}.
std::vector<std::string> RootMembers(const std::string& file) {
  H5File f(file);
  std::vector<std::string> names;
  H5Literate(
      f.id, H5_INDEX_NAME, H5_ITER_INC, nullptr,
      [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
        static_cast<std::vector<std::string>*>(data)->push_back(name);
        return 0;
      },
      &names);
  return names;
}

// ---- spectra ---------------------------------------------------------------

spectre Spectrum1D(int nx, double xstep = 0.1, double offset = 0.0) {
  // Builds an nx by 1 by 1 spectrum with X = xstep * i and Value = offset + i² + 0.5, so every
  // value is distinct and not whole: for i = 149 the value is 22201.5, which the long-file read
  // checks.
  spectre s;
  s.Allocate(nx, 1, 1);
  for (int i = 0; i < nx; ++i) {
    s.Points(i, 0).X = xstep * i;
    s.Points(i, 0).Value = offset + i * i + 0.5;
  }
  s.TypeX = "deg";
  return s;
}

// X depends only on i and Y only on j, so one axis vector per direction describes the grid; Value
// = offset + 100 i + j encodes both indices (point (9, 19) holds 919), so a transposed store shows
// at once.
spectre Spectrum2D(int nx, int ny, double offset = 0.0) {
  spectre s;
  s.Allocate(nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      s.Points(i, j).X = 0.5 * i - 1;
      s.Points(i, j).Y = 0.25 * j + 1;
      s.Points(i, j).Value = offset + 100.0 * i + j;
    }
  s.TypeX = "Qx";
  s.TypeY = "Qz";
  return s;
}

class NexusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The raw pointer is taken before the unique_ptr is moved into SetMessageService; the tests
    // read the recorded texts and kinds through it.
    auto service = std::make_unique<RecordingMessageService>();
    messages = service.get();
    SetMessageService(std::move(service));
    // The compression setting is shared state that a save can change (the compression test expects
    // a two-dimensional save to leave code 4 and threshold 100), so each test starts from code 0
    // and threshold 0.
    NexusSetCompression(nullptr, 0, 0);
    // One folder per test and process: other builds may run the same tests.
    dir = fs::temp_directory_path() /
          ("veltrane_nexus_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes anything left by an earlier run with the same process id and test name before the
    // folder is made again.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Removes the folder with every file the test wrote.
  void TearDown() override { fs::remove_all(dir); }
  // Full path of a file inside this test's own folder.
  std::string File(const std::string& name) const { return (dir / name).string(); }

  RecordingMessageService* messages = nullptr;
  fs::path dir;
};

// A spectrum with content the readers must keep when they refuse a file.
spectre Untouched() {
  // Three points with a name, units and a monitor count; a refused load must leave a copy of it
  // equal, by ExpectSame, to a fresh Untouched().
  spectre s = Spectrum1D(3);
  s.Name = "old";
  s.TypeX = "mm";
  s.MonitorCount = 9;
  return s;
}

// The sizes are asserted first so the point loop runs only over equal counts; an ASSERT failure
// returns from this helper only. Point Y, Z, Monitor and the Name are not compared.
void ExpectSame(const spectre& a, const spectre& b) {
  ASSERT_EQ(a.Nx, b.Nx);
  ASSERT_EQ(a.Ny, b.Ny);
  ASSERT_EQ(a.Nz, b.Nz);
  EXPECT_EQ(a.TypeX, b.TypeX);
  EXPECT_EQ(a.TypeY, b.TypeY);
  EXPECT_EQ(a.MonitorCount, b.MonitorCount);
  // Walks the raw point storage of `a`; both spectra have the same counts by the assertions above.
  for (std::size_t n = 0; n < a.PointCount(); ++n) {
    EXPECT_EQ(a.Points.raw()[n].X, b.Points.raw()[n].X);
    EXPECT_EQ(a.Points.raw()[n].Value, b.Points.raw()[n].Value);
  }
}

}  // namespace

// ---- round trips and the written layout ------------------------------------

TEST_F(NexusTest, OneDimensionalRoundTripKeepsTheUntouchedFields) {
  spectre s = Spectrum1D(5);
  s.TypeX = "2\xCE\xB8 \xC2\xB0";  // "2θ °": θ has no Windows-1252 byte
  // One experimental condition, which the test expects as a 64-bit float attribute of the signal
  // "z".
  SetSpectrumExpCond(s, "Temp", 293.5);
  const std::string file = File("one.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(s, file));

  // A one-dimensional spectrum gives rank-1 "z" and "xaxis" of five elements and no "yaxis" item
  // at all.
  EXPECT_EQ(Dims(file, "/entry/data/z"), (std::vector<hsize_t>{5}));
  EXPECT_EQ(Dims(file, "/entry/data/xaxis"), (std::vector<hsize_t>{5}));
  EXPECT_FALSE(Exists(file, "/entry/data/yaxis"));
  // The stored units replace the character that has no single-byte form with '?', and the degree
  // sign is kept as one byte.
  EXPECT_EQ(Attr(file, "/entry/data/xaxis", "units"), "text:2? \xB0");
  EXPECT_EQ(Attr(file, "/entry/data/z", "Temp"), "float64:293.5");

  spectre r;
  // The target starts with three points, its own name and comment, and Monitor and Z values, so
  // the test can see what the load replaces and what it leaves.
  r.Allocate(3, 1, 1);
  r.Name = "target";
  r.Comment = "kept";
  for (int i = 0; i < 3; ++i) {
    r.Points(i, 0).Monitor = 7;
    r.Points(i, 0).Z = 3;
  }
  ASSERT_TRUE(LoadSpectrumNeXus(r, file));
  EXPECT_TRUE(messages->texts.empty());
  ASSERT_EQ(r.Nx, 5);
  EXPECT_EQ(r.Ny, 1);
  EXPECT_EQ(r.Nz, 1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.Points(i, 0).X, s.Points(i, 0).X);
    EXPECT_EQ(r.Points(i, 0).Value, s.Points(i, 0).Value);
  }
  // The single stored byte of the degree sign comes back as its multi-byte form, but the '?'
  // stays: a round trip loses characters that have no single-byte form.
  EXPECT_EQ(r.TypeX, "2? \xC2\xB0");
  EXPECT_EQ(r.Name, "target");
  EXPECT_EQ(r.Comment, "kept");
  // The "Temp" attribute written above is not brought back as an experimental condition.
  EXPECT_EQ(r.NbExpCond, 0);
  // Points the grid had keep their other fields; added ones start at 0.
  EXPECT_EQ(r.Points(2, 0).Monitor, 7);
  // Z is kept as well for points the three-point grid already had.
  EXPECT_EQ(r.Points(2, 0).Z, 3);
  EXPECT_EQ(r.Points(3, 0).Monitor, 0);
  EXPECT_EQ(r.Points(4, 0).Z, 0);
}

TEST_F(NexusTest, TwoDimensionalSpectrumIsStoredYFirstAndReadsBack) {
  spectre s = Spectrum2D(10, 20);
  SetSpectrumExpCond(s, "Lambda", 1.54);
  SetSpectrumExpCond(s, "Omega", -0.25);
  const std::string file = File("two.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(s, file));

  EXPECT_EQ(Attr(file, "/entry", "NX_class"), "text:NXentry");
  EXPECT_EQ(Attr(file, "/entry/data", "NX_class"), "text:NXdata");
  // Stored y first: 20 rows of 10, with x varying fastest.
  EXPECT_EQ(Dims(file, "/entry/data/z"), (std::vector<hsize_t>{20, 10}));
  const std::vector<double> z = Doubles(file, "/entry/data/z");
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 20; ++j) ASSERT_EQ(z[j * 10 + i], s.Points(i, j).Value) << i << "," << j;
  // The axes are single vectors: "yaxis" holds the 20 Y values of column 0 and "xaxis" the 10 X
  // values of row 0.
  EXPECT_EQ(Doubles(file, "/entry/data/yaxis")[19], s.Points(0, 19).Y);
  EXPECT_EQ(Doubles(file, "/entry/data/xaxis")[9], s.Points(9, 0).X);

  // Each row pairs an item and attribute with the text Attr must return; axis numbers are 1 for x
  // and 2 for y, and both axes carry primary = 1.
  struct Expected {
    const char* path;
    const char* attr;
    const char* value;
  } expected[] = {
      {"/entry/data/xaxis", "units", "text:Qx"},   {"/entry/data/xaxis", "primary", "int32:1"},
      {"/entry/data/xaxis", "axis", "int32:1"},    {"/entry/data/yaxis", "units", "text:Qz"},
      {"/entry/data/yaxis", "primary", "int32:1"}, {"/entry/data/yaxis", "axis", "int32:2"},
      {"/entry/data/z", "units", "text:raw"},      {"/entry/data/z", "signal", "int32:1"},
      {"/entry/data/z", "Lambda", "float64:1.54"}, {"/entry/data/z", "Omega", "float64:-0.25"},
  };
  // Path and attribute name are printed with any failure so the row at fault is known.
  for (const auto& e : expected)
    EXPECT_EQ(Attr(file, e.path, e.attr), e.value) << e.path << " " << e.attr;

  spectre r;
  ASSERT_TRUE(LoadSpectrumNeXus(r, file));
  ASSERT_EQ(r.Nx, 10);
  ASSERT_EQ(r.Ny, 20);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 20; ++j) {
      // Every row of the read grid gets the same X vector and every column the same Y vector,
      // taken from the stored axes.
      EXPECT_EQ(r.Points(i, j).X, s.Points(i, 0).X);
      EXPECT_EQ(r.Points(i, j).Y, s.Points(0, j).Y);
      EXPECT_EQ(r.Points(i, j).Value, s.Points(i, j).Value);
    }
  EXPECT_EQ(r.TypeX, "Qx");
  EXPECT_EQ(r.TypeY, "Qz");
  EXPECT_TRUE(messages->texts.empty());
}

TEST_F(NexusTest, OnlyTheFirstPlaneOfAThreeDimensionalSpectrumIsWritten) {
  spectre s;
  // Four by three by two points; Value = 100 k + 10 j + i, so a value of 100 or more would mean
  // the second plane was written.
  s.Allocate(4, 3, 2);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 2; ++k) s.Points(i, j, k).Value = 100 * k + 10 * j + i;
  const std::string file = File("three.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(s, file));
  // Only plane k = 0 is stored: {3, 4}, y first, with no third dimension.
  EXPECT_EQ(Dims(file, "/entry/data/z"), (std::vector<hsize_t>{3, 4}));
  const std::vector<double> z = Doubles(file, "/entry/data/z");
  // Index 2 * 4 + 3 is point (3, 2, 0), whose value is 20 + 3 = 23; index 1 * 4 + 0 is point (0,
  // 1, 0), value 10.
  EXPECT_EQ(z[2 * 4 + 3], 23);
  EXPECT_EQ(z[1 * 4 + 0], 10);
}

TEST_F(NexusTest, TwoDimensionalSaveSwitchesOnCompressionAboveOneHundredElements) {
  // With the setting reset in SetUp, a 150-point one-dimensional save is not compressed.
  ASSERT_TRUE(SaveSpectrumNeXus(Spectrum1D(150), File("before.nxs")));
  EXPECT_FALSE(Compressed(File("before.nxs"), "/entry/data/z"));

  // The test expects this 200-element two-dimensional save to set the shared setting to code 4
  // with threshold 100; then "z" is compressed and the 10-element "xaxis" is not.
  ASSERT_TRUE(SaveSpectrumNeXus(Spectrum2D(10, 20), File("map.nxs")));
  EXPECT_EQ(NexusCompressionCode(), 4);
  EXPECT_EQ(NexusCompressionThreshold(), 100);
  EXPECT_TRUE(Compressed(File("map.nxs"), "/entry/data/z"));
  EXPECT_FALSE(Compressed(File("map.nxs"), "/entry/data/xaxis"));

  // After that switch one-dimensional saves follow it: 150 elements compress both items, while 100
  // elements stay plain, so only a count above the threshold compresses.
  ASSERT_TRUE(SaveSpectrumNeXus(Spectrum1D(150), File("long.nxs")));
  ASSERT_TRUE(SaveSpectrumNeXus(Spectrum1D(100), File("short.nxs")));
  EXPECT_TRUE(Compressed(File("long.nxs"), "/entry/data/z"));
  EXPECT_TRUE(Compressed(File("long.nxs"), "/entry/data/xaxis"));
  EXPECT_FALSE(Compressed(File("short.nxs"), "/entry/data/z"));

  spectre r;
  ASSERT_TRUE(LoadSpectrumNeXus(r, File("long.nxs")));
  // The last compressed value reads back exactly: 149 * 149 + 0.5 = 22201.5.
  EXPECT_EQ(r.Points(149, 0).Value, 149.0 * 149 + 0.5);

  // The top-level writer follows the same setting.
  ASSERT_TRUE(SaveSpectrumHdf(Spectrum1D(150), File("long.hdf")));
  // The top-level writer puts the signal at "/z" rather than under an entry group.
  EXPECT_TRUE(Compressed(File("long.hdf"), "/z"));
}

TEST_F(NexusTest, HdfSaveWritesTheItemsAtTheTopLevel) {
  spectre s = Spectrum2D(6, 4);
  SetSpectrumExpCond(s, "Monitor", 1e6);
  const std::string file = File("top.hdf");
  ASSERT_TRUE(SaveSpectrumHdf(s, file));
  // The root holds just the three items, sorted by name; there is no entry or data group.
  EXPECT_EQ(RootMembers(file), (std::vector<std::string>{"xaxis", "yaxis", "z"}));
  EXPECT_EQ(Dims(file, "/z"), (std::vector<hsize_t>{4, 6}));
  // Index 3 * 6 + 5 is point (5, 3), whose value is 100 * 5 + 3 = 503.
  EXPECT_EQ(Doubles(file, "/z")[3 * 6 + 5], s.Points(5, 3).Value);
  EXPECT_EQ(Doubles(file, "/yaxis")[3], s.Points(0, 3).Y);
  EXPECT_EQ(Attr(file, "/xaxis", "units"), "text:Qx");
  EXPECT_EQ(Attr(file, "/xaxis", "axis"), "int32:1");
  EXPECT_EQ(Attr(file, "/yaxis", "axis"), "int32:2");
  EXPECT_EQ(Attr(file, "/yaxis", "primary"), "int32:1");
  EXPECT_EQ(Attr(file, "/z", "signal"), "int32:1");
  EXPECT_EQ(Attr(file, "/z", "units"), "text:raw");
  EXPECT_EQ(Attr(file, "/z", "Monitor"), "float64:1e+06");
  EXPECT_TRUE(HasAttr(file, "/", "NeXus_version"));  // made by the NeXus library

  // Saved again with other values and units: same items, first units kept.
  spectre t = Spectrum2D(6, 4, 1000);
  // A second save of the same size with an offset of 1000 and other units: the test expects the
  // values replaced and the units attribute of the first save kept.
  t.TypeX = "other";
  ASSERT_TRUE(SaveSpectrumHdf(t, file));
  EXPECT_EQ(Doubles(file, "/z")[0], 1000);
  EXPECT_EQ(Attr(file, "/xaxis", "units"), "text:Qx");

  // A one-dimensional spectrum into the file: "z" has the wrong rank.
  EXPECT_FALSE(SaveSpectrumHdf(Spectrum1D(6, 7.0), file));
  // Six points with step 7 match the stored "xaxis" length, but "z" is rank 2 in the file, so the
  // save is refused with a single rank message.
  EXPECT_EQ(messages->texts,
            (std::vector<std::string>{"Rank of existing data item does not match new data"}));
  // Still 0.5 * 1 - 1 = -0.5 from the first spectrum, not 7: the rank check comes before any item
  // is written.
  EXPECT_EQ(Doubles(file, "/xaxis")[1], -0.5);  // nothing written
}

// Runs the h5dump tool, which must be found on the path; its output and errors go to a file in the
// test folder and the test fails unless the command's status is 0.
TEST_F(NexusTest, FilesOpenWithH5dumpAndShowTheLayout) {
  const std::string file = File("dump.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Spectrum2D(10, 20), file));
  const std::string out = File("dump.txt");
  // -A prints the header and attributes without the data; the paths are single-quoted for the
  // shell.
  const std::string command = "h5dump -A '" + file + "' > '" + out + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "( 20, 10 ) / ( 20, 10 )" shows the current and the maximum extent alike; the type names show
  // 32-bit integer attributes and 64-bit float data, both little endian.
  for (const char* wanted :
       {"GROUP \"entry\"", "GROUP \"data\"", "\"NXentry\"", "\"NXdata\"", "DATASET \"xaxis\"",
        "DATASET \"yaxis\"", "DATASET \"z\"", "SIMPLE { ( 20, 10 ) / ( 20, 10 ) }",
        "ATTRIBUTE \"signal\"", "ATTRIBUTE \"primary\"", "ATTRIBUTE \"axis\"",
        "ATTRIBUTE \"units\"", "H5T_STD_I32LE", "H5T_IEEE_F64LE"})
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted;
}

// ---- saving into a file that holds a spectrum ------------------------------

TEST_F(NexusTest, RewritingUpdatesSameSizeAndRemakesSmallerItems) {
  const std::string file = File("again.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Spectrum2D(10, 20), file));

  spectre same = Spectrum2D(10, 20, 5000);
  same.TypeX = "new";
  // Same size as the stored spectrum: values replaced in place (the first is now 5000), units
  // attribute of the first save kept.
  ASSERT_TRUE(SaveSpectrumNeXus(same, file));
  EXPECT_EQ(Doubles(file, "/entry/data/z")[0], 5000);
  EXPECT_EQ(Attr(file, "/entry/data/xaxis", "units"), "text:Qx");  // first units kept

  spectre smaller = Spectrum2D(5, 20, 7000);
  // Half as many x points: accepted without any message, and "z" and "xaxis" are made again at the
  // new size with their "signal" and "axis" attributes present.
  ASSERT_TRUE(SaveSpectrumNeXus(smaller, file));
  EXPECT_TRUE(messages->texts.empty());
  EXPECT_EQ(Dims(file, "/entry/data/z"), (std::vector<hsize_t>{20, 5}));
  EXPECT_EQ(Dims(file, "/entry/data/xaxis"), (std::vector<hsize_t>{5}));
  EXPECT_EQ(Attr(file, "/entry/data/z", "signal"), "int32:1");
  EXPECT_EQ(Attr(file, "/entry/data/xaxis", "axis"), "int32:1");
  spectre r;
  ASSERT_TRUE(LoadSpectrumNeXus(r, file));
  EXPECT_EQ(r.Nx, 5);
  EXPECT_EQ(r.Ny, 20);
  // Point (4, 19) holds 7000 + 400 + 19 = 7419 both before the save and after the read.
  EXPECT_EQ(r.Points(4, 19).Value, smaller.Points(4, 19).Value);
}

TEST_F(NexusTest, RefusedSaveWritesNothing) {
  struct Case {
    const char* what;
    // Not const, because the loop shifts every X before the save.
    spectre s;
    const char* message;
  } cases[] = {
      // "xaxis" fits; the larger "yaxis" is refused before "xaxis" is touched.
      {"larger y", Spectrum2D(10, 25, 0), "Size of new data too large for existing item"},
      {"larger x", Spectrum2D(12, 20, 0), "Size of new data too large for existing item"},
      {"one-dimensional", Spectrum1D(10, 3.0),
       "Rank of existing data item does not match new data"},
  };
  // Each case starts from a fresh 10 by 20 file; the old one is removed first because saving into
  // an existing file takes the rewrite path.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = File("kept.nxs");
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Spectrum2D(10, 20), file));
    const auto x = Doubles(file, "/entry/data/xaxis");
    const auto z = Doubles(file, "/entry/data/z");
    // Shifting each X by 50 makes the new "xaxis" differ from the stored one, so an unchanged
    // "xaxis" after the refusal shows that no item was partly written.
    for (int i = 0; i < c.s.Nx; ++i)
      for (int j = 0; j < c.s.Ny; ++j) c.s.Points(i, j).X += 50;
    // Cleared so that only the message of this refused save is compared.
    messages->texts.clear();
    // Each case must give exactly its one message and leave both items as they were read before.
    EXPECT_FALSE(SaveSpectrumNeXus(c.s, file));
    EXPECT_EQ(messages->texts, (std::vector<std::string>{c.message}));
    EXPECT_EQ(Doubles(file, "/entry/data/xaxis"), x);
    EXPECT_EQ(Doubles(file, "/entry/data/z"), z);
  }

  // The top-level writer applies the same checks.
  const std::string hdf = File("kept.hdf");
  // One y point more than stored (21 against 20) is refused with the size message; three x points
  // (fewer) are accepted and the items are made again.
  ASSERT_TRUE(SaveSpectrumHdf(Spectrum2D(10, 20), hdf));
  messages->texts.clear();
  EXPECT_FALSE(SaveSpectrumHdf(Spectrum2D(10, 21), hdf));
  EXPECT_EQ(messages->texts,
            (std::vector<std::string>{"Size of new data too large for existing item"}));
  ASSERT_TRUE(SaveSpectrumHdf(Spectrum2D(3, 20, 9), hdf));
  EXPECT_EQ(Dims(hdf, "/z"), (std::vector<hsize_t>{20, 3}));
  // Offset 9 at point (0, 0): 9 + 0 + 0 = 9.
  EXPECT_EQ(Doubles(hdf, "/z")[0], 9);
}

TEST_F(NexusTest, SavesThatCannotStartLeaveTheFile) {
  // A default spectrum: both writers refuse it and no file is created.
  const spectre empty;
  EXPECT_FALSE(SaveSpectrumNeXus(empty, File("empty.nxs")));
  EXPECT_FALSE(SaveSpectrumHdf(empty, File("empty.hdf")));
  EXPECT_FALSE(fs::exists(File("empty.nxs")));
  EXPECT_FALSE(fs::exists(File("empty.hdf")));

  const std::string file = File("notes.nxs");
  // The temporary stream is closed at the end of the statement, so the text file is complete
  // before the saves try it.
  std::ofstream(file) << "not a data file\n";
  EXPECT_FALSE(SaveSpectrumNeXus(Spectrum1D(4), file));
  EXPECT_FALSE(SaveSpectrumHdf(Spectrum1D(4), file));
  // One message for each of the four refused saves in this test.
  EXPECT_EQ(messages->texts.size(), 4u);
  std::ifstream in(file);
  std::string line;
  // The first line of the text file is still the one written, so neither writer touched it.
  std::getline(in, line);
  EXPECT_EQ(line, "not a data file");
}

// ---- reading ---------------------------------------------------------------

// Builds a file with the NeXus API: entry/data with a signal and axes of the
// given shapes (library order), 64-bit floats unless said otherwise.
struct ItemSpec {
  // Item name inside the data group.
  std::string name;
  // NeXus type code; NX_FLOAT32 fills the item from a float buffer, any other code from a double
  // buffer.
  int type;
  // Extent in library order, slowest first; a laboratory row vector of six is {1, 6}.
  std::vector<int64_t> libDims;
  // Each pair is written as a 32-bit integer attribute after the data.
  std::vector<std::pair<std::string, int>> attrs;
};

// ASSERT failures return from this helper only; with a non-negative monitor a "monitor" group
// holding one int32 value is made at /entry/monitor/monitor before the data group.
void WriteNexus(const std::string& file, const std::vector<ItemSpec>& items,
                const std::string& groupClass = "NXdata", int32_t monitor = -1) {
  NXhandle h = nullptr;
  ASSERT_EQ(NexusOpen(file, kNexusAccessCreate, h), NX_OK);
  ASSERT_EQ(NexusMakeOpenGroup(h, "entry", "NXentry"), NX_OK);
  // The default -1 makes no monitor group; the group is closed before the data group is made, so
  // both sit beside each other inside "entry".
  if (monitor >= 0) {
    ASSERT_EQ(NexusMakeOpenGroup(h, "monitor", "NXmonitor"), NX_OK);
    int64_t one = 1;
    ASSERT_EQ(NXmakedata64(h, "monitor", NX_INT32, 1, &one), NX_OK);
    NXopendata(h, "monitor");
    NXputdata(h, &monitor);
    NXclosedata(h);
    NXclosegroup(h);
  }
  ASSERT_EQ(NexusMakeOpenGroup(h, "data", groupClass), NX_OK);
  for (const auto& item : items) {
    // A copy gives the call a non-const buffer of dimensions.
    std::vector<int64_t> dims = item.libDims;
    ASSERT_EQ(
        NXmakedata64(h, item.name.c_str(), item.type, static_cast<int>(dims.size()), dims.data()),
        NX_OK);
    NXopendata(h, item.name.c_str());
    std::size_t count = 1;
    // Product of the extents: {3, 4} gives 12 elements.
    for (auto d : dims) count *= static_cast<std::size_t>(d);
    if (item.type == NX_FLOAT32) {
      std::vector<float> v(count);
      // Element n holds n + 0.5 in float items and n + 0.25 in others, so readers' results can be
      // checked by index: element 7 of a float item is 7.5.
      for (std::size_t n = 0; n < count; ++n) v[n] = static_cast<float>(n) + 0.5f;
      NXputdata(h, v.data());
    } else {
      std::vector<double> v(count);
      for (std::size_t n = 0; n < count; ++n) v[n] = static_cast<double>(n) + 0.25;
      NXputdata(h, v.data());
    }
    // Attributes go onto the item while it is still open.
    for (const auto& [name, value] : item.attrs) NexusPutAttrInt32(h, name, value);
    NXclosedata(h);
  }
  NexusClose(h);
}

// A five-element axis 1, marked primary; it matches the five-element signals used with it.
const ItemSpec kAxis1{"q", NX_FLOAT64, {5}, {{"axis", 1}, {"primary", 1}}};

TEST_F(NexusTest, ReadersRefuseBadFilesAndKeepTheSpectrum) {
  std::ofstream(File("text.nxs")) << "hello";
  // Signals of rank 3, of length 6 against an axis of 5, and of 32-bit floats against a 64-bit
  // axis; then files without any axis and without a signal.
  WriteNexus(File("rank3.nxs"), {kAxis1, {"cube", NX_FLOAT64, {2, 3, 5}, {{"signal", 1}}}});
  WriteNexus(File("longer.nxs"), {kAxis1, {"counts", NX_FLOAT64, {6}, {{"signal", 1}}}});
  WriteNexus(File("float32.nxs"), {kAxis1, {"counts", NX_FLOAT32, {5}, {{"signal", 1}}}});
  WriteNexus(File("noaxis.nxs"), {{"counts", NX_FLOAT64, {5}, {{"signal", 1}}}});
  WriteNexus(File("nosignal.nxs"), {kAxis1});
  // Items that carry "axis" without "primary" = 1 are no axis either.
  WriteNexus(File("noaxis1.nxs"),
             {{"q", NX_FLOAT64, {5}, {{"axis", 1}}}, {"counts", NX_FLOAT64, {5}, {{"signal", 1}}}});
  // The second axis is numbered 3, so the rank-2 signal has no axis 2.
  WriteNexus(File("noaxis2.nxs"), {kAxis1,
                                   {"p", NX_FLOAT64, {4}, {{"axis", 3}, {"primary", 1}}},
                                   {"counts", NX_FLOAT64, {4, 5}, {{"signal", 1}}}});
  // The expected store is {Ny, Nx} = {4, 5} for axis lengths 5 (x) and 4 (y); {5, 4} does not
  // match the axes.
  WriteNexus(File("map.nxs"),
             {kAxis1,
              {"p", NX_FLOAT64, {4}, {{"axis", 2}, {"primary", 1}}},
              {"counts", NX_FLOAT64, {5, 4}, {{"signal", 1}}}});  // (Ny, Nx) swapped
  // The data group has another class, so the file holds no NXdata group.
  WriteNexus(File("nodata.nxs"), {kAxis1}, "NXcollection");
  // An axis or a signal whose values are texts or compounds is named, never
  // read; so is a file whose top group, entry group or data group cannot be
  // listed.
  using nexus_test_items::TNotNumeric;
  std::vector<std::pair<std::string, std::string>> refused;  // file, message
  // Three kinds of non-numeric items times two items gives six files, each first written sound and
  // then one item replaced by the helper; the message names the item.
  for (const TNotNumeric kind :
       {TNotNumeric::FixedText, TNotNumeric::VariableText, TNotNumeric::Compound})
    for (const char* item : {"q", "counts"}) {
      const std::string name = std::string(item) + " " + nexus_test_items::Word(kind) + ".nxs";
      WriteNexus(File(name), {kAxis1, {"counts", NX_FLOAT64, {5}, {{"signal", 1}}}});
      ASSERT_TRUE(nexus_test_items::ReplaceByNotNumeric(File(name),
                                                        std::string("/entry/data/") + item, kind));
      refused.emplace_back(
          name, "Cannot open file " + File(name) + ": " + item + " is not a numeric data item");
    }
  WriteNexus(File("sound.nxs"), {kAxis1, {"counts", NX_FLOAT64, {5}, {{"signal", 1}}}});
  // Each damaged name is a member listed by the group named in the message: "entry" by the top
  // group, "data" by the NXentry group, "counts" by the NXdata group.
  for (const auto& [entry, group] : {std::pair<std::string, std::string>{"entry", "its top group"},
                                     {"data", "the NXentry group"},
                                     {"counts", "the NXdata group"}}) {
    const std::string name = "damaged heap of " + entry + ".nxs";
    const std::string bytes =
        nexus_test_items::WithDamagedHeap(nexus_test_items::FileBytes(File("sound.nxs")), entry);
    // An empty result means the helper could not damage that entry, so the case would test
    // nothing.
    ASSERT_FALSE(bytes.empty()) << entry;
    // Binary mode writes the bytes unchanged.
    std::ofstream(File(name), std::ios::binary) << bytes;
    refused.emplace_back(name, "Cannot open file " + File(name) +
                                   ": the file is damaged (the entries of " + group +
                                   " cannot be read)");
  }

  struct Case {
    std::string file;
    std::string message;  // empty: any message
  };
  // A missing file gives a message without the file name; the other refusals are named with the
  // file.
  std::vector<Case> cases = {
      {"missing.nxs", "File does not exist"},
      {"text.nxs", ""},
      {"rank3.nxs", ""},
      {"longer.nxs", "Data and axes do not match"},
      {"float32.nxs", "Types do not match"},
      {"noaxis.nxs", "No axis 1 in the NXdata group"},
      {"noaxis1.nxs", "No axis 1 in the NXdata group"},
      {"noaxis2.nxs", "No axis 2 in the NXdata group"},
      {"nosignal.nxs", ""},
      {"map.nxs", "Data and axes do not match"},
      {"nodata.nxs", ""},
  };
  for (const auto& [file, message] : refused) cases.push_back({file, message});
  // Each file must be refused with exactly one message and leave the spectrum as Untouched() built
  // it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    messages->texts.clear();
    const spectre before = Untouched();
    spectre s = before;
    EXPECT_FALSE(LoadSpectrumNeXus(s, File(c.file)));
    // ASSERT keeps texts[0] in range below; all texts are printed on failure.
    ASSERT_EQ(messages->texts.size(), 1u) << ::testing::PrintToString(messages->texts);
    if (!c.message.empty()) {
      EXPECT_EQ(messages->texts[0], c.message);
    }
    ExpectSame(s, before);
  }
  // A file that is no HDF5 file at all is refused with that reason by both
  // readers.
  for (auto load : {&LoadSpectrumNeXus, &LoadSpectrumNeXusLab}) {
    messages->texts.clear();
    const spectre before = Untouched();
    spectre t = before;
    // Default arguments are not part of a function's type, so a call through the pointer must pass
    // the source explicitly.
    EXPECT_FALSE(load(t, File("text.nxs"), NexusSource::Outside));
    EXPECT_EQ(messages->texts, (std::vector<std::string>{"Cannot open file " + File("text.nxs") +
                                                         ": it is not a NeXus/HDF5 file"}));
    ExpectSame(t, before);
  }
  messages->texts.clear();
  messages->kinds.clear();
  spectre s = Untouched();
  // The laboratory reader reports a missing file with the same text, as information rather than an
  // error.
  EXPECT_FALSE(LoadSpectrumNeXusLab(s, File("missing.nxs")));
  EXPECT_EQ(messages->texts, (std::vector<std::string>{"File does not exist"}));
  EXPECT_EQ(messages->kinds, (std::vector<MsgKind>{MsgKind::Information}));
}

TEST_F(NexusTest, LaboratoryLayoutLoadsWithItsMonitorCount) {
  const std::string file = File("lab2d.nxs");
  // Row vectors {1, 4} and {1, 3} for the axes and a {3, 4} detector, all 32-bit floats, with a
  // monitor value of 123456.
  WriteNexus(file,
             {{"x_axis", NX_FLOAT32, {1, 4}, {}},
              {"y_axis", NX_FLOAT32, {1, 3}, {}},
              {"detector", NX_FLOAT32, {3, 4}, {{"signal", 1}}}},
             "NXdata", 123456);
  spectre s;
  s.TypeX = "deg";
  s.Name = "lab";
  ASSERT_TRUE(LoadSpectrumNeXusLab(s, file));
  EXPECT_TRUE(messages->texts.empty());
  ASSERT_EQ(s.Nx, 4);
  ASSERT_EQ(s.Ny, 3);
  EXPECT_EQ(s.MonitorCount, 123456);
  EXPECT_EQ(s.TypeX, "raw");
  EXPECT_EQ(s.TypeY, "raw");
  EXPECT_EQ(s.Name, "lab");
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) {
      // Axis element i holds i + 0.5, so X is i + 0.5 and Y is j + 0.5.
      EXPECT_EQ(s.Points(i, j).X, i + 0.5);
      EXPECT_EQ(s.Points(i, j).Y, j + 0.5);
      EXPECT_EQ(s.Points(i, j).Value, j * 4 + i + 0.5);  // library element [j][i]
    }

  const std::string one = File("lab1d.nxs");
  // A one-dimensional laboratory file: both items are {1, 6} row vectors.
  WriteNexus(one,
             {{"x_axis", NX_FLOAT32, {1, 6}, {}}, {"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}},
             "NXdata", 77);
  spectre t;
  t.TypeY = "kept";
  ASSERT_TRUE(LoadSpectrumNeXusLab(t, one));
  ASSERT_EQ(t.Nx, 6);
  EXPECT_EQ(t.Ny, 1);
  EXPECT_EQ(t.MonitorCount, 77);
  // Element 5 of a float item is 5 + 0.5.
  EXPECT_EQ(t.Points(5, 0).Value, 5.5);
  EXPECT_EQ(t.TypeX, "raw");
  // The one-dimensional read sets only TypeX to "raw" and leaves TypeY as it was.
  EXPECT_EQ(t.TypeY, "kept");
}

TEST_F(NexusTest, LaboratoryReaderRefusesInconsistentFiles) {
  // Files with an axis one element short, an axis stored as a column {6, 1} although it has six
  // values, a 64-bit axis against 32-bit counts, counts of rank 1 and no monitor group.
  WriteNexus(File("short_axis.nxs"),
             {{"x_axis", NX_FLOAT32, {1, 5}, {}}, {"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}},
             "NXdata", 5);
  WriteNexus(File("column_axis.nxs"),
             {{"x_axis", NX_FLOAT32, {6, 1}, {}}, {"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}},
             "NXdata", 5);
  WriteNexus(File("double_axis.nxs"),
             {{"x_axis", NX_FLOAT64, {1, 6}, {}}, {"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}},
             "NXdata", 5);
  WriteNexus(File("rank1.nxs"),
             {{"x_axis", NX_FLOAT32, {1, 6}, {}}, {"counts", NX_FLOAT32, {6}, {{"signal", 1}}}},
             "NXdata", 5);
  WriteNexus(File("no_monitor.nxs"),
             {{"x_axis", NX_FLOAT32, {1, 6}, {}}, {"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}});
  // A missing axis is named with the file (a one-dimensional file without
  // x_axis, a two-dimensional one without y_axis or without x_axis).
  WriteNexus(File("no_x_axis.nxs"), {{"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}}, "NXdata", 5);
  WriteNexus(
      File("no_y_axis.nxs"),
      {{"x_axis", NX_FLOAT32, {1, 4}, {}}, {"detector", NX_FLOAT32, {3, 4}, {{"signal", 1}}}},
      "NXdata", 5);
  WriteNexus(
      File("map_no_x_axis.nxs"),
      {{"y_axis", NX_FLOAT32, {1, 3}, {}}, {"detector", NX_FLOAT32, {3, 4}, {{"signal", 1}}}},
      "NXdata", 5);
  // ... and one whose x_axis is a group.
  WriteNexus(File("group_x_axis.nxs"), {{"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}}, "NXdata",
             5);
  {
    // Reopens the file and adds a group named x_axis inside the data group, so the name exists but
    // is no data item.
    NXhandle h = nullptr;
    ASSERT_EQ(NexusOpen(File("group_x_axis.nxs"), kNexusAccessReadWrite, h), NX_OK);
    ASSERT_EQ(NXopengroup(h, "entry", "NXentry"), NX_OK);
    ASSERT_EQ(NXopengroup(h, "data", "NXdata"), NX_OK);
    ASSERT_EQ(NexusMakeOpenGroup(h, "x_axis", "NXcollection"), NX_OK);
    NexusClose(h);
  }
  // Items whose values are texts or compounds where numbers are due, and
  // groups whose entries cannot be listed.
  using nexus_test_items::TNotNumeric;
  std::vector<std::pair<std::string, std::string>> refused;  // file, message
  // Three kinds times three paths gives nine files; the monitor value counts as an item that must
  // be numeric too.
  for (const TNotNumeric kind :
       {TNotNumeric::FixedText, TNotNumeric::VariableText, TNotNumeric::Compound})
    for (const char* path :
         {"/entry/data/x_axis", "/entry/data/counts", "/entry/monitor/monitor"}) {
      // The last path component names the item in the file name and in the expected message.
      const std::string item = fs::path(path).filename().string();
      const std::string name = item + " " + nexus_test_items::Word(kind) + ".nxs";
      WriteNexus(
          File(name),
          {{"x_axis", NX_FLOAT32, {1, 6}, {}}, {"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}},
          "NXdata", 5);
      ASSERT_TRUE(nexus_test_items::ReplaceByNotNumeric(File(name), path, kind));
      refused.emplace_back(
          name, "Cannot open file " + File(name) + ": " + item + " is not a numeric data item");
    }
  // The damaged-heap cases repeat those of the NXdata reader on a sound laboratory file.
  WriteNexus(File("sound.nxs"),
             {{"x_axis", NX_FLOAT32, {1, 6}, {}}, {"counts", NX_FLOAT32, {1, 6}, {{"signal", 1}}}},
             "NXdata", 5);
  for (const auto& [entry, group] : {std::pair<std::string, std::string>{"entry", "its top group"},
                                     {"data", "the NXentry group"},
                                     {"counts", "the NXdata group"}}) {
    const std::string name = "damaged heap of " + entry + ".nxs";
    const std::string bytes =
        nexus_test_items::WithDamagedHeap(nexus_test_items::FileBytes(File("sound.nxs")), entry);
    ASSERT_FALSE(bytes.empty()) << entry;
    std::ofstream(File(name), std::ios::binary) << bytes;
    refused.emplace_back(name, "Cannot open file " + File(name) +
                                   ": the file is damaged (the entries of " + group +
                                   " cannot be read)");
  }
  // Message for an NXdata group that lacks the named item.
  const auto missing = [&](const char* file, const char* item) {
    return "Cannot open file " + File(file) + ": the NXdata group holds no data item " + item;
  };
  struct Case {
    std::string file;
    std::string message;  // empty: any message
  };
  std::vector<Case> cases = {
      {"short_axis.nxs", "Data and axes do not match"},
      {"column_axis.nxs", "Data and axes do not match"},
      {"double_axis.nxs", "Types do not match"},
      {"rank1.nxs", ""},
      {"no_monitor.nxs", ""},
      {"no_x_axis.nxs", missing("no_x_axis.nxs", "x_axis")},
      {"no_y_axis.nxs", missing("no_y_axis.nxs", "y_axis")},
      {"map_no_x_axis.nxs", missing("map_no_x_axis.nxs", "x_axis")},
      {"group_x_axis.nxs", "Cannot open file " + File("group_x_axis.nxs") +
                               ": x_axis in the NXdata group is not a data item"},
  };
  for (const auto& [file, message] : refused) cases.push_back({file, message});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    messages->texts.clear();
    messages->kinds.clear();
    const spectre before = Untouched();
    spectre s = before;
    // Each file must be refused with exactly one message and leave the spectrum as Untouched()
    // built it.
    EXPECT_FALSE(LoadSpectrumNeXusLab(s, File(c.file)));
    ASSERT_EQ(messages->texts.size(), 1u) << ::testing::PrintToString(messages->texts);
    if (!c.message.empty()) {
      EXPECT_EQ(messages->texts[0], c.message);
    }
    ExpectSame(s, before);
  }
}

// ---- the utility layer -----------------------------------------------------

TEST(NexusUtilityTest, DimProductCountsFromOne) {
  // The test expects the product of the extents from position `from` to `to`, counted from 1: (1,
  // 3) is 2 * 3 * 5 = 30, (3, 2) is an empty range and gives 1.
  const TNexusDims dims{2, 3, 5};
  EXPECT_EQ(DimProduct(dims, 1, 3), 30);
  EXPECT_EQ(DimProduct(dims, 2, 3), 15);
  EXPECT_EQ(DimProduct(dims, 3, 3), 5);
  EXPECT_EQ(DimProduct(dims, 1, 1), 2);
  EXPECT_EQ(DimProduct(dims, 3, 2), 1);
}

TEST_F(NexusTest, CompressionCodesAndLookups) {
  // Codes 0, 1, 3 and 4 are accepted; 2 is refused with one message and the last accepted code, 4,
  // stays in force.
  for (int code : {0, 1, 3, 4}) EXPECT_EQ(NexusSetCompression(nullptr, code, 10), NX_OK) << code;
  EXPECT_EQ(NexusSetCompression(nullptr, 2, 10), NX_ERROR);
  EXPECT_EQ(NexusCompressionCode(), 4);  // the refused code changed nothing
  EXPECT_EQ(messages->texts, (std::vector<std::string>{"Invalid compression option"}));
  // Run-length and Huffman, which HDF5 lacks, stand in as deflate.
  EXPECT_EQ(NexusLibraryCompression(1) / 100, NX_COMP_LZW);
  EXPECT_EQ(NexusLibraryCompression(3) / 100, NX_COMP_LZW);
  EXPECT_EQ(NexusLibraryCompression(4), NX_COMP_LZW);
  EXPECT_EQ(NexusLibraryCompression(0), NX_COMP_NONE);
  // Compression is switched off again so the file below is written plain, and the messages so far
  // are dropped.
  NexusSetCompression(nullptr, 0, 0);
  messages->texts.clear();

  const std::string file = File("lookups.nxs");
  WriteNexus(file, {kAxis1, {"counts", NX_FLOAT64, {5}, {{"signal", 1}}}});
  NXhandle h = nullptr;
  // An access code the program does not use is refused and the handle stays null.
  EXPECT_EQ(NexusOpen(file, 2, h), NX_ERROR);  // not one of the program's codes
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(NexusOpen(file, kNexusAccessReadWrite, h), NX_OK);
  std::string name;
  // The last argument counts occurrences from 1: the first NXentry is "entry", a second one does
  // not exist.
  EXPECT_EQ(NexusFindGroupOfClass(h, "NXentry", name, 1), NX_OK);
  EXPECT_EQ(name, "entry");
  EXPECT_EQ(NexusFindGroupOfClass(h, "NXentry", name, 2), NX_ERROR);
  ASSERT_EQ(NXopengroup(h, "entry", "NXentry"), NX_OK);
  ASSERT_EQ(NXopengroup(h, "data", "NXdata"), NX_OK);
  // NX_OK for a present item, NX_EOD for an absent one.
  EXPECT_EQ(NexusFindDataItem(h, "counts"), NX_OK);
  EXPECT_EQ(NexusFindDataItem(h, "absent"), NX_EOD);

  int rank = 0, type = 0;
  TNexusDims dims;
  // Signal 1 is "counts", the item carrying signal = 1; there is no signal 2.
  ASSERT_EQ(NexusFindSignal(h, 1, name, rank, type, dims), NX_OK);
  EXPECT_EQ(name, "counts");
  EXPECT_EQ(NexusFindSignal(h, 2, name, rank, type, dims), NX_ERROR);
  int64_t first = 0;
  // Axis 1 is "q", and `first` receives its length, 5.
  ASSERT_EQ(NexusFindAxis(h, 1, 1, name, rank, type, first), NX_OK);
  EXPECT_EQ(name, "q");
  EXPECT_EQ(first, 5);
  EXPECT_EQ(NexusFindAxis(h, 2, 1, name, rank, type, first), NX_ERROR);

  // The dims from the signal describe rank 1, so asking for rank 2 fails; asking for 32-bit floats
  // fails on the type; each failure adds one message, in call order.
  EXPECT_EQ(NexusCheckData(h, "counts", kNexusFloat64, dims, 2), NX_ERROR);
  EXPECT_EQ(NexusCheckData(h, "counts", kNexusFloat32, dims, 1), NX_ERROR);
  EXPECT_EQ(messages->texts,
            (std::vector<std::string>{"Ranks do not match", "Types do not match"}));

  // A group named like the item: "Not a data item", and nothing is made.
  ASSERT_EQ(NexusMakeOpenGroup(h, "sub", "NXcollection"), NX_OK);
  NXclosegroup(h);
  messages->texts.clear();
  EXPECT_EQ(NexusFindDataItem(h, "sub"), NX_EOD);
  // A group under the item's name gives "Not a data item" both when found and when written over,
  // and no item is made.
  EXPECT_EQ(NexusWriteData(h, "sub", kNexusFloat64, TNexusDims{3}, 1), NX_ERROR);
  EXPECT_EQ(messages->texts, (std::vector<std::string>{"Not a data item", "Not a data item"}));
  NexusClose(h);
}

TEST_F(NexusTest, TransfersRefuseItemsBeyondTheBuffers) {
  const std::string file = File("huge.nxs");
  WriteNexus(file, {kAxis1});
  {
    // HDF5 allows items whose size is far beyond the transfer buffers, even
    // empty ones; only their shape is stored.
    H5File f(file, H5F_ACC_RDWR);
    // The inner block closes `f` before NexusOpen, so the new datasets are in the file and it is
    // not held open twice.
    ASSERT_GE(f.id, 0);
    // Zero rows of 2^40: no elements at all, but a row length far beyond any buffer.
    const hsize_t empty[2] = {0, hsize_t{1} << 40};
    // One element more than the transfer buffer holds.
    const hsize_t big[1] = {kNexusBufferElements + 1};
    // The arrays decay to pointers when the tuples are built, so each tuple holds a name, a rank
    // and a pointer to its extents.
    for (auto [name, rank, dims] : {std::tuple{"empty", 2, empty}, std::tuple{"big", 1, big}}) {
      const hid_t sp = H5Screate_simple(rank, dims, nullptr);
      const hid_t ds = H5Dcreate2(f.id, (std::string("/entry/data/") + name).c_str(),
                                  H5T_IEEE_F64LE, sp, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
      ASSERT_GE(ds, 0);
      H5Dclose(ds);
      H5Sclose(sp);
    }
  }
  NXhandle h = nullptr;
  ASSERT_EQ(NexusOpen(file, kNexusAccessRead, h), NX_OK);
  ASSERT_EQ(NXopengroup(h, "entry", "NXentry"), NX_OK);
  ASSERT_EQ(NXopengroup(h, "data", "NXdata"), NX_OK);
  ASSERT_EQ(NXopendata(h, "empty"), NX_OK);
  TFloat64Matrix m;
  // The matrix read refuses the empty item and leaves `m` empty.
  EXPECT_EQ(NexusGetFloat64Matrix(h, m), NX_ERROR);
  EXPECT_TRUE(m.empty());
  NXclosedata(h);
  ASSERT_EQ(NXopendata(h, "big"), NX_OK);
  TFloat64Vector v;
  // The vector read refuses an item one element beyond the buffer.
  EXPECT_EQ(NexusGetFloat64Vector(h, v), NX_ERROR);
  NXclosedata(h);
  NexusClose(h);
}

// ---- the checker process in front of the readers ---------------------------

TEST(NexusCheckReport, RoundTripsAndRefusesIncompleteReports) {
  TNexusCheckReport report;
  // The text holds a line feed, a carriage return and a backslash, so the report format must
  // escape them to keep each message on one line.
  report.messages = {{MsgKind::Error, "two\nlines \\ and a\rreturn"},
                     {MsgKind::Information, "Types do not match"}};
  report.loaded = false;
  TNexusCheckReport back;
  ASSERT_TRUE(ParseNexusCheckReport(NexusCheckReportText(report), back));
  EXPECT_EQ(back.messages, report.messages);
  EXPECT_FALSE(back.loaded);
  // The shortest valid report: no messages and a loaded end line.
  ASSERT_TRUE(ParseNexusCheckReport("end loaded\n", back));
  EXPECT_TRUE(back.loaded);
  EXPECT_TRUE(back.messages.empty());
  // Refused in turn: an empty text, a line without its end, a report without an end line, an
  // unknown message kind, an unknown escape, text after the end line and an unknown line.
  for (const char* bad :
       {"", "message error cut", "message error x\n", "message nonsense x\nend loaded\n",
        "message error a\\q\nend loaded\n", "end loaded\nmore\n", "garbage\nend loaded\n"})
    EXPECT_FALSE(ParseNexusCheckReport(bad, back)) << bad;
}

// What a reader hands over travels exactly (numbers in hexadecimal, units
// with line ends) and is taken only when its parts fit one another; the
// spectrum then keeps every field the read does not set.
TEST(NexusReadTransfer, RoundTripsExactlyAndRefusesWhatDoesNotFit) {
  TNexusRead read;
  // Two by three points with six values, nx * ny; the Y values include a tiny number and infinity,
  // and the units hold a line feed and a backslash.
  read.twoD = true;
  read.nx = 2;
  read.ny = 3;
  read.x = {0.1, -2};
  read.y = {1e-300, 5, std::numeric_limits<double>::infinity()};
  read.values = {1, 2, 3, 4, 5, 0.3};
  read.typeX = "m\u00b0\nrad";
  read.typeY = "\\s";
  read.hasMonitor = true;
  read.monitor = -7;
  TNexusRead back;
  // Every vector and text must come back equal, not just close.
  ASSERT_TRUE(ParseNexusRead(NexusReadText(read), back));
  EXPECT_EQ(back.x, read.x);
  EXPECT_EQ(back.y, read.y);
  EXPECT_EQ(back.values, read.values);
  EXPECT_EQ(back.typeX, read.typeX);
  EXPECT_EQ(back.typeY, read.typeY);
  EXPECT_EQ(back.monitor, -7);

  spectre s;
  // Three by three by two points beforehand; the apply sets the new size with one plane.
  s.Allocate(3, 3, 2);
  s.Points(0, 0, 0).Z = 9;
  s.Points(0, 0, 0).Monitor = 4;
  s.Name = "kept";
  ApplyNexusRead(back, s);
  EXPECT_EQ(s.Nx, 2);
  EXPECT_EQ(s.Ny, 3);
  EXPECT_EQ(s.Nz, 1);
  // Element j * nx + i = 2 * 2 + 1 = 5, the last value; X comes from x[1] and Y from y[2].
  EXPECT_EQ(s.Points(1, 2, 0).Value, 0.3);  // element j * nx + i
  EXPECT_EQ(s.Points(1, 2, 0).X, -2.0);
  EXPECT_EQ(s.Points(1, 2, 0).Y, read.y[2]);
  // The point's Z and Monitor, and the spectrum's Name, are kept; only MonitorCount is taken from
  // the read.
  EXPECT_EQ(s.Points(0, 0, 0).Z, 9.0);
  EXPECT_EQ(s.Points(0, 0, 0).Monitor, 4.0);
  EXPECT_EQ(s.MonitorCount, -7);
  EXPECT_EQ(s.Name, "kept");

  const std::string good = NexusReadText(read);
  // Replaces the first match only; the header begins with the rank, then nx, then ny.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Refused in turn: an empty text, a cut one, one with text after it, a third rank, a
  // one-dimensional header with ny 3, one value too few, zero points, a count beyond the limit,
  // and a number spelled with a comma.
  for (const std::string& bad :
       {std::string(), good.substr(0, good.size() - 4), good + "more\n",
        replaced("nexus-read\n2\n", "nexus-read\n3\n"),                    // no such rank
        replaced("nexus-read\n2\n2\n3\n", "nexus-read\n1\n2\n3\n"),        // one-dimensional, ny 3
        replaced("nexus-read\n2\n2\n3\n", "nexus-read\n2\n2\n4\n"),        // a value short
        replaced("nexus-read\n2\n2\n3\n", "nexus-read\n2\n0\n3\n"),        // no points
        replaced("nexus-read\n2\n2\n3\n", "nexus-read\n2\n2097153\n2\n"),  // beyond the limit
        replaced("1p+0\n", "1,0\n")}) {
    TNexusRead untouched;
    untouched.nx = 42;
    EXPECT_FALSE(ParseNexusRead(bad, untouched)) << bad.substr(0, 60);
    // A refused parse must leave the target as it was, so nothing is written before the whole text
    // checks out.
    EXPECT_EQ(untouched.nx, 42);
  }
}

class NexusCheckGateTest : public NexusTest {
 protected:
  // The runner is removed before the base TearDown, so no later test meets it.
  void TearDown() override {
    SetNexusCheckRunner(nullptr);
    NexusTest::TearDown();
  }
  // Installs a runner that answers `run` and counts its calls.
  void Answer(const TNexusCheckRun& run) {
    // The lambda holds `run` by value and records each call: the layout, the first argument as the
    // file it is given, and that file's bytes as they are during the call.
    SetNexusCheckRunner([this, run](const TNexusCheckTask& task) {
      ++calls;
      lastLayout = task.layout;
      // at() throws if the task carries no argument, so the test fails with an exception rather
      // than reading out of range.
      lastFile = task.arguments.at(0);
      const std::string& file = lastFile;
      std::ifstream in(file, std::ios::binary);
      lastBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return run;
    });
  }
  // Number of checker runs since the last reset.
  int calls = 0;
  // Starts at Signal so that reading Laboratory afterwards shows the laboratory reader chose it.
  NexusLayout lastLayout = NexusLayout::Signal;
  std::string lastFile, lastBytes;
};

// A checker that crashed, ran out of time or memory, or gave a broken report
// becomes one error naming the file; the spectrum stays as it was.
TEST_F(NexusCheckGateTest, AFailedCheckIsAClearErrorAndChangesNothing) {
  const spectre written = Spectrum1D(5);
  ASSERT_TRUE(SaveSpectrumNeXus(written, File("good.nxs")));
  // The first field tells whether the checker ran to its end; "crashed" did not and carries its
  // own reason, "cut" ended with a report lacking its end line.
  const TNexusCheckRun crashed{false, "it crashed", ""};
  const TNexusCheckRun cut{true, "", "message error half"};
  for (const TNexusCheckRun& run : {crashed, cut}) {
    Answer(run);
    messages->texts.clear();
    messages->kinds.clear();
    const spectre before = Untouched();
    spectre s = before;
    EXPECT_FALSE(LoadSpectrumNeXus(s, File("good.nxs")));
    ASSERT_EQ(messages->texts.size(), 1u);
    EXPECT_EQ(messages->kinds[0], MsgKind::Error);
    // The single error names the file and either the word "incomplete" or the runner's own reason.
    EXPECT_NE(messages->texts[0].find("Cannot open file " + File("good.nxs")), std::string::npos);
    EXPECT_NE(messages->texts[0].find(run.completed ? "incomplete" : "it crashed"),
              std::string::npos)
        << messages->texts[0];
    ExpectSame(s, before);
  }
  // One checker run per load.
  EXPECT_EQ(calls, 2);
  // The checker is given the file this process holds open (not its name),
  // which the read would use.
  EXPECT_NE(lastFile, File("good.nxs"));
  std::ifstream in(File("good.nxs"), std::ios::binary);
  EXPECT_EQ(lastBytes,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  spectre s = Untouched();
  // The `cut` runner is still installed, so this load fails too; only the layout it passed is
  // checked.
  EXPECT_FALSE(LoadSpectrumNeXusLab(s, File("good.nxs")));
  EXPECT_EQ(lastLayout, NexusLayout::Laboratory);
}

// A refusal met by the checker is shown from its report, without the file
// being opened here; a file it loaded is read; trusted files skip the check.
TEST_F(NexusCheckGateTest, RefusalsAreReplayedAndLoadedFilesAreRead) {
  const spectre written = Spectrum1D(5);
  ASSERT_TRUE(SaveSpectrumNeXus(written, File("good.nxs")));
  // A report with one information message ending as refused.
  Answer({true, "", "message information Types do not match\nend refused\n"});
  spectre s = Untouched();
  EXPECT_FALSE(LoadSpectrumNeXus(s, File("good.nxs")));  // the file itself would load
  // The reason is given after the name of the file refused.
  EXPECT_EQ(messages->texts, (std::vector<std::string>{"Cannot open file " + File("good.nxs") +
                                                       ": Types do not match"}));
  // The kind given in the report is kept.
  EXPECT_EQ(messages->kinds, (std::vector<MsgKind>{MsgKind::Information}));
  ExpectSame(s, Untouched());

  // What the checker read is what the program takes: here other values than
  // the file holds, so a read of the file itself would show.
  TNexusRead read;
  // Three points with negative values where the file holds five positive ones; a load with exactly
  // these values can only come from the report.
  read.nx = 3;
  read.x = {1, 2, 3};
  read.values = {-1, -2, -3};
  read.typeX = "mm";
  TNexusCheckReport report;
  report.loaded = true;
  report.data = NexusReadText(read);
  Answer({true, "", NexusCheckReportText(report)});
  messages->texts.clear();
  EXPECT_TRUE(LoadSpectrumNeXus(s, File("good.nxs")));
  ASSERT_EQ(s.Nx, 3);
  EXPECT_EQ(s.Points(2, 0, 0).Value, -3.0);
  EXPECT_EQ(s.TypeX, "mm");
  EXPECT_TRUE(messages->texts.empty());
  // A report that says loaded without what was read, or with data that do
  // not fit together, is refused and changes nothing.
  for (const std::string& data :
       {std::string(), std::string("nexus-read\n1\n2\n1\n0\n0\n\n\n0x1p+0\nend\n")}) {
    // A loaded report with no data, and one whose data fail the same checks as ParseNexusRead.
    report.data = data;
    Answer({true, "", NexusCheckReportText(report)});
    messages->texts.clear();
    spectre u = Untouched();
    EXPECT_FALSE(LoadSpectrumNeXus(u, File("good.nxs")));
    ASSERT_EQ(messages->texts.size(), 1u);
    EXPECT_NE(messages->texts[0].find("Cannot open file " + File("good.nxs")), std::string::npos);
    ExpectSame(u, Untouched());
  }

  // NexusSource::Trusted skips the checker, and a missing file is refused before it would run, so
  // the count stays 0.
  calls = 0;
  spectre t = Untouched();
  EXPECT_TRUE(LoadSpectrumNeXus(t, File("good.nxs"), NexusSource::Trusted));
  EXPECT_FALSE(LoadSpectrumNeXus(t, File("missing.nxs")));  // no file: no checker either
  EXPECT_EQ(calls, 0);
}

// A refusal of the checker's reader or writer that gives no reason is still
// one message naming the file: no read or save is refused in silence.
TEST_F(NexusCheckGateTest, ARefusalWithoutAReasonStillNamesTheFile) {
  ASSERT_TRUE(SaveSpectrumNeXus(Spectrum1D(5), File("good.nxs")));
  // The file's bytes before any refused call, compared after the refused save at the end.
  const std::string bytes = [&] {
    std::ifstream in(File("good.nxs"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  // A runner whose report refuses without a single message.
  SetNexusCheckRunner([](const TNexusCheckTask&) {
    return TNexusCheckRun{true, "", "end refused\n"};
  });
  for (auto load : {&LoadSpectrumNeXus, &LoadSpectrumNeXusLab}) {
    messages->texts.clear();
    spectre s = Untouched();
    EXPECT_FALSE(load(s, File("good.nxs"), NexusSource::Outside));
    ASSERT_EQ(messages->texts.size(), 1u);
    // rfind with position 0 tests that the message starts with the file's name and a colon.
    EXPECT_EQ(messages->texts[0].rfind("Cannot open file " + File("good.nxs") + ": ", 0), 0u)
        << messages->texts[0];
    ExpectSame(s, Untouched());
  }
  messages->texts.clear();
  // Saving into this existing file meets the same refusing runner; the save fails with one "Cannot
  // write file" message and the bytes stay as they were.
  EXPECT_FALSE(SaveSpectrumNeXus(Spectrum1D(3), File("good.nxs")));
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0].rfind("Cannot write file " + File("good.nxs") + ": ", 0), 0u)
      << messages->texts[0];
  std::ifstream in(File("good.nxs"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            bytes);
}
