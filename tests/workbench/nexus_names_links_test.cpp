// Files from outside whose names or links the NeXus library handles badly,
// read and saved through the checker process: names of any length, and
// groups reached through soft links.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/program/CheckProcess.h"
#include "tests/workbench/nexus_test_folder.h"

namespace fs = std::filesystem;

namespace {

class NexusNamesLinksTest : public NexusFolderTest {
 protected:
  NexusNamesLinksTest() : NexusFolderTest("veltrane_nxnames_") {}
  static void UseChecker() {
    SetNexusCheckRunner([](const TNexusCheckTask& task) {
      return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
    });
  }
};

spectre Curve(int n, double scale) {
  spectre s;
  s.Allocate(n, 1, 1);
  s.TypeX = "deg";
  for (int i = 0; i < n; ++i) {
    s.Points(i, 0, 0).X = 0.5 * i;
    s.Points(i, 0, 0).Value = scale * i;
  }
  return s;
}

// Changes a test file through HDF5 itself.
class TEdit {
 public:
  explicit TEdit(const std::string& file)
      : fid_(H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT)) {}
  ~TEdit() {
    if (fid_ >= 0) H5Fclose(fid_);
  }
  bool ok() const { return fid_ >= 0; }
  bool Group(const std::string& path, const std::string& nxclass = "") {
    const hid_t g = H5Gcreate2(fid_, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    bool done = g >= 0;
    if (done && !nxclass.empty()) done = Text(g, "NX_class", nxclass);
    if (g >= 0) H5Gclose(g);
    return done;
  }
  bool Item(const std::string& path, const std::vector<double>& values) {
    const hsize_t n = values.size();
    const hid_t space = H5Screate_simple(1, &n, nullptr);
    const hid_t ds = H5Dcreate2(fid_, path.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT,
                                H5P_DEFAULT);
    const bool done = ds >= 0 && H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                          values.data()) >= 0;
    if (ds >= 0) H5Dclose(ds);
    H5Sclose(space);
    return done;
  }
  bool DropAttribute(const std::string& path, const std::string& name) {
    return H5Adelete_by_name(fid_, path.c_str(), name.c_str(), H5P_DEFAULT) >= 0;
  }
  bool Int(const std::string& path, const std::string& name, int value) {
    const hid_t object = H5Oopen(fid_, path.c_str(), H5P_DEFAULT);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attr = object >= 0 ? H5Acreate2(object, name.c_str(), H5T_STD_I32LE, space,
                                                H5P_DEFAULT, H5P_DEFAULT)
                                   : -1;
    const bool done = attr >= 0 && H5Awrite(attr, H5T_NATIVE_INT, &value) >= 0;
    if (attr >= 0) H5Aclose(attr);
    H5Sclose(space);
    if (object >= 0) H5Oclose(object);
    return done;
  }
  bool Move(const std::string& from, const std::string& to) {
    return H5Lmove(fid_, from.c_str(), fid_, to.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0;
  }
  bool Soft(const std::string& target, const std::string& link) {
    return H5Lcreate_soft(target.c_str(), fid_, link.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0;
  }
  // A 32-bit float item of the library's dimensions (1, n), values 0.5, 1.5, ...
  bool Floats(const std::string& path, hsize_t n) {
    const hsize_t dims[2] = {1, n};
    std::vector<float> values(n);
    for (hsize_t i = 0; i < n; ++i) values[i] = static_cast<float>(i) + 0.5f;
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t ds = H5Dcreate2(fid_, path.c_str(), H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT,
                                H5P_DEFAULT);
    const bool done = ds >= 0 && H5Dwrite(ds, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                          values.data()) >= 0;
    if (ds >= 0) H5Dclose(ds);
    H5Sclose(space);
    return done;
  }
  bool Monitor(const std::string& path, int32_t value) {
    const hsize_t one = 1;
    const hid_t space = H5Screate_simple(1, &one, nullptr);
    const hid_t ds =
        H5Dcreate2(fid_, path.c_str(), H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const bool done =
        ds >= 0 && H5Dwrite(ds, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) >= 0;
    if (ds >= 0) H5Dclose(ds);
    H5Sclose(space);
    return done;
  }
  bool Exists(const std::string& path) const {
    htri_t r = -1;
    H5E_BEGIN_TRY { r = H5Lexists(fid_, path.c_str(), H5P_DEFAULT); }
    H5E_END_TRY;
    return r > 0;
  }
  std::vector<double> Values(const std::string& path) const {
    std::vector<double> values;
    H5E_BEGIN_TRY {
      const hid_t ds = H5Dopen2(fid_, path.c_str(), H5P_DEFAULT);
      const hid_t space = ds >= 0 ? H5Dget_space(ds) : -1;
      const hssize_t n = space >= 0 ? H5Sget_simple_extent_npoints(space) : 0;
      values.resize(n > 0 && n < 4096 ? static_cast<std::size_t>(n) : 0);
      if (!values.empty())
        H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
      if (space >= 0) H5Sclose(space);
      if (ds >= 0) H5Dclose(ds);
    }
    H5E_END_TRY;
    return values;
  }

 private:
  static bool Text(hid_t object, const std::string& name, const std::string& text) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, text.size());
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attr = H5Acreate2(object, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
    const bool done = attr >= 0 && H5Awrite(attr, type, text.data()) >= 0;
    if (attr >= 0) H5Aclose(attr);
    H5Sclose(space);
    H5Tclose(type);
    return done;
  }
  hid_t fid_;
};

}  // namespace

// Names of 200, 300 and 1000 characters on groups, items and attributes
// beside the signal and axes: the file reads, and saves in both layouts,
// with the long names kept.
TEST_F(NexusNamesLinksTest, LongNamesBesideTheSignalReadAndSave) {
  const std::string n200(200, 'n'), n300(300, 'l'), n1000(1000, 'g');
  const struct {
    const char* what;
    std::string group, item, attributeOf, attribute;
  } cases[] = {
      {"300-character item in the NXdata group", "", "/entry/data/" + n300, "", ""},
      {"200-character item in the NXdata group", "", "/entry/data/" + n200, "", ""},
      {"1000-character group in the entry", "/entry/" + n1000, "/entry/" + n1000 + "/" + n200, "",
       ""},
      {"200-character group at the top", "/" + n200, "", "", ""},
      {"300-character attribute of the signal", "", "", "/entry/data/z", n300},
      {"200-character attribute of the data group", "", "", "/entry/data", n200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("names.nxs");
    fs::remove(file);
    SetNexusCheckRunner(nullptr);
    ASSERT_TRUE(SaveSpectrumNeXus(Curve(5, 2.0), file));
    {
      TEdit edit(file);
      ASSERT_TRUE(edit.ok());
      if (!c.group.empty()) {
        ASSERT_TRUE(edit.Group(c.group, "NXdata"));
      }
      if (!c.item.empty()) {
        ASSERT_TRUE(edit.Item(c.item, {7, 8, 9}));
        ASSERT_TRUE(edit.Int(c.item, n200, 1));
      }
      if (!c.attributeOf.empty()) {
        ASSERT_TRUE(edit.Int(c.attributeOf, c.attribute, 5));
      }
    }
    UseChecker();
    messages->texts.clear();
    spectre s;
    ASSERT_TRUE(LoadSpectrumNeXus(s, file)) << Messages();
    ASSERT_EQ(s.Nx, 5);
    EXPECT_EQ(s.Points(4, 0, 0).X, 2.0);
    EXPECT_EQ(s.Points(4, 0, 0).Value, 8.0);
    for (const bool hdf : {false, true}) {
      SCOPED_TRACE(hdf ? "HDF save" : "NeXus save");
      const spectre saved = Curve(5, hdf ? -1.0 : 3.0);
      EXPECT_TRUE(hdf ? SaveSpectrumHdf(saved, file) : SaveSpectrumNeXus(saved, file))
          << Messages();
      EXPECT_TRUE(messages->texts.empty()) << Messages();
      TEdit check(file);  // (closed before the next save)
      ASSERT_TRUE(check.ok());
      EXPECT_EQ(check.Values(hdf ? "/z" : "/entry/data/z").at(4), hdf ? -4.0 : 12.0);
      if (!c.item.empty()) {
        EXPECT_EQ(check.Values(c.item), (std::vector<double>{7, 8, 9}));
      }
      if (!c.group.empty()) {
        EXPECT_TRUE(check.Exists(c.group));
      }
    }
  }
}

// A signal or axis whose name the library cannot be handed (over 255
// characters) stays unread, with the reader's own refusal; the file is not
// called damaged, and saves.
TEST_F(NexusNamesLinksTest, ASignalOrAxisWithALongerNameStaysUnread) {
  const std::string n300(300, 's');
  const struct {
    const char* what;
    std::string item;
    std::string message;
  } cases[] = {{"signal", "/entry/data/z", "No signal in the NXdata group"},
               {"axis", "/entry/data/xaxis", "No axis 1 in the NXdata group"}};
  for (const auto& [what, item, message] : cases) {
    SCOPED_TRACE(what);
    const std::string file = Path("long-signal.nxs");
    fs::remove(file);
    SetNexusCheckRunner(nullptr);
    ASSERT_TRUE(SaveSpectrumNeXus(Curve(5, 2.0), file));
    {
      TEdit edit(file);
      ASSERT_TRUE(edit.ok());
      ASSERT_TRUE(edit.Move(item, "/entry/data/" + n300));
    }
    UseChecker();
    messages->texts.clear();
    spectre s = Curve(2, 1.0);
    EXPECT_FALSE(LoadSpectrumNeXus(s, file));
    ASSERT_EQ(messages->texts.size(), 1u) << Messages();
    EXPECT_EQ(messages->texts[0], "Cannot open file " + file + ": " + message);
    EXPECT_EQ(s.Nx, 2);
    messages->texts.clear();
    EXPECT_TRUE(SaveSpectrumNeXus(Curve(5, 3.0), file)) << Messages();
    TEdit check(file);
    EXPECT_EQ(check.Values("/entry/data/" + n300).at(4), item == "/entry/data/z" ? 8.0 : 2.0);
  }
}

// A file whose signal has no item marked as its first (or, for a map, its
// second) axis is refused through the checker with one message that names
// the file and the missing axis; the spectrum stays as it was.
TEST_F(NexusNamesLinksTest, AMissingAxisIsNamed) {
  spectre map;
  map.Allocate(3, 2, 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      map.Points(i, j, 0).X = i;
      map.Points(i, j, 0).Y = 0.5 * j;
      map.Points(i, j, 0).Value = i + 10.0 * j;
    }
  const struct {
    const char* what;
    spectre saved;
    std::string axis;
    std::string message;
  } cases[] = {{"curve", Curve(5, 2.0), "/entry/data/xaxis", "No axis 1 in the NXdata group"},
               {"map", map, "/entry/data/yaxis", "No axis 2 in the NXdata group"}};
  for (const auto& [what, saved, axis, message] : cases) {
    SCOPED_TRACE(what);
    const std::string file = Path(std::string(what) + "-without-axis.nxs");
    SetNexusCheckRunner(nullptr);
    ASSERT_TRUE(SaveSpectrumNeXus(saved, file));
    {
      TEdit edit(file);
      ASSERT_TRUE(edit.ok());
      ASSERT_TRUE(edit.DropAttribute(axis, "axis"));
    }
    UseChecker();
    messages->texts.clear();
    spectre s = Curve(2, 1.0);
    EXPECT_FALSE(LoadSpectrumNeXus(s, file));
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot open file " + file + ": " + message});
    EXPECT_EQ(s.Nx, 2);
    EXPECT_EQ(s.Points(1, 0, 0).Value, 1.0);
  }
}

// A NeXus-layout save onto a file whose data group, or whose entry, is a
// soft link to another group of its class writes through the link, as for
// items; the check after the save finds what it wrote there.
TEST_F(NexusNamesLinksTest, ASaveWritesThroughASoftLinkedGroup) {
  const struct {
    const char* what;
    std::string moveFrom, moveTo, target, link, written;
  } cases[] = {
      {"data group, absolute link", "/entry/data", "/entry/raw", "/entry/raw", "/entry/data",
       "/entry/raw/z"},
      {"data group, relative link", "/entry/data", "/entry/raw", "raw", "/entry/data",
       "/entry/raw/z"},
      {"data group, link into another entry", "/entry/data", "/other", "/other", "/entry/data",
       "/other/z"},
      {"entry, absolute link", "/entry", "/scan", "/scan", "/entry", "/scan/data/z"},
      {"entry, relative link", "/entry", "/scan", "scan", "/entry", "/scan/data/z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("linked.nxs");
    fs::remove(file);
    SetNexusCheckRunner(nullptr);
    ASSERT_TRUE(SaveSpectrumNeXus(Curve(5, 2.0), file));
    {
      TEdit edit(file);
      ASSERT_TRUE(edit.ok());
      ASSERT_TRUE(edit.Move(c.moveFrom, c.moveTo));
      ASSERT_TRUE(edit.Soft(c.target, c.link));
    }
    UseChecker();
    for (const int n : {5, 3}) {  // the same size, then a smaller one (items made again)
      SCOPED_TRACE(n);
      messages->texts.clear();
      EXPECT_TRUE(SaveSpectrumNeXus(Curve(n, 3.0), file)) << Messages();
      EXPECT_TRUE(messages->texts.empty()) << Messages();
      {
        TEdit check(file);
        ASSERT_EQ(check.Values(c.written).size(), static_cast<std::size_t>(n));
        EXPECT_EQ(check.Values(c.written).back(), 3.0 * (n - 1));
        EXPECT_TRUE(check.Exists(c.link));
      }
      spectre s;
      EXPECT_TRUE(LoadSpectrumNeXus(s, file)) << Messages();
      EXPECT_EQ(s.Nx, n);
    }
  }
}

// Soft links on the path a save writes that the library gives up on (a cycle,
// or a chain of more than 16 links) are named, as links, not called damage;
// the file stays as it was. A chain of 16, which the library follows, saves.
TEST_F(NexusNamesLinksTest, ASoftLinkCycleOrOverlongChainIsNamed) {
  // A chain of `count` soft links from `link` to `target`, through /l1, /l2, ...
  const auto chain = [](TEdit& edit, const std::string& link, int count,
                        const std::string& target) {
    bool done = true;
    std::string from = link;
    for (int n = 1; n < count; ++n) {
      const std::string next = "/l" + std::to_string(n);
      done = done && edit.Soft(next, from);
      from = next;
    }
    return done && edit.Soft(target, from);
  };
  const std::string loops = " is a soft link that loops or leads through more than 16 soft links";
  const struct {
    const char* what;
    std::string link;
    int links;  // 0: the cycle link -> /c1 -> /c2 -> link
    std::string refusal;
  } cases[] = {
      {"cycle through the data group", "/entry/data", 0, "/entry/data" + loops},
      {"cycle through the entry", "/entry", 0, "/entry" + loops},
      {"cycle on the signal item", "/entry/data/z", 0, "/entry/data/z" + loops},
      {"17 links to the data group", "/entry/data", 17, "/entry/data" + loops},
      {"17 links to the entry", "/entry", 17, "/entry" + loops},
      {"16 links to the data group", "/entry/data", 16, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("looped.nxs");
    fs::remove(file);
    SetNexusCheckRunner(nullptr);
    ASSERT_TRUE(SaveSpectrumNeXus(Curve(5, 2.0), file));
    {
      TEdit edit(file);
      ASSERT_TRUE(edit.ok());
      if (c.links == 0) {
        ASSERT_TRUE(edit.Move(c.link, "/kept"));
        ASSERT_TRUE(edit.Soft("/c1", c.link));
        ASSERT_TRUE(edit.Soft("/c2", "/c1"));
        ASSERT_TRUE(edit.Soft(c.link, "/c2"));
      } else {
        ASSERT_TRUE(edit.Move(c.link, "/real"));
        ASSERT_TRUE(chain(edit, c.link, c.links, "/real"));
      }
    }
    const std::string before = FileBytes(file);
    UseChecker();
    messages->texts.clear();
    const bool saved = SaveSpectrumNeXus(Curve(5, 3.0), file);
    if (c.refusal.empty()) {
      EXPECT_TRUE(saved) << Messages();
      TEdit check(file);
      EXPECT_EQ(check.Values("/real/z"), (std::vector<double>{0, 3, 6, 9, 12}));
    } else {
      EXPECT_FALSE(saved);
      EXPECT_EQ(messages->texts,
                std::vector<std::string>{"Cannot write file " + file + ": " + c.refusal});
      EXPECT_TRUE(FileBytes(file) == before);
    }
  }
}

// A read that cannot reach a group or item it needs because a soft link where
// it looks loops or leads through more than 16 soft links along the path from
// the top (as the library counts them when it opens the path) is refused
// naming that link, in either layout, and the spectrum stays as it was. A
// file whose links the library follows (16 along the path, looping links
// beside what the read takes) reads.
TEST_F(NexusNamesLinksTest, AReadNamesASoftLinkThatLoopsOnItsPath) {
  struct TChain {
    std::string link;
    int links;                // 0: a cycle of three links back to `link`
    std::string target = {};  // empty: where `link` led before
  };
  const std::string loops = " is a soft link that loops or leads through more than 16 soft links";
  const std::vector<TChain> beside = {{"/loop", 0, ""},
                                      {"/entry/loop", 0, ""},
                                      {"/entry/data/loop", 0, ""},
                                      {"/entry/data/signal.loop", 17, "/entry/data/z"}};
  const struct {
    const char* what;
    bool lab;
    std::vector<TChain> chains;  // made in this order
    std::string refused;         // the link named; empty: the file reads
  } cases[] = {
      {"1 + 16 links to the data group",
       false,
       {{"/entry/data", 16}, {"/entry", 1}},
       "/entry/data"},
      {"9 + 8 links to the data group", false, {{"/entry/data", 8}, {"/entry", 9}}, "/entry/data"},
      {"10 + 10 links to the data group",
       false,
       {{"/entry/data", 10}, {"/entry", 10}},
       "/entry/data"},
      {"17 links to the data group", false, {{"/entry/data", 17}}, "/entry/data"},
      {"a cycle through the data group", false, {{"/entry/data", 0}}, "/entry/data"},
      {"a cycle through the entry", false, {{"/entry", 0}}, "/entry"},
      {"a cycle on the signal", false, {{"/entry/data/z", 0}}, "/entry/data/z"},
      {"17 links to the signal", false, {{"/entry/data/z", 17}}, "/entry/data/z"},
      {"a cycle on the axis", false, {{"/entry/data/xaxis", 0}}, "/entry/data/xaxis"},
      {"16 links to the data group", false, {{"/entry/data", 16}}, ""},
      {"1 + 15 links to the data group", false, {{"/entry/data", 15}, {"/entry", 1}}, ""},
      {"looping links beside", false, beside, ""},
      {"10 links to the data group, 7 to the signal",
       false,
       {{"/entry/data/z", 7}, {"/entry/data", 10}},
       "/entry/data/z"},
      {"10 links to the data group, 7 to the axis",
       false,
       {{"/entry/data/xaxis", 7}, {"/entry/data", 10}},
       "/entry/data/xaxis"},
      {"laboratory: 10 links to the data group, 7 to the x axis",
       true,
       {{"/entry/data/x_axis", 7}, {"/entry/data", 10}},
       "/entry/data/x_axis"},
      {"laboratory: 1 + 16 links to the monitor group",
       true,
       {{"/entry/monitor", 16}, {"/entry", 1}},
       "/entry/monitor"},
      {"laboratory: a cycle on the monitor count",
       true,
       {{"/entry/monitor/monitor", 0}},
       "/entry/monitor/monitor"},
      {"laboratory: 1 + 16 links to the data group",
       true,
       {{"/entry/data", 16}, {"/entry", 1}},
       "/entry/data"},
      {"laboratory: a cycle on the signal",
       true,
       {{"/entry/data/counts", 0}},
       "/entry/data/counts"},
      {"laboratory: a cycle on the x axis",
       true,
       {{"/entry/data/x_axis", 0}},
       "/entry/data/x_axis"},
      {"laboratory: 16 links to the data group, looping links beside",
       true,
       {{"/entry/data", 16}, {"/entry/loop", 0}, {"/entry/data/loop", 17, "/entry/data/counts"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("looped.nxs");
    fs::remove(file);
    SetNexusCheckRunner(nullptr);
    if (!c.lab) {
      ASSERT_TRUE(SaveSpectrumNeXus(Curve(5, 2.0), file));
    } else {
      const hid_t fid = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
      ASSERT_GE(fid, 0);
      H5Fclose(fid);
      TEdit edit(file);
      ASSERT_TRUE(edit.Group("/entry", "NXentry") && edit.Group("/entry/monitor", "NXmonitor") &&
                  edit.Monitor("/entry/monitor/monitor", 77) &&
                  edit.Group("/entry/data", "NXdata") && edit.Floats("/entry/data/x_axis", 4) &&
                  edit.Floats("/entry/data/counts", 4) &&
                  edit.Int("/entry/data/counts", "signal", 1));
    }
    {
      TEdit edit(file);
      ASSERT_TRUE(edit.ok());
      // The links of the chains, and where their links led, in a group where
      // the read does not look, reached without soft links (a target path
      // through soft links would count them too).
      ASSERT_TRUE(edit.Group("/links"));
      for (const auto& [link, links, to] : c.chains) {
        std::string name = link;
        std::replace(name.begin(), name.end(), '/', '_');
        name = "/links/" + name;
        std::string target = to;
        if (links == 0) {
          // (What the link named goes.)
          ASSERT_TRUE(!edit.Exists(link) || edit.Move(link, name + ".gone"));
          target = link;
        } else if (target.empty()) {
          target = name + ".kept";
          ASSERT_TRUE(edit.Move(link, target));
        }
        const int count = links == 0 ? 3 : links;
        std::string from = link;
        for (int n = 1; n < count; ++n) {
          const std::string next = name + "." + std::to_string(n);
          ASSERT_TRUE(edit.Soft(next, from));
          from = next;
        }
        ASSERT_TRUE(edit.Soft(target, from));
      }
    }
    UseChecker();
    messages->texts.clear();
    spectre s = Curve(2, 1.0);
    const bool read = c.lab ? LoadSpectrumNeXusLab(s, file) : LoadSpectrumNeXus(s, file);
    if (c.refused.empty()) {
      EXPECT_TRUE(read) << Messages();
      EXPECT_EQ(s.Nx, c.lab ? 4 : 5);
      EXPECT_EQ(s.Points(3, 0, 0).Value, c.lab ? 3.5 : 6.0);
      if (c.lab) {
        EXPECT_EQ(s.MonitorCount, 77);
      }
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(messages->texts,
                std::vector<std::string>{"Cannot open file " + file + ": " + c.refused + loops});
      EXPECT_EQ(s.Nx, 2);
    }
  }
}
