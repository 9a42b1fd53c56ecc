#include "spectra/nexus/checker/NexusApi.h"

#include <hdf5.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

#include "platform/Services.h"
#include "spectra/nexus/checker/Describe.h"

namespace {

void ShowNexusMessage(const std::string& text) { Messages().Show(MsgKind::Information, text); }

// A name in a 256-byte buffer for the library calls that take a non-const
// buffer.
struct TNameBuffer {
  char text[256];
  explicit TNameBuffer(const std::string& s) { NexusCoreAPI::ToNexusName(s, text); }
};

bool ValidRank(int rank, const NexusCoreAPI::TNexusDims& dims) {
  return rank >= 1 && rank <= NX_MAXRANK && dims.size() >= static_cast<std::size_t>(rank);
}

// Library-order dimensions of a program-order array.
std::array<int64_t, NX_MAXRANK> Reversed(const NexusCoreAPI::TNexusDims& dims, int rank) {
  std::array<int64_t, NX_MAXRANK> out{};
  for (int d = 0; d < rank; ++d) out[d] = dims[rank - 1 - d];
  return out;
}

// Info of the open item, checked for the expected type and rank and for the
// transfer limit; the element count on success.
bool OpenItemShape(NXhandle handle, int type, int rank, NexusCoreAPI::TNexusDims& dims,
                   std::size_t& count) {
  int r = 0, t = 0;
  if (NexusCoreAPI::NexusGetInfo(handle, r, dims, t) != NX_OK) return false;
  if (r != rank || t != type) return false;
  // Each dimension on its own too: an empty item may still name a huge one.
  for (int64_t d : dims)
    if (d < 0 || d > static_cast<int64_t>(NexusCoreAPI::kNexusBufferElements)) return false;
  count = NexusCoreAPI::ElementCount(dims, r);
  return count <= NexusCoreAPI::kNexusBufferElements;
}

// The file each open handle was opened on (the library names the file an
// open item lives in, another one for an item reached through an external
// link).
std::map<NXhandle, std::string>& OpenFiles() {
  static std::map<NXhandle, std::string> files;
  return files;
}

// The library's calls that list a group or an object's attributes copy each
// name into a buffer of 128 bytes whatever its length, and names in a file
// may be far longer: lists are made here through HDF5 itself, on the file
// and the object the handle has open.
class TOpenObject {
 public:
  // The data item the handle has open (with `item`, when one is open), or
  // else its open group (the top group when none is open).
  TOpenObject(NXhandle handle, bool item) {
    NXlink link{};
    const auto file = OpenFiles().find(handle);
    if (file == OpenFiles().end()) return;
    NXMDisableErrorReporting();
    const bool itemOpen = NXgetdataID(handle, &link) == NX_OK;
    // The path of the open item, or else group, by the names they were
    // opened with (the item's own identity would name an item reached
    // through a link into another file by its path there).
    link = NXlink{};
    if (NXgetgroupID(handle, &link) != NX_OK) link.targetPath[0] = '\0';
    NXMEnableErrorReporting();
    link.targetPath[sizeof link.targetPath - 1] = '\0';
    path_ = link.targetPath[0] ? link.targetPath : "/";
    if (itemOpen && !item) {
      const std::size_t slash = path_.rfind('/');
      path_ = slash == 0 || slash == std::string::npos ? "/" : path_.substr(0, slash);
    }
    H5E_BEGIN_TRY {
      // The close degree must match the one the NeXus library opened the file
      // with; HDF5 shares one file object between both identifiers.
      const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
      H5Pset_fclose_degree(fapl, H5F_CLOSE_STRONG);
      fid_ = H5Fopen(file->second.c_str(), H5F_ACC_RDONLY, fapl);
      if (fid_ < 0) fid_ = H5Fopen(file->second.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
      H5Pclose(fapl);
      if (fid_ >= 0) object_ = H5Oopen(fid_, path_.c_str(), H5P_DEFAULT);
    }
    H5E_END_TRY;
  }
  TOpenObject(const TOpenObject&) = delete;
  TOpenObject& operator=(const TOpenObject&) = delete;
  ~TOpenObject() {
    H5E_BEGIN_TRY {
      if (object_ >= 0) H5Oclose(object_);
      if (fid_ >= 0) H5Fclose(fid_);
    }
    H5E_END_TRY;
  }
  bool ok() const { return object_ >= 0; }
  hid_t id() const { return object_; }
  hid_t file() const { return fid_; }
  // The object's path in the file ("/" for the top).
  const std::string& path() const { return path_; }

 private:
  hid_t fid_ = -1, object_ = -1;
  std::string path_;
};

// A text attribute of an HDF5 object, of any length (empty when it is
// missing or not a text).
std::string TextAttribute(hid_t object, const char* name) {
  std::string text;
  H5E_BEGIN_TRY {
    const hid_t attr = H5Aexists(object, name) > 0 ? H5Aopen(object, name, H5P_DEFAULT) : -1;
    const hid_t type = attr >= 0 ? H5Aget_type(attr) : -1;
    const hid_t space = attr >= 0 ? H5Aget_space(attr) : -1;
    if (type >= 0 && space >= 0 && H5Tget_class(type) == H5T_STRING &&
        H5Sget_simple_extent_npoints(space) == 1) {
      const hid_t memory = H5Tcopy(type);
      if (H5Tis_variable_str(type) > 0) {
        char* value = nullptr;
        if (H5Aread(attr, memory, &value) >= 0 && value) text = value;
        if (value) H5free_memory(value);
      } else {
        const std::size_t size = H5Tget_size(type);
        if (size > 0 && size <= (1u << 20)) {
          std::vector<char> value(size + 1, '\0');
          if (H5Aread(attr, memory, value.data()) >= 0) text = value.data();
        }
      }
      H5Tclose(memory);
    }
    if (space >= 0) H5Sclose(space);
    if (type >= 0) H5Tclose(type);
    if (attr >= 0) H5Aclose(attr);
  }
  H5E_END_TRY;
  return text;
}

// True when the open item (or, with none open, the open group) has that
// attribute.
bool HasAttribute(const TOpenObject& object, const std::string& name) {
  htri_t has = 0;
  H5E_BEGIN_TRY { has = object.ok() ? H5Aexists(object.id(), name.c_str()) : 0; }
  H5E_END_TRY;
  return has > 0;
}

// Attribute of the open item: its type and element count.
bool AttributeInfo(NXhandle handle, const std::string& name, int& type, std::size_t& count) {
  if (!HasAttribute(TOpenObject(handle, true), name)) return false;
  TNameBuffer n(name);
  int rank = 0;
  int dim[NX_MAXRANK] = {};
  if (NXgetattrainfo(handle, n.text, &rank, dim, &type) != NX_OK) return false;
  if (rank < 0 || rank > NX_MAXRANK) return false;
  count = 1;
  for (int d = 0; d < rank; ++d) {
    if (dim[d] < 0) return false;
    count *= static_cast<std::size_t>(dim[d]);
  }
  return true;
}

// Whether the open data item holds numbers (its HDF5 class is integer or
// float), with its rank and dimensions (library order), looked at through
// HDF5 itself on the item the handle has open. False when no item is open
// or HDF5 cannot look at it.
bool OpenItemClass(NXhandle handle, bool& numeric, int& rank, int64_t (&dims)[NX_MAXRANK]) {
  const TOpenObject item(handle, true);
  if (!item.ok()) return false;
  bool ok = false;
  H5E_BEGIN_TRY {
    const hid_t type = H5Iget_type(item.id()) == H5I_DATASET ? H5Dget_type(item.id()) : -1;
    const hid_t space = type >= 0 ? H5Dget_space(item.id()) : -1;
    const int r = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    if (r >= 0 && r <= NX_MAXRANK) {
      hsize_t d[NX_MAXRANK] = {};
      ok = H5Sget_simple_extent_dims(space, d, nullptr) == r;
      const H5T_class_t cls = H5Tget_class(type);
      numeric = cls == H5T_INTEGER || cls == H5T_FLOAT;
      rank = r;
      for (int n = 0; n < r; ++n)
        dims[n] = d[n] > static_cast<hsize_t>(std::numeric_limits<int64_t>::max())
                      ? std::numeric_limits<int64_t>::max()
                      : static_cast<int64_t>(d[n]);
    }
    if (space >= 0) H5Sclose(space);
    if (type >= 0) H5Tclose(type);
  }
  H5E_END_TRY;
  return ok;
}

}  // namespace

namespace NexusCoreAPI {

void NewFloat32Matrix(TFloat32Matrix& a, int rows, int columns) {
  a.assign(std::max(rows, 0), std::vector<float>(std::max(columns, 0), 0.0f));
}

void NewFloat64Matrix(TFloat64Matrix& a, int rows, int columns) {
  a.assign(std::max(rows, 0), std::vector<double>(std::max(columns, 0), 0.0));
}

void ToNexusName(const std::string& text, char (&buffer)[256]) {
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  std::memcpy(buffer, text.data(), n);
  std::memset(buffer + n, 0, sizeof(buffer) - n);
}

std::size_t ElementCount(const TNexusDims& dims, int rank) {
  std::size_t count = 1;
  for (int d = 0; d < rank && d < static_cast<int>(dims.size()); ++d) {
    if (dims[d] < 0) return std::numeric_limits<std::size_t>::max();
    const auto n = static_cast<std::size_t>(dims[d]);
    if (n != 0 && count > std::numeric_limits<std::size_t>::max() / n)
      return std::numeric_limits<std::size_t>::max();
    count *= n;
  }
  return count;
}

// True when the file is an HDF5 or HDF4 container. The library keeps the
// file stack it allocated when it fails to open a file of another kind, so
// such files are refused before it is asked.
static bool IsHdfContainer(const std::string& file) {
  htri_t hdf5 = -1;
  H5E_BEGIN_TRY { hdf5 = H5Fis_hdf5(file.c_str()); }
  H5E_END_TRY;
  if (hdf5 > 0) return true;
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof(magic)) && std::memcmp(magic, "\x0e\x03\x13\x01", 4) == 0;
}

// An HDF5 file must open in HDF5 itself before the NeXus library opens it: the
// library loses its file stack (36 kB) on every file HDF5 refuses. Files of
// the older HDF4 container are left to the library.
static bool HdfFileOpens(const std::string& file, bool write) {
  htri_t hdf5 = -1;
  H5E_BEGIN_TRY { hdf5 = H5Fis_hdf5(file.c_str()); }
  H5E_END_TRY;
  if (hdf5 <= 0) return true;
  hid_t id = -1;
  H5E_BEGIN_TRY { id = H5Fopen(file.c_str(), write ? H5F_ACC_RDWR : H5F_ACC_RDONLY, H5P_DEFAULT); }
  H5E_END_TRY;
  if (id < 0) return false;
  H5E_BEGIN_TRY { H5Fclose(id); }
  H5E_END_TRY;
  return true;
}

int NexusOpen(const std::string& file, int access, NXhandle& handle) {
  handle = nullptr;
  NXaccess mode;
  switch (access) {
    case kNexusAccessRead:
      mode = NXACC_READ;
      break;
    case kNexusAccessReadWrite:
      mode = NXACC_RDWR;
      break;
    case kNexusAccessCreate:
      mode = NXACC_CREATE5;
      break;
    default:
      return NX_ERROR;
  }
  if (access != kNexusAccessCreate && !IsHdfContainer(file)) return NX_ERROR;
  if (access != kNexusAccessCreate && !HdfFileOpens(file, access == kNexusAccessReadWrite))
    return NX_ERROR;
  NXhandle h = nullptr;
  if (NXopen(file.c_str(), mode, &h) != NX_OK) return NX_ERROR;
  handle = h;
  OpenFiles()[h] = file;
  return NX_OK;
}

int NexusClose(NXhandle& handle) {
  if (!handle) return NX_ERROR;
  OpenFiles().erase(handle);
  const int r = NXclose(&handle);
  handle = nullptr;
  return r;
}

int NexusOpenData(NXhandle handle, const std::string& name) {
  TNameBuffer n(name);
  return NXopendata(handle, n.text);
}

int NexusMakeData(NXhandle handle, const std::string& name, int type, int rank,
                  const TNexusDims& dims) {
  if (!ValidRank(rank, dims)) return NX_ERROR;
  TNameBuffer n(name);
  auto lib = Reversed(dims, rank);
  return NXmakedata64(handle, n.text, type, rank, lib.data());
}

int NexusGetInfo(NXhandle handle, int& rank, TNexusDims& dims, int& type) {
  int r = 0, t = 0;
  int64_t lib[NX_MAXRANK] = {};
  bool numeric = false;
  if (!OpenItemClass(handle, numeric, r, lib)) return NX_ERROR;
  if (!numeric)
    t = kNexusNotNumeric;
  else if (NXgetinfo64(handle, &r, lib, &t) != NX_OK)
    return NX_ERROR;
  if (r < 0 || r > NX_MAXRANK) return NX_ERROR;
  rank = r;
  type = t;
  dims.assign(r, 0);
  for (int d = 0; d < r; ++d) dims[d] = lib[r - 1 - d];
  return NX_OK;
}

int NexusGetInt32(NXhandle handle, int32_t& value) {
  int r = 0, t = 0;
  TNexusDims dims;
  if (NexusGetInfo(handle, r, dims, t) != NX_OK || t != kNexusInt32) return NX_ERROR;
  const std::size_t count = ElementCount(dims, r);
  if (count == 0 || count > kNexusBufferElements) return NX_ERROR;
  std::vector<int32_t> buffer(count);
  if (NXgetdata(handle, buffer.data()) != NX_OK) return NX_ERROR;
  value = buffer[0];
  return NX_OK;
}

int NexusGetFloat64Vector(NXhandle handle, TFloat64Vector& a) {
  TNexusDims dims;
  std::size_t count = 0;
  if (!OpenItemShape(handle, kNexusFloat64, 1, dims, count)) return NX_ERROR;
  TFloat64Vector buffer(count);
  if (count > 0 && NXgetdata(handle, buffer.data()) != NX_OK) return NX_ERROR;
  a = std::move(buffer);
  return NX_OK;
}

template <typename T>
static int GetMatrix(NXhandle handle, int type, std::vector<std::vector<T>>& a) {
  NexusCoreAPI::TNexusDims dims;
  std::size_t count = 0;
  if (!OpenItemShape(handle, type, 2, dims, count)) return NX_ERROR;
  const auto rows = static_cast<std::size_t>(dims[0]);     // library's last dimension
  const auto columns = static_cast<std::size_t>(dims[1]);  // library's first dimension
  std::vector<T> buffer(count);
  if (count > 0 && NXgetdata(handle, buffer.data()) != NX_OK) return NX_ERROR;
  std::vector<std::vector<T>> m(rows, std::vector<T>(columns));
  for (std::size_t j = 0; j < columns; ++j)
    for (std::size_t i = 0; i < rows; ++i) m[i][j] = buffer[j * rows + i];
  a = std::move(m);
  return NX_OK;
}

int NexusGetFloat32Matrix(NXhandle handle, TFloat32Matrix& a) {
  return GetMatrix(handle, kNexusFloat32, a);
}

int NexusGetFloat64Matrix(NXhandle handle, TFloat64Matrix& a) {
  return GetMatrix(handle, kNexusFloat64, a);
}

int NexusPutFloat64Vector(NXhandle handle, const TFloat64Vector& a) {
  TNexusDims dims;
  std::size_t count = 0;
  if (!OpenItemShape(handle, kNexusFloat64, 1, dims, count) || count != a.size()) return NX_ERROR;
  if (count == 0) return NX_OK;
  return NXputdata(handle, a.data());
}

int NexusPutFloat64Matrix(NXhandle handle, const TFloat64Matrix& a) {
  TNexusDims dims;
  std::size_t count = 0;
  if (!OpenItemShape(handle, kNexusFloat64, 2, dims, count)) return NX_ERROR;
  const auto rows = static_cast<std::size_t>(dims[0]);
  const auto columns = static_cast<std::size_t>(dims[1]);
  if (a.size() != rows) return NX_ERROR;
  for (const auto& row : a)
    if (row.size() != columns) return NX_ERROR;
  if (count == 0) return NX_OK;
  std::vector<double> buffer(count);
  for (std::size_t j = 0; j < columns; ++j)
    for (std::size_t i = 0; i < rows; ++i) buffer[j * rows + i] = a[i][j];
  return NXputdata(handle, buffer.data());
}

int NexusGetAttrInt32(NXhandle handle, const std::string& name, int32_t& value) {
  int type = 0;
  std::size_t count = 0;
  // A numeric attribute is read whole, so only a single value fits the buffer.
  if (!AttributeInfo(handle, name, type, count) || count != 1 || type == kNexusChar)
    return NX_ERROR;
  TNameBuffer n(name);
  int32_t v = 0;
  int length = 1, t = kNexusInt32;
  if (NXgetattr(handle, n.text, &v, &length, &t) != NX_OK) return NX_ERROR;
  value = v;
  return NX_OK;
}

int NexusGetAttrText(NXhandle handle, const std::string& name, std::string& text) {
  text.clear();
  int type = 0;
  std::size_t count = 0;
  if (!AttributeInfo(handle, name, type, count) || type != kNexusChar) return NX_OK;
  if (count > 65536) return NX_ERROR;
  TNameBuffer n(name);
  std::vector<char> buffer(count + 2, '\0');
  int length = static_cast<int>(count + 1), t = kNexusChar;
  if (NXgetattr(handle, n.text, buffer.data(), &length, &t) != NX_OK) return NX_ERROR;
  text.assign(buffer.data(), std::min<std::size_t>(std::strlen(buffer.data()), 255));
  return NX_OK;
}

int NexusPutAttrInt32(NXhandle handle, const std::string& name, int32_t value) {
  TNameBuffer n(name);
  return NXputattr(handle, n.text, &value, 1, kNexusInt32);
}

int NexusPutAttrFloat64(NXhandle handle, const std::string& name, double value) {
  TNameBuffer n(name);
  return NXputattr(handle, n.text, &value, 1, kNexusFloat64);
}

int NexusPutAttrText(NXhandle handle, const std::string& name, const std::string& text) {
  TNameBuffer n(name);
  const std::string t = text.substr(0, 255);
  return NXputattr(handle, n.text, t.c_str(), static_cast<int>(t.size()), kNexusChar);
}

}  // namespace NexusCoreAPI

namespace NexusUtilityAPI {

using namespace NexusCoreAPI;

namespace {

int gCompressionCode = 0;
int gCompressionThreshold = 0;

// A name the library can be handed (in a 256-byte buffer).
bool FitsNameBuffer(const std::string& name) { return !name.empty() && name.size() <= 255; }

struct TEntryList {
  std::vector<std::pair<std::string, std::string>>* entries;
};

herr_t CollectEntry(hid_t group, const char* name, const H5L_info_t*, void* data) {
  auto& list = *static_cast<TEntryList*>(data);
  const std::string entry = name;
  // A longer name cannot be passed to the library: none of its calls can
  // open that entry.
  if (!FitsNameBuffer(entry)) return 0;
  H5O_info_t info;
  // An entry that leads nowhere (a dangling link) is no group and no item.
  // (Only what the object is: the sizes of a group's lists would be read
  // from its lists, and a group whose list is damaged is still there.)
  if (H5Oget_info_by_name2(group, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) return 0;
  std::string nxclass;
  if (info.type == H5O_TYPE_DATASET) {
    nxclass = "SDS";
  } else if (info.type == H5O_TYPE_GROUP) {
    const hid_t object = H5Oopen(group, name, H5P_DEFAULT);
    if (object >= 0) {
      nxclass = TextAttribute(object, "NX_class");
      H5Oclose(object);
    }
  }
  list.entries->emplace_back(entry, nxclass);
  return 0;
}

// Names of the entries of the open group (those the library can be handed)
// with their classes: the group's "NX_class", or "SDS" for a data item.
bool GroupEntries(NXhandle handle, std::vector<std::pair<std::string, std::string>>& entries) {
  entries.clear();
  const TOpenObject group(handle, false);
  if (!group.ok()) return false;
  TEntryList list{&entries};
  herr_t r = -1;
  H5E_BEGIN_TRY {
    r = H5Literate(group.id(), H5_INDEX_NAME, H5_ITER_INC, nullptr, &CollectEntry, &list);
  }
  H5E_END_TRY;
  return r >= 0;
}

// NexusFindDataItem that also says whether the name belongs to something else.
int FindDataItem(NXhandle handle, const std::string& name, bool& clash) {
  clash = false;
  std::vector<std::pair<std::string, std::string>> entries;
  if (!GroupEntries(handle, entries)) {
    ShowNexusMessage("No group opened");
    return 0;
  }
  for (const auto& [entry, nxclass] : entries) {
    if (entry != name) continue;
    if (nxclass == "SDS") return 1;
    ShowNexusMessage("Not a data item");
    clash = true;
  }
  return -1;
}

// The path of the entry `name` in the open group, and the file's name.
bool ItemPath(NXhandle handle, const std::string& name, std::string& link, std::string& file) {
  const TOpenObject group(handle, false);
  const auto opened = OpenFiles().find(handle);
  if (!group.ok() || opened == OpenFiles().end()) return false;
  link = NexusJoinPath(group.path(), name);
  file = opened->second;
  return true;
}

// Puts the item made as `made` in place of the item `name` of the open group,
// with the attributes of the earlier item, through HDF5 (the NeXus API can
// neither remove nor rename an item). The file is opened a second time in
// this process; HDF5 shares one file object between both handles.
bool ReplaceItem(NXhandle handle, const std::string& name, const std::string& made) {
  std::string oldLink, newLink, file;
  if (!ItemPath(handle, name, oldLink, file) || !ItemPath(handle, made, newLink, file))
    return false;
  bool replaced = false;
  H5E_BEGIN_TRY {
    // The close degree must match the one the NeXus library opened the file with.
    hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_fclose_degree(fapl, H5F_CLOSE_STRONG);
    hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, fapl);
    if (fid < 0) fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    H5Pclose(fapl);
    if (fid >= 0) {
      const hid_t from = H5Oopen(fid, oldLink.c_str(), H5P_DEFAULT);
      const hid_t to = H5Oopen(fid, newLink.c_str(), H5P_DEFAULT);
      bool copied = from >= 0 && to >= 0 && NexusUtilityAPI::NexusCopyAttributes(from, to);
      if (from >= 0) H5Oclose(from);
      if (to >= 0) H5Oclose(to);
      // Through a soft link, the item it leads to is made again.
      const std::string at = NexusUtilityAPI::NexusLinkTarget(fid, oldLink);
      replaced = copied && H5Ldelete(fid, at.c_str(), H5P_DEFAULT) >= 0 &&
                 H5Lmove(fid, newLink.c_str(), fid, at.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0;
      if (!replaced) H5Ldelete(fid, newLink.c_str(), H5P_DEFAULT);
      H5Fclose(fid);
    }
  }
  H5E_END_TRY;
  return replaced;
}

// A name for a new item beside `name` that the open group does not use.
std::string FreeName(NXhandle handle, const std::string& name) {
  std::vector<std::pair<std::string, std::string>> entries;
  GroupEntries(handle, entries);
  for (int n = 1;; ++n) {
    const std::string candidate = name.substr(0, 200) + ".remade" + std::to_string(n);
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const auto& entry) { return entry.first == candidate; }))
      return candidate;
  }
}

// Makes the item, compressed when the run's setting asks for it.
int MakeItem(NXhandle handle, const std::string& name, int type, const TNexusDims& dims, int rank) {
  const std::size_t count = ElementCount(dims, rank);
  const bool compress = gCompressionCode != 0 && count > 0 &&
                        DimProduct(dims, 1, rank) > static_cast<int64_t>(gCompressionThreshold);
  if (!compress) return NexusMakeData(handle, name, type, rank, dims);
  TNameBuffer n(name);
  auto lib = Reversed(dims, rank);
  auto chunk = lib;  // the whole item is one chunk
  return NXcompmakedata64(handle, n.text, type, rank, lib.data(),
                          NexusLibraryCompression(gCompressionCode), chunk.data());
}

template <typename Matrix>
int ReadMatrix(NXhandle handle, const std::string& name, int type, Matrix& a, std::string& units,
               int (*get)(NXhandle, Matrix&)) {
  TNexusDims dims;
  if (NexusCheckData(handle, name, type, dims, 2) != NX_OK) return NX_ERROR;
  if (NexusOpenData(handle, name) != NX_OK) return NX_ERROR;
  if (get(handle, a) != NX_OK) return NX_ERROR;
  return NexusGetAttrText(handle, "units", units);
}

}  // namespace

int64_t DimProduct(const TNexusDims& dims, int from, int rank) {
  int64_t p = 1;
  for (int d = std::max(from, 1); d <= rank && d <= static_cast<int>(dims.size()); ++d)
    p *= dims[d - 1];
  return p;
}

int NexusLibraryCompression(int code) {
  switch (code) {
    case 1:
    case 3:
      return NX_COMP_LZW_LVL1;
    case 4:
      return NX_COMP_LZW;
    default:
      return NX_COMP_NONE;
  }
}

int NexusSetCompression(NXhandle /*handle*/, int code, int threshold) {
  if (code != 0 && code != 1 && code != 3 && code != 4) {
    ShowNexusMessage("Invalid compression option");
    return NX_ERROR;
  }
  gCompressionCode = code;
  gCompressionThreshold = threshold;
  return NX_OK;
}

int NexusCompressionCode() { return gCompressionCode; }
int NexusCompressionThreshold() { return gCompressionThreshold; }

int NexusLookUpGroupOfClass(NXhandle handle, const std::string& nxclass, std::string& name, int n) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!GroupEntries(handle, entries)) return 0;
  int seen = 0;
  for (const auto& [entry, cls] : entries) {
    if (cls != nxclass) continue;
    if (++seen == n) {
      name = entry;
      return NX_OK;
    }
  }
  return NX_EOD;
}

int NexusFindGroupOfClass(NXhandle handle, const std::string& nxclass, std::string& name, int n) {
  const int found = NexusLookUpGroupOfClass(handle, nxclass, name, n);
  if (found == 0) ShowNexusMessage("No group opened");
  return found == NX_OK ? NX_OK : NX_ERROR;
}

int NexusFindDataItem(NXhandle handle, const std::string& name) {
  bool clash = false;
  return FindDataItem(handle, name, clash);
}

int NexusLookUpDataItem(NXhandle handle, const std::string& name) {
  // The one name looked up, not the whole group listed: a reader checks its
  // items in groups of any size.
  const TOpenObject group(handle, false);
  if (!group.ok()) return 0;
  // (Names the library cannot be handed, and paths, are no entries of the
  // group for it.)
  if (!FitsNameBuffer(name) || name.find('/') != std::string::npos || name == "." || name == "..")
    return -1;
  int found = 0;
  H5E_BEGIN_TRY {
    const htri_t exists = H5Lexists(group.id(), name.c_str(), H5P_DEFAULT);
    if (exists == 0) {
      found = -1;
    } else if (exists > 0) {
      H5O_info_t info;
      // An entry that leads nowhere (a dangling link) is no item.
      if (H5Oget_info_by_name2(group.id(), name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0)
        found = -1;
      else
        found = info.type == H5O_TYPE_DATASET ? 1 : 2;
    }
  }
  H5E_END_TRY;
  return found;
}

bool NexusGroupListable(NXhandle handle) {
  std::vector<std::pair<std::string, std::string>> entries;
  return GroupEntries(handle, entries);
}

bool NexusGroupListable(NXhandle handle, const std::string& name) {
  const TOpenObject group(handle, false);
  if (!group.ok()) return false;
  herr_t r = -1;
  H5E_BEGIN_TRY {
    const hid_t member = H5Gopen2(group.id(), name.c_str(), H5P_DEFAULT);
    if (member >= 0) {
      r = H5Literate(
          member, H5_INDEX_NAME, H5_ITER_INC, nullptr,
          [](hid_t, const char*, const H5L_info_t*, void*) -> herr_t { return 0; }, nullptr);
      H5Gclose(member);
    }
  }
  H5E_END_TRY;
  return r >= 0;
}

int NexusFindAttribute(NXhandle handle, const std::string& name) {
  const TOpenObject object(handle, true);
  if (!object.ok()) {
    ShowNexusMessage("No group opened");
    return NX_EOD;
  }
  return HasAttribute(object, name) ? NX_OK : NX_EOD;
}

// The first data item of the open group whose integer attributes have the
// wanted values; it is left closed.
static bool FindMarkedItem(NXhandle handle, const std::vector<std::pair<std::string, int>>& marks,
                           std::string& name, int& rank, int& type, TNexusDims& dims) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!GroupEntries(handle, entries)) return false;
  for (const auto& [entry, cls] : entries) {
    if (cls != "SDS") continue;
    // (GroupEntries lists the names that fit the library's buffers.)
    if (NexusOpenData(handle, entry) != NX_OK) continue;
    bool match = true;
    for (const auto& [attr, wanted] : marks) {
      // (An item the library opens from its group but not along its whole
      // path from the top has no attributes to read: no match, no message.)
      int32_t value = 0;
      if (NexusGetAttrInt32(handle, attr, value) != NX_OK || value != wanted) {
        match = false;
        break;
      }
    }
    const bool info = match && NexusGetInfo(handle, rank, dims, type) == NX_OK;
    NXclosedata(handle);
    if (info) {
      name = entry;
      return true;
    }
  }
  return false;
}

int NexusFindSignal(NXhandle handle, int n, std::string& name, int& rank, int& type,
                    TNexusDims& dims) {
  return FindMarkedItem(handle, {{"signal", n}}, name, rank, type, dims) ? NX_OK : NX_ERROR;
}

int NexusFindAxis(NXhandle handle, int axis, int primary, std::string& name, int& rank, int& type,
                  int64_t& firstDim) {
  TNexusDims dims;
  if (!FindMarkedItem(handle, {{"axis", axis}, {"primary", primary}}, name, rank, type, dims))
    return NX_ERROR;
  firstDim = dims.empty() ? 0 : dims[0];
  return NX_OK;
}

int NexusMakeOpenGroup(NXhandle handle, const std::string& name, const std::string& nxclass) {
  TNameBuffer n(name), c(nxclass);
  if (NXmakegroup(handle, n.text, c.text) != NX_OK) return NX_ERROR;
  return NXopengroup(handle, n.text, c.text);
}

std::string NexusLoopingLink(NXhandle handle, const std::string& name) {
  const TOpenObject group(handle, false);
  if (!group.ok()) return {};
  std::vector<std::string> names;
  if (!name.empty()) {
    names.push_back(name);
  } else {
    H5E_BEGIN_TRY {
      H5Literate(
          group.id(), H5_INDEX_NAME, H5_ITER_INC, nullptr,
          [](hid_t, const char* entry, const H5L_info_t* info, void* data) -> herr_t {
            if (info->type == H5L_TYPE_SOFT)
              static_cast<std::vector<std::string>*>(data)->emplace_back(entry);
            return 0;
          },
          &names);
    }
    H5E_END_TRY;
  }
  for (const std::string& entry : names) {
    const TNexusWalk walk =
        NexusWalkPath(NexusJoinPath(group.path(), entry),
                      [&](const std::string& at) { return NexusFileLink(group.file(), at); });
    if (!walk.looping.empty()) return walk.looping;
  }
  return {};
}

std::string NexusLinkTarget(hid_t fid, const std::string& path) {
  return NexusWalkPath(path, [&](const std::string& at) { return NexusFileLink(fid, at); }).path;
}

bool NexusCopyAttributes(hid_t from, hid_t to) {
  // The names listed once (the library lists them all again for each
  // attribute opened by its place).
  std::vector<std::string> names;
  hsize_t at = 0;
  if (H5Aiterate2(
          from, H5_INDEX_NAME, H5_ITER_INC, &at,
          [](hid_t, const char* name, const H5A_info_t*, void* data) -> herr_t {
            static_cast<std::vector<std::string>*>(data)->emplace_back(name);
            return 0;
          },
          &names) < 0)
    return false;
  bool ok = true;
  for (std::size_t n = 0; ok && n < names.size(); ++n) {
    const std::string& name = names[n];
    const hid_t attr = H5Aopen(from, name.c_str(), H5P_DEFAULT);
    if (attr < 0) return false;
    const hid_t type = H5Aget_type(attr);
    const hid_t space = H5Aget_space(attr);
    const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
    const std::size_t size = type >= 0 ? H5Tget_size(type) : 0;
    ok = type >= 0 && space >= 0 && points >= 0 && size > 0;
    std::vector<char> buffer(ok ? static_cast<std::size_t>(points) * size : 0);
    ok = ok && (buffer.empty() || H5Aread(attr, type, buffer.data()) >= 0);
    if (ok) {
      if (H5Aexists(to, name.c_str()) > 0) H5Adelete(to, name.c_str());
      const hid_t copy = H5Acreate2(to, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
      ok = copy >= 0 && (buffer.empty() || H5Awrite(copy, type, buffer.data()) >= 0);
      if (copy >= 0) H5Aclose(copy);
      if (!buffer.empty()) H5Dvlen_reclaim(type, space, H5P_DEFAULT, buffer.data());
    }
    if (type >= 0) H5Tclose(type);
    if (space >= 0) H5Sclose(space);
    H5Aclose(attr);
  }
  return ok;
}

int NexusCompareItem(int oldType, int oldRank, const TNexusDims& oldDims, int type, int rank,
                     const TNexusDims& dims) {
  if (oldType != type) {
    ShowNexusMessage("Type of existing data item does not match new data");
    return 0;
  }
  if (oldRank != rank || oldDims.size() < static_cast<std::size_t>(rank) ||
      dims.size() < static_cast<std::size_t>(rank)) {
    ShowNexusMessage("Rank of existing data item does not match new data");
    return 0;
  }
  bool smaller = false;
  for (int d = 0; d < rank; ++d) {
    if (oldDims[d] < dims[d]) {
      ShowNexusMessage("Size of new data too large for existing item");
      return 0;
    }
    if (oldDims[d] > dims[d]) smaller = true;
  }
  return smaller ? 2 : 1;
}

int NexusCheckWrite(NXhandle handle, const std::string& name, int type, const TNexusDims& dims,
                    int rank) {
  if (!ValidRank(rank, dims)) return 0;
  if (ElementCount(dims, rank) > kNexusBufferElements) {
    ShowNexusMessage("Data item too large: at most 2097153 elements");
    return 0;
  }
  bool clash = false;
  const int r = FindDataItem(handle, name, clash);
  if (r == 0 || clash) return 0;
  if (r == NX_EOD) return NX_EOD;
  if (NexusOpenData(handle, name) != NX_OK) return 0;
  int oldRank = 0, oldType = 0;
  TNexusDims oldDims;
  const int info = NexusGetInfo(handle, oldRank, oldDims, oldType);
  NXclosedata(handle);
  if (info != NX_OK) return 0;
  return NexusCompareItem(oldType, oldRank, oldDims, type, rank, dims);
}

int NexusWriteData(NXhandle handle, const std::string& name, int type, const TNexusDims& dims,
                   int rank) {
  const int r = NexusCheckWrite(handle, name, type, dims, rank);
  if (r == 0) return NX_ERROR;
  // A smaller spectrum would leave the old values beyond its end: the item is
  // made again at the new size, keeping the attributes it had (its units).
  if (r == 2) {
    const std::string made = FreeName(handle, name);
    if (MakeItem(handle, made, type, dims, rank) != NX_OK || !ReplaceItem(handle, name, made))
      return NX_ERROR;
  }
  if (r == NX_EOD && MakeItem(handle, name, type, dims, rank) != NX_OK) return NX_ERROR;
  return NexusOpenData(handle, name);
}

int NexusCheckData(NXhandle handle, const std::string& name, int type, TNexusDims& dims, int rank) {
  if (NexusOpenData(handle, name) != NX_OK) return NX_ERROR;
  int r = 0, t = 0;
  TNexusDims d;
  const int info = NexusGetInfo(handle, r, d, t);
  NXclosedata(handle);
  if (info != NX_OK) return NX_ERROR;
  if (r != rank) {
    ShowNexusMessage("Ranks do not match");
    return NX_ERROR;
  }
  if (t != type) {
    ShowNexusMessage("Types do not match");
    return NX_ERROR;
  }
  dims = std::move(d);
  return NX_OK;
}

static int WriteUnits(NXhandle handle, const std::string& units) {
  if (NexusFindAttribute(handle, "units") == NX_OK) return NX_OK;  // keeps the first units
  return NexusPutAttrText(handle, "units", units);
}

int NexusWriteVectorWithUnits(NXhandle handle, const std::string& name, const TFloat64Vector& a,
                              const std::string& units) {
  const TNexusDims dims{static_cast<int64_t>(a.size())};
  if (NexusWriteData(handle, name, kNexusFloat64, dims, 1) != NX_OK) return NX_ERROR;
  if (WriteUnits(handle, units) != NX_OK) return NX_ERROR;
  return NexusPutFloat64Vector(handle, a);
}

int NexusWriteMatrixWithUnits(NXhandle handle, const std::string& name, const TFloat64Matrix& a,
                              const std::string& units) {
  const TNexusDims dims{static_cast<int64_t>(a.size()),
                        static_cast<int64_t>(a.empty() ? 0 : a[0].size())};
  if (NexusWriteData(handle, name, kNexusFloat64, dims, 2) != NX_OK) return NX_ERROR;
  if (WriteUnits(handle, units) != NX_OK) return NX_ERROR;
  return NexusPutFloat64Matrix(handle, a);
}

int NexusReadVectorWithUnits(NXhandle handle, const std::string& name, TFloat64Vector& a,
                             std::string& units) {
  TNexusDims dims;
  if (NexusCheckData(handle, name, kNexusFloat64, dims, 1) != NX_OK) return NX_ERROR;
  if (NexusOpenData(handle, name) != NX_OK) return NX_ERROR;
  if (NexusGetFloat64Vector(handle, a) != NX_OK) return NX_ERROR;
  return NexusGetAttrText(handle, "units", units);
}

int NexusReadMatrixWithUnits(NXhandle handle, const std::string& name, TFloat64Matrix& a,
                             std::string& units) {
  return ReadMatrix(handle, name, kNexusFloat64, a, units, &NexusGetFloat64Matrix);
}

int NexusReadFloat32MatrixWithUnits(NXhandle handle, const std::string& name, TFloat32Matrix& a,
                                    std::string& units) {
  return ReadMatrix(handle, name, kNexusFloat32, a, units, &NexusGetFloat32Matrix);
}

}  // namespace NexusUtilityAPI
