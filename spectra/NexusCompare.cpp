/*
 * Checks that a save changed an HDF5 file only as intended, comparing the file before the save
 * with the file after it. Compare first compares the root attributes, then collects every link of
 * both files and walks them. A link the save does not write must keep its object unchanged, while
 * each item the save writes must hold exactly the saved values and attributes. A new link is
 * accepted only for a saved item or group. TComparison records the first difference in words
 * through Differ. Every read is bounded by kSlabBytes or kAttributeBytes, and HDF5 error printing
 * is suppressed for the whole run.
 */
#include "spectra/NexusCompare.h"

#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// Closes an HDF5 identifier when it goes out of scope.
class TId {
 public:
  TId(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  TId(const TId&) = delete;
  TId& operator=(const TId&) = delete;
  // A negative identifier means the open failed; it is never closed, so a failed open needs no
  // separate cleanup path. Copying is deleted so each identifier is closed once.
  ~TId() {
    if (id_ >= 0) close_(id_);
  }
  operator hid_t() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// No single buffer of a comparison may exceed this.
constexpr std::size_t kSlabBytes = 16u << 20;
// Caps the bytes of one attribute's values in AttributeBytes, checked as points against
// kAttributeBytes / size so the product cannot overflow.
constexpr std::size_t kAttributeBytes = 64u << 20;

// Builds the same keys as CollectLink, for example "/" and "entry" give "/entry", and
// "/entry/data" and "z" give "/entry/data/z".
std::string Join(const std::string& group, const std::string& name) {
  return group == "/" ? "/" + name : group + "/" + name;
}

// True when values of the type hold pointers (variable-length parts).
bool HasVariableParts(hid_t type) {
  // A base or member type that cannot be fetched counts as variable, which sends the value through
  // Serialize; there the same fetch fails and the comparison reports that the item cannot be read.
  switch (H5Tget_class(type)) {
    case H5T_VLEN:
      return true;
    case H5T_STRING:
      return H5Tis_variable_str(type) > 0;
    case H5T_ARRAY: {
      TId super(H5Tget_super(type), H5Tclose);
      return !super.ok() || HasVariableParts(super);
    }
    case H5T_COMPOUND: {
      const int members = H5Tget_nmembers(type);
      for (int m = 0; m < members; ++m) {
        TId member(H5Tget_member_type(type, static_cast<unsigned>(m)), H5Tclose);
        if (!member.ok() || HasVariableParts(member)) return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// The value at `p` (of that type, as read into memory) as bytes that compare
// equal when the values are equal.
bool Serialize(hid_t type, const char* p, std::string& out, int depth = 0) {
  // Bounds the recursion through nested variable-length, array and compound types.
  if (depth > 32) return false;
  const std::size_t size = H5Tget_size(type);
  switch (H5Tget_class(type)) {
    case H5T_STRING:
      if (H5Tis_variable_str(type) > 0) {
        const char* text = nullptr;
        std::memcpy(&text, p, sizeof text);
        // A marker byte tells a null string from an empty one; the text is copied with its
        // terminator so "ab" followed by "c" cannot match "a" followed by "bc".
        out += text ? '\1' : '\0';
        if (text) out.append(text, std::strlen(text) + 1);
        return true;
      }
      break;
    case H5T_VLEN: {
      hvl_t v;
      std::memcpy(&v, p, sizeof v);
      TId super(H5Tget_super(type), H5Tclose);
      if (!super.ok()) return false;
      // The length goes first, so sequences of different lengths never produce equal bytes.
      out.append(reinterpret_cast<const char*>(&v.len), sizeof v.len);
      const std::size_t step = H5Tget_size(super);
      for (std::size_t i = 0; i < v.len; ++i)
        if (!Serialize(super, static_cast<const char*>(v.p) + i * step, out, depth + 1))
          return false;
      return true;
    }
    case H5T_ARRAY: {
      // Arrays and compounds without pointers fall through to the plain byte copy at the end.
      if (!HasVariableParts(type)) break;
      TId super(H5Tget_super(type), H5Tclose);
      if (!super.ok()) return false;
      const std::size_t step = H5Tget_size(super);
      for (std::size_t i = 0; step > 0 && i < size / step; ++i)
        if (!Serialize(super, p + i * step, out, depth + 1)) return false;
      return true;
    }
    case H5T_COMPOUND: {
      if (!HasVariableParts(type)) break;
      const int members = H5Tget_nmembers(type);
      // Members are serialized one by one at their offsets, so padding between members never takes
      // part in the comparison.
      for (int m = 0; m < members; ++m) {
        TId member(H5Tget_member_type(type, static_cast<unsigned>(m)), H5Tclose);
        if (!member.ok() ||
            !Serialize(member, p + H5Tget_member_offset(type, static_cast<unsigned>(m)), out,
                       depth + 1))
          return false;
      }
      return true;
    }
    default:
      break;
  }
  // Fixed-size values, including fixed-length strings, compare by their raw bytes.
  out.append(p, size);
  return true;
}

// A type as bytes (its encoded description).
bool TypeBytes(hid_t type, std::string& out) {
  size_t n = 0;
  // The first call with a null buffer only asks for the encoded size, which is refused above 1
  // MiB; the second call fills the buffer. Equal encodings stand for equal types.
  if (H5Tencode(type, nullptr, &n) < 0 || n == 0 || n > (1u << 20)) return false;
  std::string bytes(n, '\0');
  if (H5Tencode(type, bytes.data(), &n) < 0) return false;
  out += bytes.substr(0, n);
  return true;
}

// Class, rank and dimensions of a dataspace.
bool SpaceShape(hid_t space, H5S_class_t& cls, std::vector<hsize_t>& dims) {
  cls = H5Sget_simple_extent_type(space);
  if (cls == H5S_NO_CLASS) return false;
  const int rank = H5Sget_simple_extent_ndims(space);
  if (rank < 0 || rank > H5S_MAX_RANK) return false;
  // A scalar or null dataspace has rank 0 and yields empty dims.
  dims.assign(static_cast<std::size_t>(rank), 0);
  return rank == 0 || H5Sget_simple_extent_dims(space, dims.data(), nullptr) == rank;
}

// Values read with `read` (the whole selection of `memSpace`) as bytes.
template <typename Read>
bool ValuesBytes(hid_t type, hid_t memSpace, std::size_t count, Read read, std::string& out) {
  const std::size_t size = H5Tget_size(type);
  if (size == 0) return false;
  std::vector<char> buffer(count * size);
  // An empty selection reads nothing and contributes no bytes.
  if (count > 0 && read(buffer.data()) < 0) return false;
  const bool variable = HasVariableParts(type);
  bool ok = true;
  if (!variable) {
    out.append(buffer.data(), buffer.size());
  } else {
    for (std::size_t i = 0; ok && i < count; ++i) ok = Serialize(type, &buffer[i * size], out);
    // The memory HDF5 allocated for variable-length parts is released even when serialization
    // failed; memSpace must select exactly count elements.
    H5Dvlen_reclaim(type, memSpace, H5P_DEFAULT, buffer.data());
  }
  return ok;
}

// An attribute (type, shape and values) as bytes.
bool AttributeBytes(hid_t object, const std::string& name, std::string& out) {
  TId attr(H5Aopen(object, name.c_str(), H5P_DEFAULT), H5Aclose);
  if (!attr.ok()) return false;
  TId type(H5Aget_type(attr), H5Tclose);
  TId space(H5Aget_space(attr), H5Sclose);
  H5S_class_t cls;
  std::vector<hsize_t> dims;
  if (!type.ok() || !space.ok() || !SpaceShape(space, cls, dims) || !TypeBytes(type, out))
    return false;
  // Type encoding, class byte, dimensions and values are concatenated, so attributes differing in
  // any of these compare unequal.
  out += static_cast<char>(cls);
  for (hsize_t d : dims) out.append(reinterpret_cast<const char*>(&d), sizeof d);
  const hssize_t points = H5Sget_simple_extent_npoints(space);
  const std::size_t size = H5Tget_size(type);
  if (points < 0 || size == 0 || static_cast<std::size_t>(points) > kAttributeBytes / size)
    return false;
  return ValuesBytes(
      type, space, static_cast<std::size_t>(points),
      [&](void* buffer) { return H5Aread(attr, type, buffer); }, out);
}

bool AttributeNames(hid_t object, std::set<std::string>& names) {
  names.clear();
  H5O_info_t info;
  if (H5Oget_info2(object, &info, H5O_INFO_NUM_ATTRS) < 0) return false;
  for (hsize_t n = 0; n < info.num_attrs; ++n) {
    // The first call with no buffer returns the name's length; the second reads the name into a
    // buffer one longer, leaving room for the terminator that the resize then drops.
    const ssize_t length =
        H5Aget_name_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, n, nullptr, 0, H5P_DEFAULT);
    if (length < 0 || length > 65536) return false;
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    if (H5Aget_name_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, n, name.data(), name.size(),
                           H5P_DEFAULT) < 0)
      return false;
    name.resize(static_cast<std::size_t>(length));
    names.insert(name);
  }
  return true;
}

// Holds both open files and writes into the caller's difference string. Every check returns false
// after the first difference it finds, and that difference is the one reported.
class TComparison {
 public:
  TComparison(hid_t before, hid_t after, std::string& difference)
      : before_(before), after_(after), difference_(difference) {}

  // Always false, so checks can end with "return same || Differ(...)".
  bool Differ(const std::string& what) {
    difference_ = what;
    return false;
  }

  // Attributes of two objects: equal, apart from those `skip` names.
  bool SameAttributes(hid_t b, hid_t a, const std::string& path,
                      const std::set<std::string>& skip = {}) {
    std::set<std::string> bn, an;
    if (!AttributeNames(b, bn) || !AttributeNames(a, an))
      return Differ("the attributes of " + path + " cannot be read");
    for (const std::string& name : bn) {
      // A skipped name is ignored on both sides, whether present, absent or changed.
      if (skip.count(name)) continue;
      if (!an.count(name)) return Differ("attribute " + name + " of " + path + " is gone");
      std::string x, y;
      if (!AttributeBytes(b, name, x) || !AttributeBytes(a, name, y))
        return Differ("attribute " + name + " of " + path + " cannot be read");
      if (x != y) return Differ("attribute " + name + " of " + path + " has changed");
    }
    for (const std::string& name : an)
      if (!skip.count(name) && !bn.count(name))
        return Differ("attribute " + name + " of " + path + " appeared");
    return true;
  }

  // The values of two datasets of the same type and shape, slab by slab.
  bool SameValues(hid_t b, hid_t a, hid_t type, const std::vector<hsize_t>& dims, H5S_class_t cls,
                  const std::string& path) {
    // A null dataspace holds no values, so there is nothing to compare.
    if (cls == H5S_NULL) return true;
    const std::size_t size = H5Tget_size(type);
    if (size == 0) return Differ("the type of " + path + " cannot be read");
    TId bs(H5Dget_space(b), H5Sclose), as(H5Dget_space(a), H5Sclose);
    if (!bs.ok() || !as.ok()) return Differ("the shape of " + path + " cannot be read");
    if (dims.empty()) {  // a scalar
      std::string x, y;
      const bool ok =
          ValuesBytes(
              type, bs, 1,
              [&](void* p) { return H5Dread(b, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, p); }, x) &&
          ValuesBytes(
              type, as, 1,
              [&](void* p) { return H5Dread(a, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, p); }, y);
      if (!ok) return Differ("data item " + path + " cannot be read");
      return x == y || Differ("data item " + path + " has changed");
    }
    // row is the element count of one slice along the first dimension. The guard refuses a product
    // above kSlabBytes * 64 elements before the multiplication could overflow.
    std::size_t row = 1;
    for (std::size_t d = 1; d < dims.size(); ++d) {
      if (dims[d] != 0 && row > kSlabBytes * 64 / dims[d])
        return Differ("data item " + path + " is too large to compare");
      row *= static_cast<std::size_t>(dims[d]);
    }
    // A zero extent in any dimension means no values, so the datasets are equal.
    if (row == 0 || dims[0] == 0) return true;
    // Slices are grouped so one slab holds at most kSlabBytes, with at least one slice. For dims
    // {1000, 200, 300} of 8-byte values, row = 60000, one slice takes 480000 bytes and rows = 34,
    // giving 29 slabs of 34 slices and a last one of 14.
    const hsize_t rows = std::max<hsize_t>(1, kSlabBytes / (row * size));
    for (hsize_t first = 0; first < dims[0]; first += rows) {
      std::vector<hsize_t> start(dims.size(), 0), count = dims;
      start[0] = first;
      count[0] = std::min(rows, dims[0] - first);
      // The same hyperslab is selected in both file spaces and read into a memory space shaped
      // like the slab, so the two byte strings line up element for element.
      TId mem(H5Screate_simple(static_cast<int>(count.size()), count.data(), nullptr), H5Sclose);
      if (!mem.ok() ||
          H5Sselect_hyperslab(bs, H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr) <
              0 ||
          H5Sselect_hyperslab(as, H5S_SELECT_SET, start.data(), nullptr, count.data(), nullptr) < 0)
        return Differ("data item " + path + " cannot be read");
      const std::size_t n = static_cast<std::size_t>(count[0]) * row;
      std::string x, y;
      const bool ok =
          ValuesBytes(
              type, mem, n, [&](void* p) { return H5Dread(b, type, mem, bs, H5P_DEFAULT, p); },
              x) &&
          ValuesBytes(
              type, mem, n, [&](void* p) { return H5Dread(a, type, mem, as, H5P_DEFAULT, p); }, y);
      if (!ok) return Differ("data item " + path + " cannot be read");
      if (x != y) return Differ("data item " + path + " has changed");
    }
    return true;
  }

  // An object the save does not write: the same in both files.
  bool SameObject(const std::string& path) {
    TId b(H5Oopen(before_, path.c_str(), H5P_DEFAULT), H5Oclose);
    TId a(H5Oopen(after_, path.c_str(), H5P_DEFAULT), H5Oclose);
    if (!b.ok() || !a.ok()) return Differ(path + " cannot be opened");
    // Groups get only their attributes compared here; their members are reached as links of their
    // own.
    const H5I_type_t kind = H5Iget_type(b);
    if (kind != H5Iget_type(a)) return Differ(path + " has changed its kind");
    if (!SameAttributes(b, a, path)) return false;
    if (kind == H5I_DATATYPE) return H5Tequal(b, a) > 0 || Differ(path + " has changed");
    // Anything that is neither a named datatype nor a dataset has no contents left to compare.
    if (kind != H5I_DATASET) return true;
    TId bt(H5Dget_type(b), H5Tclose), at(H5Dget_type(a), H5Tclose);
    TId bs(H5Dget_space(b), H5Sclose), as(H5Dget_space(a), H5Sclose);
    std::string x, y;
    H5S_class_t bc, ac;
    std::vector<hsize_t> bd, ad;
    if (!bt.ok() || !at.ok() || !bs.ok() || !as.ok() || !TypeBytes(bt, x) || !TypeBytes(at, y) ||
        !SpaceShape(bs, bc, bd) || !SpaceShape(as, ac, ad))
      return Differ("data item " + path + " cannot be read");
    // Type, dataspace class and dimensions must all match before values are compared slab by slab.
    if (x != y || bc != ac || bd != ad)
      return Differ("data item " + path + " has changed its shape");
    return SameValues(b, a, bt, bd, bc, path);
  }

  // An item the save writes: its values and attributes as written, and the
  // attributes it had before (units first) kept.
  bool WrittenItem(const std::string& path, const TSavedItem& item, bool existed) {
    TId a(H5Dopen2(after_, path.c_str(), H5P_DEFAULT), H5Dclose);
    if (!a.ok()) return Differ("data item " + path + " was not written");
    TId type(H5Dget_type(a), H5Tclose), space(H5Dget_space(a), H5Sclose);
    H5S_class_t cls;
    std::vector<hsize_t> dims;
    // A written item must be an 8-byte float dataset of simple shape with exactly the saved
    // dimensions.
    if (!type.ok() || !space.ok() || !SpaceShape(space, cls, dims) ||
        H5Tget_class(type) != H5T_FLOAT || H5Tget_size(type) != 8 || cls != H5S_SIMPLE ||
        dims.size() != item.dims.size() || !std::equal(dims.begin(), dims.end(), item.dims.begin()))
      return Differ("data item " + path + " does not have the shape written");
    std::vector<double> values(item.values.size());
    if (!values.empty() &&
        H5Dread(a, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
      return Differ("data item " + path + " cannot be read");
    // Values are compared bit for bit, so a NaN matches the same NaN while 0 and -0 differ.
    if (!values.empty() &&
        std::memcmp(values.data(), item.values.data(), values.size() * sizeof(double)) != 0)
      return Differ("data item " + path + " does not hold the values written");

    // The attributes the save writes, the last write of a name counting.
    enum class Kind { Units, Int, Double };
    // Maps each attribute name to what the save writes for it. Doubles are entered after ints, so
    // a name in both lists is expected as a double.
    std::map<std::string, std::pair<Kind, double>> written;
    std::set<std::string> earlier;
    bool hadUnits = false;
    if (existed) {
      TId b(H5Oopen(before_, path.c_str(), H5P_DEFAULT), H5Oclose);
      if (!b.ok() || !AttributeNames(b, earlier))
        return Differ("the attributes of " + path + " cannot be read");
      hadUnits = earlier.count("units") > 0;
    }
    // "units" is expected only on an item that had none. An existing "units" stays out of written
    // and is later compared as unchanged.
    if (!hadUnits) written["units"] = {Kind::Units, 0};
    for (const auto& [name, value] : item.ints) written[name] = {Kind::Int, value};
    for (const auto& [name, value] : item.doubles) written[name] = {Kind::Double, value};
    for (const auto& [name, expected] : written) {
      if (H5Aexists(a, name.c_str()) <= 0)
        return Differ("attribute " + name + " of " + path + " was not written");
      TId attr(H5Aopen(a, name.c_str(), H5P_DEFAULT), H5Aclose);
      TId atype(attr.ok() ? H5Aget_type(attr) : -1, H5Tclose);
      TId aspace(attr.ok() ? H5Aget_space(attr) : -1, H5Sclose);
      if (!attr.ok() || !atype.ok() || !aspace.ok() || H5Sget_simple_extent_npoints(aspace) != 1)
        return Differ("attribute " + name + " of " + path + " does not hold the value written");
      bool same = false;
      if (expected.first == Kind::Units) {
        const std::size_t size = H5Tget_size(atype);
        // Units must be a fixed-length string. It is cut at its first NUL and compared with at
        // most the first 255 characters of the saved units.
        if (H5Tget_class(atype) == H5T_STRING && H5Tis_variable_str(atype) <= 0 && size > 0 &&
            size <= 65536) {
          std::string text(size, '\0');
          if (H5Aread(attr, atype, text.data()) >= 0) {
            text.resize(std::strlen(text.c_str()));
            same = text == item.units.substr(0, 255);
          }
        }
      } else if (expected.first == Kind::Int) {
        int32_t v = 0;
        // An integer attribute of any size is read as 32-bit and compared with the expected value
        // truncated to int32.
        same = H5Tget_class(atype) == H5T_INTEGER && H5Aread(attr, H5T_NATIVE_INT32, &v) >= 0 &&
               v == static_cast<int32_t>(expected.second);
      } else {
        double v = 0;
        // Doubles are compared bitwise, in the same way as the dataset values.
        same = H5Tget_class(atype) == H5T_FLOAT && H5Aread(attr, H5T_NATIVE_DOUBLE, &v) >= 0 &&
               std::memcmp(&v, &expected.second, sizeof v) == 0;
      }
      if (!same)
        return Differ("attribute " + name + " of " + path + " does not hold the value written");
    }
    // Attributes the save writes are checked above. Every other attribute must be unchanged on an
    // existing item, and absent on a new one.
    std::set<std::string> skip;
    for (const auto& entry : written) skip.insert(entry.first);
    if (existed) {
      TId b(H5Oopen(before_, path.c_str(), H5P_DEFAULT), H5Oclose);
      if (!b.ok()) return Differ(path + " cannot be opened");
      return SameAttributes(b, a, path, skip);
    }
    std::set<std::string> names;
    if (!AttributeNames(a, names)) return Differ("the attributes of " + path + " cannot be read");
    for (const std::string& name : names)
      if (!skip.count(name)) return Differ("attribute " + name + " of " + path + " appeared");
    return true;
  }

  // A group the save made: its class and nothing else.
  bool MadeGroup(const std::string& path, const std::string& nxclass) {
    TId g(H5Gopen2(after_, path.c_str(), H5P_DEFAULT), H5Gclose);
    if (!g.ok()) return Differ("group " + path + " was not made");
    std::set<std::string> names;
    if (!AttributeNames(g, names)) return Differ("the attributes of " + path + " cannot be read");
    // A new group may carry no attribute other than "NX_class".
    for (const std::string& name : names)
      if (name != "NX_class") return Differ("attribute " + name + " of " + path + " appeared");
    return true;
    (void)nxclass;
  }

 private:
  hid_t before_, after_;
  std::string& difference_;
};

// A link's type and, for soft and external links, the raw target bytes; two links are equal when
// both agree.
struct TLink {
  H5L_type_t type;
  std::string value;  // the target of a soft or external link
};

herr_t CollectLink(hid_t group, const char* name, const H5L_info_t* info, void* data) {
  auto& links = *static_cast<std::map<std::string, TLink>*>(data);
  TLink link{info->type, {}};
  if (info->type != H5L_TYPE_HARD) {
    // The target read is capped at 1 MiB, and a longer target keeps only that prefix.
    const std::size_t size = std::min<std::size_t>(info->u.val_size, 1u << 20);
    link.value.assign(size, '\0');
    if (size > 0 && H5Lget_val(group, name, link.value.data(), size, H5P_DEFAULT) < 0) return -1;
  }
  // name is relative to the root, so the "/" prefix gives the same key Join builds.
  links["/" + std::string(name)] = std::move(link);
  // A negative return stops H5Lvisit, making Links false; more than a million links are refused
  // this way.
  return links.size() > 1000000 ? -1 : 0;
}

// Visits every link below the root recursively, keyed by absolute path.
bool Links(hid_t file, std::map<std::string, TLink>& links) {
  links.clear();
  return H5Lvisit(file, H5_INDEX_NAME, H5_ITER_INC, &CollectLink, &links) >= 0;
}

bool Compare(hid_t before, hid_t after, const TSavedFile& save, std::string& difference) {
  TComparison c(before, after, difference);
  {
    TId b(H5Gopen2(before, "/", H5P_DEFAULT), H5Gclose),
        a(H5Gopen2(after, "/", H5P_DEFAULT), H5Gclose);
    if (!b.ok() || !a.ok()) return c.Differ("the root group cannot be opened");
    // Root attributes the save writes are excluded; all others must be unchanged.
    const std::set<std::string> skip(save.rootAttributes.begin(), save.rootAttributes.end());
    if (!c.SameAttributes(b, a, "/", skip)) return false;
  }
  std::map<std::string, TLink> bl, al;
  if (!Links(before, bl) || !Links(after, al)) return c.Differ("the groups cannot be read");
  // Saved items are keyed by their absolute path under save.group, matching the link keys.
  std::map<std::string, const TSavedItem*> items;
  for (const TSavedItem& item : save.items) items[Join(save.group, item.name)] = &item;
  std::map<std::string, std::string> groups(save.groups.begin(), save.groups.end());

  // Every link of the old file must survive with the same type and target. Only hard links have
  // their object examined, either as a written item or as an untouched object.
  for (const auto& [path, link] : bl) {
    const auto found = al.find(path);
    if (found == al.end()) return c.Differ(path + " is gone");
    if (found->second.type != link.type || found->second.value != link.value)
      return c.Differ("the link " + path + " has changed");
    if (link.type != H5L_TYPE_HARD) continue;
    const auto item = items.find(path);
    if (item != items.end()) {
      if (!c.WrittenItem(path, *item->second, true)) return false;
    } else if (!c.SameObject(path)) {
      return false;
    }
  }
  // A link only in the new file is accepted as a hard link to a saved item, checked as new, or to
  // a group the save makes. Anything else counts as appearing.
  for (const auto& [path, link] : al) {
    if (bl.count(path)) continue;
    const auto item = items.find(path);
    const auto group = groups.find(path);
    if (link.type == H5L_TYPE_HARD && item != items.end()) {
      if (!c.WrittenItem(path, *item->second, false)) return false;
    } else if (link.type == H5L_TYPE_HARD && group != groups.end()) {
      if (!c.MadeGroup(path, group->second)) return false;
    } else {
      return c.Differ(path + " appeared");
    }
  }
  // A saved item must be linked in the new file even if the walks above never reached it.
  for (const auto& [path, item] : items)
    if (!al.count(path)) return c.Differ("data item " + path + " was not written");
  return true;
}

}  // namespace

bool CompareSavedFile(const std::string& before, const std::string& after, const TSavedFile& save,
                      std::string& difference) {
  bool same = false;
  // Suppresses HDF5's printed error stack while the possibly damaged files are opened and
  // compared.
  H5E_BEGIN_TRY {
    const hid_t b = H5Fopen(before.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t a = H5Fopen(after.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (b < 0) {
      difference = "the file cannot be opened";
    } else if (a < 0) {
      difference = "the saved file cannot be opened";
    } else {
      // Every identifier Compare opens is closed when it returns, before the files are closed
      // below.
      same = Compare(b, a, save, difference);
    }
    if (a >= 0) H5Fclose(a);
    if (b >= 0) H5Fclose(b);
  }
  H5E_END_TRY;
  return same;
}
