#include "spectra/nexus/checker/Layouts.h"

#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/Services.h"
#include "platform/TextCodec.h"
#include "spectra/FileHelpers.h"
#include "spectra/nexus/checker/Describe.h"
#include "spectra/nexus/checker/NexusApi.h"

using namespace NexusCoreAPI;
using namespace NexusUtilityAPI;

namespace {

constexpr const char* kMismatch = "Data and axes do not match";

void Inform(const std::string& text) { Messages().Show(MsgKind::Information, text); }
void Fail(const std::string& text) { Messages().Show(MsgKind::Error, text); }

// The message for an existing file that the library cannot open for reading,
// with the reason.
// `path` is where the file is opened, `file` the name the user knows.
std::string CannotRead(const std::string& path, const std::string& file) {
  const std::string head = "Cannot open file " + file + ": ";
  if (!IsFileReadable(path)) return head + "it cannot be read";
  htri_t hdf5 = -1;
  H5E_BEGIN_TRY { hdf5 = H5Fis_hdf5(path.c_str()); }
  H5E_END_TRY;
  if (hdf5 <= 0) return head + "it is not a NeXus/HDF5 file";
  return head + "the NeXus library cannot open this HDF5 file";
}

// The same for a file opened for an update.
std::string CannotUpdate(const std::string& file) {
  const std::string head = "Cannot write file " + file + ": ";
  if (::access(file.c_str(), W_OK) != 0) return head + std::strerror(errno);
  htri_t hdf5 = -1;
  H5E_BEGIN_TRY { hdf5 = H5Fis_hdf5(file.c_str()); }
  H5E_END_TRY;
  if (hdf5 <= 0) return head + "it is not a NeXus/HDF5 file";
  return head + "the file is damaged (the HDF5 library cannot open it)";
}

// The file handle of one operation, closed when the operation ends.
class TNexusFile {
 public:
  ~TNexusFile() { NexusClose(handle); }
  NXhandle handle = nullptr;
};

// ---------------------------------------------------------------------------
// Writing

// One data item of a saved spectrum with its attributes.
struct TSaveItem {
  std::string name;
  int rank = 1;
  TNexusDims dims;  // program order
  TFloat64Vector vector;
  TFloat64Matrix matrix;
  std::string units;  // Windows-1252 bytes
  std::vector<std::pair<std::string, int32_t>> ints;
  std::vector<std::pair<std::string, double>> doubles;
};

struct TSaveData {
  bool twoD = false;
  std::vector<TSaveItem> items;
};

// The items of the layout for the first plane of s. False (with a message)
// when the spectrum is too large for one data item.
bool CollectItems(const spectre& s, TSaveData& out) {
  // The library cannot make an item of length 0 (it makes an extendable one).
  const int nx = s.Nx, ny = s.Ny;
  if (s.PointCount() == 0 || nx < 1 || ny < 1 || !s.Points.contains(nx - 1, ny - 1, 0)) {
    Fail("The spectrum has no points to save");
    return false;
  }
  out.twoD = ny != 1;
  if (static_cast<std::size_t>(nx) * static_cast<std::size_t>(std::max(ny, 1)) >
      kNexusBufferElements) {
    Fail("Data item too large: at most 2097153 elements");
    return false;
  }

  TSaveItem x;
  x.name = "xaxis";
  x.dims = {nx};
  x.vector.resize(nx);
  for (int i = 0; i < nx; ++i) x.vector[i] = s.Points(i, 0, 0).X;
  x.units = textcodec::Utf8ToCp1252(s.TypeX);
  x.ints = {{"primary", 1}, {"axis", 1}};
  out.items.push_back(std::move(x));

  TSaveItem z;
  z.name = "z";
  z.units = "raw";
  if (out.twoD) {
    TSaveItem y;
    y.name = "yaxis";
    y.dims = {ny};
    y.vector.resize(ny);
    for (int j = 0; j < ny; ++j) y.vector[j] = s.Points(0, j, 0).Y;
    y.units = textcodec::Utf8ToCp1252(s.TypeY);
    y.ints = {{"primary", 1}, {"axis", 2}};
    out.items.push_back(std::move(y));

    z.rank = 2;
    z.dims = {nx, ny};
    NewFloat64Matrix(z.matrix, nx, ny);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) z.matrix[i][j] = s.Points(i, j, 0).Value;
  } else {
    z.dims = {nx};
    z.vector.resize(nx);
    for (int i = 0; i < nx; ++i) z.vector[i] = s.Points(i, 0, 0).Value;
  }
  z.ints = {{"signal", 1}};
  const std::size_t named = std::min<std::size_t>(std::max(s.NbExpCond, 0), s.ExpCond.size());
  for (std::size_t n = 0; n < named; ++n)
    if (!s.ExpCond[n].Name.empty())  // an attribute needs a name
      z.doubles.emplace_back(textcodec::Utf8ToCp1252(s.ExpCond[n].Name), s.ExpCond[n].Value);
  out.items.push_back(std::move(z));
  return true;
}

// Opens the group of that name and class in the open group, making it when
// there is none.
bool OpenOrMakeGroup(NXhandle h, const std::string& name, const std::string& nxclass) {
  {
    // The group by its name first: a file of many entries is not listed.
    char nb[256], cb[256];
    ToNexusName(name, nb);
    ToNexusName(nxclass, cb);
    NXMDisableErrorReporting();
    const bool opened = NXopengroup(h, nb, cb) == NX_OK;
    NXMEnableErrorReporting();
    if (opened) return true;
  }
  for (int n = 1;; ++n) {
    std::string found;
    if (NexusFindGroupOfClass(h, nxclass, found, n) != NX_OK) break;
    if (found == name) {
      char nb[256], cb[256];
      ToNexusName(name, nb);
      ToNexusName(nxclass, cb);
      return NXopengroup(h, nb, cb) == NX_OK;
    }
  }
  return NexusMakeOpenGroup(h, name, nxclass) == NX_OK;
}

bool WriteNexusItem(NXhandle h, const TSaveItem& item) {
  const int r = item.rank == 1 ? NexusWriteVectorWithUnits(h, item.name, item.vector, item.units)
                               : NexusWriteMatrixWithUnits(h, item.name, item.matrix, item.units);
  bool ok = r == NX_OK;
  if (ok) {
    for (const auto& [name, value] : item.ints)
      ok = NexusPutAttrInt32(h, name, value) == NX_OK && ok;
    for (const auto& [name, value] : item.doubles)
      ok = NexusPutAttrFloat64(h, name, value) == NX_OK && ok;
  }
  NXclosedata(h);
  return ok;
}

// HDF5 type of an existing dataset as a NeXus type code (-1 for others).
int NexusTypeOf(hid_t type) {
  const std::size_t size = H5Tget_size(type);
  switch (H5Tget_class(type)) {
    case H5T_FLOAT:
      return size == 4 ? kNexusFloat32 : size == 8 ? kNexusFloat64 : -1;
    case H5T_INTEGER: {
      const bool sign = H5Tget_sign(type) == H5T_SGN_2;
      switch (size) {
        case 1:
          return sign ? NX_INT8 : NX_UINT8;
        case 2:
          return sign ? NX_INT16 : NX_UINT16;
        case 4:
          return sign ? NX_INT32 : NX_UINT32;
        case 8:
          return sign ? NX_INT64 : NX_UINT64;
        default:
          return -1;
      }
    }
    case H5T_STRING:
      return kNexusChar;
    default:
      return -1;
  }
}

// NexusCheckWrite for an item at the top level of an HDF5 file.
int CheckHdfItem(hid_t fid, const TSaveItem& item, const std::string& file) {
  if (H5Lexists(fid, item.name.c_str(), H5P_DEFAULT) <= 0) return -1;
  const hid_t obj = H5Oopen(fid, item.name.c_str(), H5P_DEFAULT);
  if (obj < 0) {
    Fail("Cannot write file " + file + ": the file is damaged (data item " + item.name +
         " cannot be read)");
    return 0;
  }
  if (H5Iget_type(obj) != H5I_DATASET) {
    H5Oclose(obj);
    Inform("Not a data item");
    return 0;
  }
  const hid_t type = H5Dget_type(obj);
  const hid_t space = H5Dget_space(obj);
  const int oldType = type >= 0 ? NexusTypeOf(type) : -1;
  const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
  TNexusDims oldDims;
  if (rank >= 0 && rank <= H5S_MAX_RANK) {
    hsize_t lib[H5S_MAX_RANK] = {};
    H5Sget_simple_extent_dims(space, lib, nullptr);
    for (int d = rank - 1; d >= 0; --d) oldDims.push_back(static_cast<int64_t>(lib[d]));
  }
  if (type >= 0) H5Tclose(type);
  if (space >= 0) H5Sclose(space);
  H5Oclose(obj);
  if (rank < 0) {
    Fail("Cannot write file " + file + ": the file is damaged (data item " + item.name +
         " cannot be read)");
    return 0;
  }
  return NexusCompareItem(oldType, rank, oldDims, kNexusFloat64, item.rank, item.dims);
}

bool PutHdfAttribute(hid_t obj, const std::string& name, hid_t fileType, hid_t memType,
                     const void* value) {
  if (H5Aexists(obj, name.c_str()) > 0 && H5Adelete(obj, name.c_str()) < 0) return false;
  const hid_t space = H5Screate(H5S_SCALAR);
  const hid_t attr = H5Acreate2(obj, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT);
  const bool ok = attr >= 0 && H5Awrite(attr, memType, value) >= 0;
  if (attr >= 0) H5Aclose(attr);
  H5Sclose(space);
  return ok;
}

// Writes one item at the top level as the NeXus library would have made it:
// 64-bit floats, scalar attributes, fixed-length zero-terminated texts.
bool WriteHdfItem(hid_t fid, const TSaveItem& item, int check) {
  // An item made again at another size is made beside the old one, takes its
  // attributes (its first units) and then its name.
  std::string made = item.name;
  for (int n = 1; check == 2 && H5Lexists(fid, made.c_str(), H5P_DEFAULT) > 0; ++n)
    made = item.name.substr(0, 200) + ".remade" + std::to_string(n);
  hsize_t lib[2] = {};
  for (int d = 0; d < item.rank; ++d) lib[d] = static_cast<hsize_t>(item.dims[item.rank - 1 - d]);
  const std::size_t count = ElementCount(item.dims, item.rank);
  hid_t ds;
  if (check == 1) {
    ds = H5Dopen2(fid, item.name.c_str(), H5P_DEFAULT);
  } else {
    const hid_t space = H5Screate_simple(item.rank, lib, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    if (NexusCompressionCode() != 0 && count > 0 &&
        count > static_cast<std::size_t>(std::max(NexusCompressionThreshold(), 0))) {
      H5Pset_chunk(dcpl, item.rank, lib);
      H5Pset_deflate(dcpl, NexusLibraryCompression(NexusCompressionCode()) == NX_COMP_LZW ? 6 : 1);
    }
    ds = H5Dcreate2(fid, made.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    H5Pclose(dcpl);
    H5Sclose(space);
  }
  if (ds < 0) return false;
  if (check == 2) {
    const hid_t old = H5Oopen(fid, item.name.c_str(), H5P_DEFAULT);
    const bool moved = old >= 0 && NexusCopyAttributes(old, ds);
    if (old >= 0) H5Oclose(old);
    // Through a soft link, the item it leads to is made again.
    const std::string at = NexusLinkTarget(fid, "/" + item.name);
    if (!moved || H5Ldelete(fid, at.c_str(), H5P_DEFAULT) < 0 ||
        H5Lmove(fid, made.c_str(), fid, at.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0) {
      H5Dclose(ds);
      H5Ldelete(fid, made.c_str(), H5P_DEFAULT);
      return false;
    }
  }

  bool ok = true;
  if (count > 0) {
    std::vector<double> buffer;
    if (item.rank == 1) {
      buffer = item.vector;
    } else {
      const std::size_t nx = item.matrix.size(), ny = nx ? item.matrix[0].size() : 0;
      buffer.resize(nx * ny);
      for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i) buffer[j * nx + i] = item.matrix[i][j];
    }
    ok = H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) >= 0;
  }
  if (H5Aexists(ds, "units") == 0) {  // keeps the first units
    const std::string units = item.units.substr(0, 255);
    const hid_t text = H5Tcopy(H5T_C_S1);
    H5Tset_size(text, std::max<std::size_t>(units.size(), 1));
    H5Tset_strpad(text, H5T_STR_NULLTERM);
    std::vector<char> bytes(std::max<std::size_t>(units.size(), 1), '\0');
    std::copy(units.begin(), units.end(), bytes.begin());
    ok = PutHdfAttribute(ds, "units", text, text, bytes.data()) && ok;
    H5Tclose(text);
  }
  for (const auto& [name, value] : item.ints)
    ok = PutHdfAttribute(ds, name, H5T_STD_I32LE, H5T_NATIVE_INT32, &value) && ok;
  for (const auto& [name, value] : item.doubles)
    ok = PutHdfAttribute(ds, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &value) && ok;
  H5Dclose(ds);
  return ok;
}

// ---------------------------------------------------------------------------
// Reading

// A read that cannot reach what it looks for in the open group (the entry
// `name`, or with an empty name any entry) because a soft link there loops or
// leads through more than 16 soft links: true after the message naming the
// link (and `file`).
bool RefusedForLoopingLink(NXhandle h, const std::string& file, const std::string& name = {}) {
  const std::string looping = NexusLoopingLink(h, name);
  if (looping.empty()) return false;
  Fail("Cannot open file " + file + ": " + looping);
  return true;
}

// The refusal of a read whose group `group` cannot be listed (its B-tree,
// symbol nodes or heap damaged): the one message, naming the file.
bool RefusedAsUnlisted(const std::string& file, const std::string& group) {
  Fail("Cannot open file " + file + ": the file is damaged (the entries of " + group +
       " cannot be read)");
  return false;
}

// The refusal of an item `name` that holds no numbers where numbers are due.
bool RefusedAsNotNumeric(const std::string& file, const std::string& name) {
  Fail("Cannot open file " + file + ": " + name + " is not a numeric data item");
  return false;
}

// Opens the first group of that class in the open group (named `in` for a
// message); a message when there is none, or when the open group cannot be
// listed.
bool OpenFirstGroup(NXhandle h, const std::string& nxclass, const std::string& in,
                    const std::string& file) {
  std::string name;
  const int lookup = NexusLookUpGroupOfClass(h, nxclass, name, 1);
  if (lookup == 0) return RefusedAsUnlisted(file, in);
  const bool found = lookup == NX_OK;
  if (found) {
    char nb[256], cb[256];
    ToNexusName(name, nb);
    ToNexusName(nxclass, cb);
    if (NXopengroup(h, nb, cb) == NX_OK) return true;
  }
  // (A group the library finds from its parent may lie more soft links away
  // from the top than the library follows along its whole path.)
  if (RefusedForLoopingLink(h, file, found ? name : std::string())) return false;
  // (The library does not open a group whose entries cannot be listed.)
  if (found && !NexusGroupListable(h, name))
    return RefusedAsUnlisted(file, "the " + nxclass + " group");
  Fail("No group of class " + nxclass + " in the file");
  return false;
}

bool WithinBuffers(const TNexusDims& dims) {
  return ElementCount(dims, static_cast<int>(dims.size())) <= kNexusBufferElements;
}

bool ReadFailed(const std::string& name) {
  Fail("Cannot read data item " + name);
  return false;
}

// The signal of the open NXdata group; a message when there is none.
bool FindSignalItem(NXhandle h, std::string& name, int& rank, int& type, TNexusDims& dims,
                    const std::string& file) {
  if (NexusFindSignal(h, 1, name, rank, type, dims) == NX_OK)
    return type != kNexusNotNumeric || RefusedAsNotNumeric(file, name);
  if (!NexusGroupListable(h)) return RefusedAsUnlisted(file, "the NXdata group");
  if (!RefusedForLoopingLink(h, file)) Fail("No signal in the NXdata group");
  return false;
}

// NexusCheckData on the data item `name` of the open NXdata group, with a
// message naming `file` and the item when the item is missing, is something
// else or cannot be read (NexusCheckData itself names only a rank or type
// that differs).
bool CheckDataItem(NXhandle h, const std::string& name, int type, TNexusDims& dims, int rank,
                   const std::string& file) {
  const std::string head = "Cannot open file " + file + ": ";
  // (Looked up before the item is opened: the library's record of the open
  // group is not to be trusted after an item failed to open.)
  switch (NexusLookUpDataItem(h, name)) {
    case 1:
      break;
    case -1:
      Fail(head + "the NXdata group holds no data item " + name);
      return false;
    case 2:
      Fail(head + name + " in the NXdata group is not a data item");
      return false;
    default:
      Fail(head + "the NXdata group cannot be read");
      return false;
  }
  // (NexusGetInfo looks at the item's class before the library reads it.)
  int t = 0;
  bool opened = NexusOpenData(h, name) == NX_OK;
  if (opened) {
    int r = 0;
    TNexusDims d;
    opened = NexusGetInfo(h, r, d, t) == NX_OK;
    NXclosedata(h);
  }
  if (!opened) {
    Fail(head + "the data item " + name + " cannot be read");
    return false;
  }
  if (t == kNexusNotNumeric) return RefusedAsNotNumeric(file, name);
  return NexusCheckData(h, name, type, dims, rank) == NX_OK;
}

// Checks an axis item by name: expected type and rank, and the shape of the
// laboratory layout (a rank-2 axis has a first library dimension of 1).
bool CheckAxis(NXhandle h, const std::string& name, int type, int rank, int64_t& length,
               const std::string& file) {
  // (Looked at first: the library's record of the open group is not to be
  // trusted after an item failed to open.)
  if (RefusedForLoopingLink(h, file, name)) return false;
  TNexusDims dims;
  if (!CheckDataItem(h, name, type, dims, rank, file)) return false;
  if ((rank == 2 && dims[1] != 1) || !WithinBuffers(dims)) {
    Fail(kMismatch);
    return false;
  }
  length = dims[0];
  return true;
}

}  // namespace

bool NexusSpectrumSavable(const spectre& s) {
  TSaveData data;
  return CollectItems(s, data);
}

namespace {

bool SaveNexusGroups(const TSaveData& data, const std::string& file) {
  TNexusFile f;
  if (FileExists(file)) {
    if (NexusOpen(file, kNexusAccessReadWrite, f.handle) != NX_OK) {
      Fail(CannotUpdate(file));
      return false;
    }
  } else if (NexusOpen(file, kNexusAccessCreate, f.handle) != NX_OK) {
    Fail("Cannot create file " + file);
    return false;
  }
  // A group whose entries cannot be listed is damaged: that is the refusal,
  // not the word of the lookup that would meet it ("No group opened").
  const auto unlisted = [&](const std::string& group) {
    if (NexusGroupListable(f.handle)) return false;
    Fail("Cannot write file " + file + ": the file is damaged (the entries of " + group +
         " cannot be read)");
    return true;
  };
  if (unlisted("its top group")) return false;
  for (const auto& [name, nxclass, path] :
       {std::tuple<std::string, std::string, std::string>{"entry", "NXentry", "the group /entry"},
        {"data", "NXdata", "the group /entry/data"}}) {
    if (!OpenOrMakeGroup(f.handle, name, nxclass)) {
      Fail("Cannot write file " + file + ": the file is damaged (the group " + name + " of class " +
           nxclass + " can be neither opened nor made)");
      return false;
    }
    if (unlisted(path)) return false;
  }
  for (const TSaveItem& item : data.items)
    if (NexusCheckWrite(f.handle, item.name, kNexusFloat64, item.dims, item.rank) == 0)
      return false;
  if (data.twoD) NexusSetCompression(f.handle, 4, 100);
  std::string failed;
  for (const TSaveItem& item : data.items)
    if (!WriteNexusItem(f.handle, item) && failed.empty()) failed = item.name;
  const bool closed = NexusClose(f.handle) == NX_OK;
  if (!failed.empty())
    Fail("Cannot write file " + file + ": the file is damaged (data item " + failed +
         " cannot be written)");
  else if (!closed)
    Fail("Cannot write file " + file + ": the file cannot be completed");
  return failed.empty() && closed;
}

bool SaveTopLevel(const TSaveData& data, const std::string& file) {
  if (!FileExists(file)) {
    // Made by the NeXus library, so the file carries its usual header attributes.
    TNexusFile f;
    if (NexusOpen(file, kNexusAccessCreate, f.handle) != NX_OK) {
      Fail("Cannot create file " + file);
      return false;
    }
  }
  bool ok = false;
  H5E_BEGIN_TRY {
    const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (fid < 0) {
      Fail(CannotUpdate(file));
    } else {
      std::vector<int> checks;
      for (const TSaveItem& item : data.items) {
        checks.push_back(CheckHdfItem(fid, item, file));
        if (checks.back() == 0) break;
      }
      if (checks.size() == data.items.size() && checks.back() != 0) {
        if (data.twoD) NexusSetCompression(nullptr, 4, 100);
        std::string failed;
        for (std::size_t n = 0; n < data.items.size(); ++n)
          if (!WriteHdfItem(fid, data.items[n], checks[n]) && failed.empty())
            failed = data.items[n].name;
        ok = failed.empty();
        if (!ok)
          Fail("Cannot write file " + file + ": the file is damaged (data item " + failed +
               " cannot be written)");
      }
      if (H5Fclose(fid) < 0 && ok) {
        Fail("Cannot write file " + file + ": the file cannot be completed");
        ok = false;
      }
    }
  }
  H5E_END_TRY;
  return ok;
}

}  // namespace

bool SaveNexusLayout(NexusLayout layout, const spectre& s, const std::string& file) {
  TSaveData data;
  if (!CollectItems(s, data)) return false;
  return layout == NexusLayout::SaveNexus ? SaveNexusGroups(data, file) : SaveTopLevel(data, file);
}

namespace {

// Opens `path` for a reader; false after the message, which names `file`.
bool OpenForReading(TNexusFile& f, const std::string& path, const std::string& file) {
  if (!FileExists(path)) {
    Inform("File does not exist");
    return false;
  }
  if (NexusOpen(path, kNexusAccessRead, f.handle) == NX_OK) return true;
  Fail(CannotRead(path, file));
  return false;
}

// The readers of the two layouts, on `path`; messages name `file`.
bool ReadSignalLayout(TNexusRead& out, const std::string& path, const std::string& file) {
  TNexusFile f;
  if (!OpenForReading(f, path, file)) return false;
  NXhandle h = f.handle;
  if (!OpenFirstGroup(h, "NXentry", "its top group", file) ||
      !OpenFirstGroup(h, "NXdata", "the NXentry group", file))
    return false;
  std::string signal;
  int rank = 0, type = 0;
  TNexusDims dims;
  if (!FindSignalItem(h, signal, rank, type, dims, file)) return false;
  if (rank != 1 && rank != 2) {
    Fail("A signal of rank " + std::to_string(rank) + " cannot be read");
    return false;
  }

  // Every item is checked before any is read.
  std::string axisName[2];
  int64_t axisLength[2] = {0, 1};
  for (int a = 0; a < rank; ++a) {
    int axisRank = 0, axisType = 0;
    int64_t first = 0;
    if (NexusFindAxis(h, a + 1, 1, axisName[a], axisRank, axisType, first) != NX_OK) {
      // No item is marked as this axis: there is nothing to match.
      if (!RefusedForLoopingLink(h, file))
        Fail("No axis " + std::to_string(a + 1) + " in the NXdata group");
      return false;
    }
    if (!CheckAxis(h, axisName[a], kNexusFloat64, 1, axisLength[a], file)) return false;
  }
  TNexusDims signalDims;
  if (!CheckDataItem(h, signal, kNexusFloat64, signalDims, rank, file)) return false;
  if (!WithinBuffers(signalDims) || signalDims[0] != axisLength[0] ||
      (rank == 2 && signalDims[1] != axisLength[1])) {
    Fail(kMismatch);
    return false;
  }

  std::string units[2];
  TFloat64Vector axes[2];
  for (int a = 0; a < rank; ++a)
    if (NexusReadVectorWithUnits(h, axisName[a], axes[a], units[a]) != NX_OK)
      return ReadFailed(axisName[a]);
  TFloat64Vector values;
  TFloat64Matrix grid;
  std::string signalUnits;
  const int r = rank == 1 ? NexusReadVectorWithUnits(h, signal, values, signalUnits)
                          : NexusReadMatrixWithUnits(h, signal, grid, signalUnits);
  if (r != NX_OK) return ReadFailed(signal);

  const int nx = static_cast<int>(axes[0].size());
  const int ny = rank == 2 ? static_cast<int>(axes[1].size()) : 1;
  if ((rank == 1 && values.size() != axes[0].size()) ||
      (rank == 2 && (grid.size() != axes[0].size() ||
                     std::any_of(grid.begin(), grid.end(),
                                 [&](const auto& row) { return row.size() != axes[1].size(); }))) ||
      nx < 1 || ny < 1) {
    Fail(kMismatch);
    return false;
  }
  out = TNexusRead{};
  out.twoD = rank == 2;
  out.nx = nx;
  out.ny = ny;
  out.x = axes[0];
  if (rank == 2) out.y = axes[1];
  out.values.resize(static_cast<std::size_t>(nx) * ny);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      out.values[static_cast<std::size_t>(j) * nx + i] = rank == 2 ? grid[i][j] : values[i];
  out.typeX = textcodec::Cp1252ToUtf8(units[0]);
  if (rank == 2) out.typeY = textcodec::Cp1252ToUtf8(units[1]);
  return true;
}

bool ReadLaboratoryLayout(TNexusRead& out, const std::string& path, const std::string& file) {
  TNexusFile f;
  if (!OpenForReading(f, path, file)) return false;
  NXhandle h = f.handle;
  if (!OpenFirstGroup(h, "NXentry", "its top group", file)) return false;

  // The monitor count.
  if (!OpenFirstGroup(h, "NXmonitor", "the NXentry group", file)) return false;
  if (const int found = NexusLookUpDataItem(h, "monitor"); found != 1) {
    if (found == 0) return RefusedAsUnlisted(file, "the NXmonitor group");
    if (!RefusedForLoopingLink(h, file, "monitor"))
      Fail("No data item monitor in the NXmonitor group");
    return false;
  }
  int32_t monitor = 0;
  {
    if (NexusOpenData(h, "monitor") != NX_OK) return ReadFailed("monitor");
    int rank = 0, type = 0;
    TNexusDims dims;
    const bool info = NexusGetInfo(h, rank, dims, type) == NX_OK;
    const std::size_t count = info ? ElementCount(dims, rank) : 0;
    if (info && type == kNexusNotNumeric) {
      NXclosedata(h);
      return RefusedAsNotNumeric(file, "monitor");
    }
    if (info && type != kNexusInt32) {
      NXclosedata(h);
      Inform("Types do not match");
      return false;
    }
    if (!info || count == 0 || count > kNexusBufferElements) {
      NXclosedata(h);
      Fail(kMismatch);
      return false;
    }
    const int r = NexusGetInt32(h, monitor);
    NXclosedata(h);
    if (r != NX_OK) return ReadFailed("monitor");
  }
  NXclosegroup(h);

  // The data: every item is checked before any is read.
  if (!OpenFirstGroup(h, "NXdata", "the NXentry group", file)) return false;
  std::string signal;
  int rank = 0, type = 0;
  TNexusDims dims;
  if (!FindSignalItem(h, signal, rank, type, dims, file)) return false;
  if (rank != 2) {
    Fail("A signal of rank " + std::to_string(rank) + " cannot be read");
    return false;
  }
  TNexusDims signalDims;
  if (!CheckDataItem(h, signal, kNexusFloat32, signalDims, 2, file)) return false;
  // Program order [a][b] is library (b, a): a first library dimension of 1
  // marks one-dimensional data.
  const bool twoD = signalDims[1] != 1;
  int64_t nx = 0, ny = 1;
  if (!CheckAxis(h, "x_axis", kNexusFloat32, 2, nx, file)) return false;
  if (twoD && !CheckAxis(h, "y_axis", kNexusFloat32, 2, ny, file)) return false;
  if (!WithinBuffers(signalDims) || signalDims[0] != nx || (twoD && signalDims[1] != ny)) {
    Fail(kMismatch);
    return false;
  }

  std::string units;
  TFloat32Matrix x, y, values;
  if (NexusReadFloat32MatrixWithUnits(h, "x_axis", x, units) != NX_OK) return ReadFailed("x_axis");
  if (twoD && NexusReadFloat32MatrixWithUnits(h, "y_axis", y, units) != NX_OK)
    return ReadFailed("y_axis");
  if (NexusReadFloat32MatrixWithUnits(h, signal, values, units) != NX_OK) return ReadFailed(signal);
  if (x.size() != static_cast<std::size_t>(nx) || values.size() != static_cast<std::size_t>(nx) ||
      (twoD && y.size() != static_cast<std::size_t>(ny)) || nx < 1 || ny < 1) {
    Fail(kMismatch);
    return false;
  }

  out = TNexusRead{};
  out.twoD = twoD;
  out.nx = static_cast<int>(nx);
  out.ny = static_cast<int>(ny);
  out.x.resize(out.nx);
  for (int i = 0; i < nx; ++i) out.x[i] = x[i][0];
  if (twoD) {
    out.y.resize(out.ny);
    for (int j = 0; j < ny; ++j) out.y[j] = y[j][0];
  }
  out.values.resize(static_cast<std::size_t>(nx * ny));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) out.values[static_cast<std::size_t>(j * nx + i)] = values[i][j];
  out.typeX = "raw";
  if (twoD) out.typeY = "raw";
  out.hasMonitor = true;
  out.monitor = monitor;
  return true;
}

}  // namespace

bool ReadNexusLayout(NexusLayout layout, const std::string& path, const std::string& file,
                     TNexusRead& read) {
  return layout == NexusLayout::Laboratory ? ReadLaboratoryLayout(read, path, file)
                                           : ReadSignalLayout(read, path, file);
}

namespace {

// What a save of `s` in that layout writes, for the comparison.
bool SavedFileOf(NexusLayout layout, const spectre& s, TSavedFile& save, std::string& difference) {
  TSaveData data;
  if (!CollectItems(s, data)) {
    difference = "the spectrum has nothing to save";
    return false;
  }
  if (layout == NexusLayout::VerifyNexus) {
    save.group = "/entry/data";
    save.groups = {{"/entry", "NXentry"}, {"/entry/data", "NXdata"}};
    // The NeXus library records its version in every file it opens for writing.
    save.rootAttributes = {"NeXus_version"};
  } else {
    save.group = "/";
  }
  for (const TSaveItem& item : data.items) {
    TSavedItem saved;
    saved.name = item.name;
    for (int d = item.rank - 1; d >= 0; --d)
      saved.dims.push_back(static_cast<uint64_t>(item.dims[d]));
    if (item.rank == 1) {
      saved.values = item.vector;
    } else {
      const std::size_t nx = item.matrix.size(), ny = nx ? item.matrix[0].size() : 0;
      saved.values.resize(nx * ny);
      for (std::size_t j = 0; j < ny; ++j)
        for (std::size_t i = 0; i < nx; ++i) saved.values[j * nx + i] = item.matrix[i][j];
    }
    saved.units = item.units;
    saved.ints = item.ints;
    saved.doubles = item.doubles;
    save.items.push_back(std::move(saved));
  }
  return true;
}

// The description of the saved file, with the values of the items the save
// wrote decoded.
bool DescribeSaved(const TSavedFile& save, const std::string& after, TNexusDump& now,
                   std::string& difference,
                   const std::function<void(unsigned long long)>& announce) {
  std::string why;
  std::vector<std::string> decode;
  for (const TSavedItem& item : save.items) decode.push_back(NexusJoinPath(save.group, item.name));
  if (!DumpNexusFile(after, now, why, decode, announce)) {
    difference = "the saved file cannot be read: " + why;
    return false;
  }
  return true;
}

}  // namespace

std::string DescribeSavedFile(NexusLayout layout, const spectre& s, const std::string& after) {
  TNexusCheckReport report;
  TSavedFile save;
  TNexusDump now;
  std::string difference;
  report.loaded =
      SavedFileOf(layout, s, save, difference) && DescribeSaved(save, after, now, difference, {});
  if (report.loaded)
    report.data = NexusDumpText(now);
  else
    report.messages.emplace_back(MsgKind::Error, difference);
  return NexusCheckReportText(report);
}

bool VerifySpectrumSave(NexusLayout layout, const spectre& s, std::string beforeDump,
                        const std::string& after, std::string& difference,
                        const std::function<void(unsigned long long)>& announce,
                        std::string afterDescription) {
  TSavedFile save;
  if (!SavedFileOf(layout, s, save, difference)) return false;
  TNexusDump was, now;
  if (!ParseNexusDump(std::move(beforeDump), was)) {
    difference = "the description of the file is incomplete";
    return false;
  }
  if (afterDescription.empty()) {
    if (!DescribeSaved(save, after, now, difference, announce)) return false;
  } else {
    // The comparison's work grows with the links of the file, as a
    // description's does.
    if (announce) {
      unsigned long long links = 0;
      for (const auto [key, value] : was) links += key[0] == 'L' ? 1 : 0;
      announce(links);
    }
    TNexusCheckReport report;
    const bool parsed = ParseNexusCheckReport(afterDescription, report);
    afterDescription = std::string();
    if (!parsed || (report.loaded && !ParseNexusDump(std::move(report.data), now))) {
      difference = "the description of the saved file is incomplete";
      return false;
    }
    if (!report.loaded) {
      difference = report.messages.empty() ? "the saved file cannot be read"
                                           : report.messages.front().second;
      return false;
    }
  }
  return CompareSavedDumps(was, now, save, difference);
}

namespace {

// The other file a data item keeps its values in, or empty.
std::string OtherStorage(hid_t fid, const std::string& path) {
  const hid_t ds = H5Dopen2(fid, path.c_str(), H5P_DEFAULT);
  if (ds < 0) return {};
  std::string other;
  const hid_t dcpl = H5Dget_create_plist(ds);
  if (dcpl >= 0) {
    // The names whole, whatever their length.
    if (H5Pget_external_count(dcpl) > 0) {
      std::vector<char> name(256);
      for (bool whole = false; !whole && name.size() <= (1u << 24); name.resize(name.size() * 4)) {
        off_t offset = 0;
        hsize_t size = 0;
        name.assign(name.size(), '\0');
        if (H5Pget_external(dcpl, 0, name.size(), name.data(), &offset, &size) < 0) break;
        whole = name.back() == '\0';
        if (whole) other = name[0] ? name.data() : "?";
      }
      if (other.empty()) other = "?";
    }
    size_t count = 0;
    if (other.empty() && H5Pget_layout(dcpl) == H5D_VIRTUAL &&
        H5Pget_virtual_count(dcpl, &count) >= 0)
      for (size_t n = 0; other.empty() && n < count; ++n) {
        const ssize_t length = H5Pget_virtual_filename(dcpl, n, nullptr, 0);
        std::vector<char> name(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
        if (length < 0 || H5Pget_virtual_filename(dcpl, n, name.data(), name.size()) < 0)
          other = "?";
        else if (std::strcmp(name.data(), ".") != 0)
          other = name.data();
      }
    H5Pclose(dcpl);
  }
  H5Dclose(ds);
  return other;
}

}  // namespace

bool SaveStaysInFile(NexusLayout layout, const spectre& s, const std::string& file,
                     std::string& why) {
  const bool nexus = layout == NexusLayout::SaveNexus || layout == NexusLayout::VerifyNexus;
  const std::string group = nexus ? "/entry/data" : "/";
  std::vector<std::string> paths;
  if (nexus) paths = {"/entry", "/entry/data"};
  const std::size_t groups = paths.size();
  for (const char* name : {"xaxis", "yaxis", "z"})
    if (s.Ny != 1 || std::strcmp(name, "yaxis") != 0) paths.push_back(NexusJoinPath(group, name));
  bool ok = true;
  H5E_BEGIN_TRY {
    const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    for (std::size_t n = 0; ok && fid >= 0 && n < paths.size(); ++n) {
      const TNexusWalk walk =
          NexusWalkPath(paths[n], [&](const std::string& at) { return NexusFileLink(fid, at); });
      if (!walk.looping.empty() || !walk.dangling.empty()) {
        why = walk.looping.empty() ? walk.dangling : walk.looping;
        ok = false;
      } else if (walk.stop.kind == TNexusLink::External) {
        unsigned flags = 0;
        const char* otherFile = nullptr;
        const char* otherObject = nullptr;
        if (H5Lunpack_elink_val(walk.stop.value.data(), walk.stop.value.size(), &flags, &otherFile,
                                &otherObject) < 0)
          otherFile = otherObject = nullptr;
        why = paths[n] + " lives in another file, " + (otherFile ? otherFile : "?") + " (" +
              walk.stoppedAt + " is an external link to " + (otherObject ? otherObject : "?") +
              " there); a save writes into the chosen file only";
        ok = false;
      } else if (walk.stop.kind == TNexusLink::Hard && n >= groups) {
        const std::string other = OtherStorage(fid, walk.path);
        if (!other.empty()) {
          why = "the values of " + paths[n] + " are stored in another file, " + other +
                "; a save writes into the chosen file only";
          ok = false;
        }
      }
    }
    if (fid >= 0) H5Fclose(fid);
  }
  H5E_END_TRY;
  return ok;
}
