#include "spectra/nexus/checker/Describe.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string_view>

namespace {

// Closes an HDF5 identifier when it goes out of scope.
class TId {
 public:
  TId(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  TId(const TId&) = delete;
  TId& operator=(const TId&) = delete;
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
constexpr std::size_t kAttributeBytes = 64u << 20;

// True when values of the type hold pointers (variable-length parts).
bool HasVariableParts(hid_t type) {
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
  if (depth > 32) return false;
  const std::size_t size = H5Tget_size(type);
  switch (H5Tget_class(type)) {
    case H5T_STRING:
      if (H5Tis_variable_str(type) > 0) {
        const char* text = nullptr;
        std::memcpy(&text, p, sizeof text);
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
      out.append(reinterpret_cast<const char*>(&v.len), sizeof v.len);
      const std::size_t step = H5Tget_size(super);
      for (std::size_t i = 0; i < v.len; ++i)
        if (!Serialize(super, static_cast<const char*>(v.p) + i * step, out, depth + 1))
          return false;
      return true;
    }
    case H5T_ARRAY: {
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
  out.append(p, size);
  return true;
}

// A type as bytes (its encoded description).
bool TypeBytes(hid_t type, std::string& out) {
  size_t n = 0;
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
  dims.assign(static_cast<std::size_t>(rank), 0);
  return rank == 0 || H5Sget_simple_extent_dims(space, dims.data(), nullptr) == rank;
}

// Values read with `read` (the whole selection of `memSpace`) as bytes.
template <typename Read>
bool ValuesBytes(hid_t type, hid_t memSpace, std::size_t count, Read read, std::string& out) {
  const std::size_t size = H5Tget_size(type);
  if (size == 0) return false;
  std::vector<char> buffer(count * size);
  if (count > 0 && read(buffer.data()) < 0) return false;
  const bool variable = HasVariableParts(type);
  bool ok = true;
  if (!variable) {
    out.append(buffer.data(), buffer.size());
  } else {
    for (std::size_t i = 0; ok && i < count; ++i) ok = Serialize(type, &buffer[i * size], out);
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

// A hash of bytes in four lanes of 64-bit words (fast enough to hash a
// gigabyte in a fraction of a second), as 32 hexadecimal digits. Parts added
// one after another hash as their concatenation with the marks of End.
class THash {
 public:
  void Add(const char* p, std::size_t n) {
    length_ += n;
    while (n > 0 && !tail_.empty()) {
      tail_ += *p++;
      --n;
      if (tail_.size() == 32) {
        Block(tail_.data());
        tail_.clear();
      }
    }
    for (; n >= 32; p += 32, n -= 32) Block(p);
    tail_.append(p, n);
  }
  void Add(const std::string& bytes) { Add(bytes.data(), bytes.size()); }
  // Marks where a part ends.
  void End() {
    const char mark[8] = {'\xff', 'e', 'n', 'd', 0, 0, 0, 1};
    Add(mark, sizeof mark);
  }
  std::string Text() const {
    uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
    std::string rest = tail_;
    rest.resize(32, '\0');
    for (int k = 0; k < 4; ++k) lanes[k] = Mix(lanes[k], Word(rest.data() + 8 * k));
    uint64_t a = length_ * 0x9e3779b97f4a7c15ULL, b = ~length_;
    for (int k = 0; k < 4; ++k) {
      a = Final(a ^ lanes[k]);
      b = Final(b + lanes[3 - k]);
    }
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buffer;
  }

 private:
  static uint64_t Word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static uint64_t Mix(uint64_t lane, uint64_t w) {
    lane += w * 0xc2b2ae3d27d4eb4fULL;
    lane = (lane << 31) | (lane >> 33);
    return lane * 0x9e3779b97f4a7c15ULL;
  }
  static uint64_t Final(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
  }
  void Block(const char* p) {
    for (int k = 0; k < 4; ++k) lanes_[k] = Mix(lanes_[k], Word(p + 8 * k));
  }
  uint64_t lanes_[4] = {0x60ea27eeadc0b5d6ULL, 0xc2b2ae3d27d4eb4fULL, 0x0ULL,
                        0x61c8864e7a143579ULL};
  uint64_t length_ = 0;
  std::string tail_;
};

std::string ValuesHash(const std::vector<double>& values) {
  std::string bytes(values.size() * sizeof(double), '\0');
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  THash hash;
  hash.Add(bytes);
  return hash.Text();
}

// Elements of a data item the save wrote that a description decodes at most.
constexpr unsigned long long kDecodedElements = 2097153;

std::string ShapeText(const std::vector<hsize_t>& dims) {
  std::string text;
  for (const hsize_t d : dims) text += " " + std::to_string(d);
  return text;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string HexDouble(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// A scalar attribute as the save would write it: "i:" and "f:" with the value
// of an integer or float (as a double, in hexadecimal), "s:" with the text of
// a fixed-length string; "-" for anything else.
std::string AttributeValue(hid_t object, const std::string& name) {
  TId attr(H5Aopen(object, name.c_str(), H5P_DEFAULT), H5Aclose);
  if (!attr.ok()) return "-";
  TId type(H5Aget_type(attr), H5Tclose), space(H5Aget_space(attr), H5Sclose);
  if (!type.ok() || !space.ok() || H5Sget_simple_extent_npoints(space) != 1) return "-";
  const std::size_t size = H5Tget_size(type);
  switch (H5Tget_class(type)) {
    case H5T_INTEGER:
    case H5T_FLOAT: {
      double v = 0;
      if (H5Aread(attr, H5T_NATIVE_DOUBLE, &v) < 0) return "-";
      return (H5Tget_class(type) == H5T_INTEGER ? "i:" : "f:") + HexDouble(v);
    }
    case H5T_STRING: {
      if (H5Tis_variable_str(type) > 0 || size == 0 || size > 65536) return "-";
      std::string text(size, '\0');
      if (H5Aread(attr, type, text.data()) < 0) return "-";
      text.resize(std::strlen(text.c_str()));
      return "s:" + Hex(text);
    }
    default:
      return "-";
  }
}

// The chunks of a chunked dataset as they are stored (compressed chunks as
// they are, whether or not this library has the filter): the work grows with
// the chunks the file holds, not with the size the item declares.
bool StoredChunks(hid_t ds, hid_t space, const std::vector<hsize_t>& dims,
                  unsigned long long fileSize, THash& hash) {
  TId plist(H5Dget_create_plist(ds), H5Pclose);
  const std::size_t rank = dims.size();
  std::vector<hsize_t> chunk(rank + 1, 0);
  hsize_t chunks = 0;
  if (!plist.ok() ||
      H5Pget_chunk(plist, static_cast<int>(rank), chunk.data()) != static_cast<int>(rank) ||
      H5Dget_num_chunks(ds, space, &chunks) < 0)
    return false;
  if (chunks == 0) return true;
  // The positions of the chunk grid, when there are not many more of them
  // than chunks stored (each found directly); otherwise the stored chunks
  // one by one in the library's order.
  long double positions = 1;
  for (std::size_t d = 0; d < rank; ++d) {
    if (chunk[d] == 0) return false;
    positions *= static_cast<long double>((dims[d] + chunk[d] - 1) / chunk[d]);
  }
  std::vector<std::vector<hsize_t>> origins;
  if (positions <= static_cast<long double>(chunks) * 4 + 1024) {
    std::vector<hsize_t> at(rank + 1, 0);
    for (bool more = true; more;) {
      origins.push_back(at);
      more = false;
      for (std::size_t d = rank; d-- > 0;) {
        at[d] += chunk[d];
        if (at[d] < dims[d]) {
          more = true;
          break;
        }
        at[d] = 0;
      }
    }
  } else {
    for (hsize_t n = 0; n < chunks; ++n) {
      std::vector<hsize_t> offset(rank + 1, 0);
      unsigned mask = 0;
      haddr_t address = 0;
      hsize_t size = 0;
      if (H5Dget_chunk_info(ds, space, n, offset.data(), &mask, &address, &size) < 0) return false;
      origins.push_back(offset);
    }
  }
  std::string bytes;
  for (std::vector<hsize_t>& offset : origins) {
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t size = 0;
    if (H5Dget_chunk_info_by_coord(ds, offset.data(), &mask, &address, &size) < 0) return false;
    if (address == HADDR_UNDEF) continue;  // never written
    if (size > fileSize) return false;
    bytes.assign(static_cast<std::size_t>(size), '\0');
    uint32_t filters = 0;
    if (size > 0 && H5Dread_chunk(ds, H5P_DEFAULT, offset.data(), &filters, bytes.data()) < 0)
      return false;
    hash.Add(reinterpret_cast<const char*>(offset.data()), rank * sizeof(hsize_t));
    hash.Add(std::to_string(mask));
    hash.End();
    hash.Add(bytes);
    hash.End();
  }
  return true;
}

// The bytes of a file: read whole into memory when it is of modest size
// (many small reads then cost nothing), otherwise read where asked.
class TFileBytes {
 public:
  TFileBytes(int fd, unsigned long long size) : fd_(fd) {
    if (size > kInMemory) return;
    image_ = Read(0, static_cast<std::size_t>(size));
    whole_ = image_.size() == size;
  }
  // The bytes at `offset`, or fewer at the end of the file.
  std::string Bytes(uint64_t offset, std::size_t size) const {
    if (!whole_) return Read(offset, size);
    if (offset >= image_.size()) return {};
    return image_.substr(static_cast<std::size_t>(offset), size);
  }

  static constexpr unsigned long long kInMemory = 128ULL << 20;

 private:
  std::string Read(uint64_t offset, std::size_t size) const {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  }
  int fd_;
  std::string image_;
  bool whole_ = false;
};

// The bytes of a contiguous dataset as stored, read from the file itself.
bool StoredBytes(const TFileBytes& file, haddr_t address, hsize_t size, unsigned long long fileSize,
                 THash& hash) {
  if (address == HADDR_UNDEF || size == 0) return true;  // never written
  if (address > fileSize || size > fileSize - address) return false;
  std::string bytes;
  for (hsize_t at = 0; at < size; at += kSlabBytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<hsize_t>(kSlabBytes, size - at));
    bytes = file.Bytes(address + at, n);
    if (bytes.size() != n) return false;
    hash.Add(bytes);
  }
  return true;
}

// The values of a dataset, slab by slab, into the hash.
bool DatasetValues(hid_t ds, hid_t type, const std::vector<hsize_t>& dims, H5S_class_t cls,
                   THash& hash) {
  if (cls == H5S_NULL) return true;
  const std::size_t size = H5Tget_size(type);
  TId space(H5Dget_space(ds), H5Sclose);
  if (size == 0 || !space.ok()) return false;
  if (dims.empty()) {  // a scalar
    std::string x;
    if (!ValuesBytes(
            type, space, 1,
            [&](void* p) { return H5Dread(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, p); }, x))
      return false;
    hash.Add(x);
    return true;
  }
  std::size_t row = 1;
  for (std::size_t d = 1; d < dims.size(); ++d) {
    if (dims[d] != 0 && row > kSlabBytes * 64 / dims[d]) return false;
    row *= static_cast<std::size_t>(dims[d]);
  }
  if (row == 0 || dims[0] == 0) return true;
  const hsize_t rows = std::max<hsize_t>(1, kSlabBytes / (row * size));
  for (hsize_t first = 0; first < dims[0]; first += rows) {
    std::vector<hsize_t> start(dims.size(), 0), count = dims;
    start[0] = first;
    count[0] = std::min(rows, dims[0] - first);
    TId mem(H5Screate_simple(static_cast<int>(count.size()), count.data(), nullptr), H5Sclose);
    if (!mem.ok() || H5Sselect_hyperslab(space, H5S_SELECT_SET, start.data(), nullptr, count.data(),
                                         nullptr) < 0)
      return false;
    std::string x;
    if (!ValuesBytes(
            type, mem, static_cast<std::size_t>(count[0]) * row,
            [&](void* p) { return H5Dread(ds, type, mem, space, H5P_DEFAULT, p); }, x))
      return false;
    hash.Add(x);
  }
  return true;
}

uint64_t Little(const std::string& bytes, std::size_t at, std::size_t size) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < size && at + i < bytes.size(); ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// The room each attribute has for its values in an object header of the
// first version (the library reads an attribute's values from where the
// sizes in its message point, without checking them against the message).
// Headers of the later version carry checksums, which the library checks.
// False with the reason when a message does not fit where it is.
bool AttributeRoom(const TFileBytes& file, uint64_t base, uint64_t address, std::size_t addrSize,
                   std::size_t lengthSize, std::map<std::string, uint64_t>& room,
                   std::string& why) {
  room.clear();
  // The header's start, which usually holds its first block whole.
  const std::string start = file.Bytes(base + address, 1024);
  if (start.size() < 16 || start[0] != 1) return true;  // not the first version
  std::vector<std::pair<uint64_t, uint64_t>> blocks{{base + address + 16, Little(start, 8, 4)}};
  const auto pad = [](uint64_t n) { return (n + 7) / 8 * 8; };
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (b > 1000 || blocks[b].second > (64u << 20)) {
      why = "its header is damaged";
      return false;
    }
    const std::string block = b == 0 && 16 + blocks[0].second <= start.size()
                                  ? start.substr(16, static_cast<std::size_t>(blocks[0].second))
                                  : file.Bytes(blocks[b].first, blocks[b].second);
    if (block.size() != blocks[b].second) {
      why = "its header is damaged";
      return false;
    }
    for (std::size_t at = 0; at + 8 <= block.size();) {
      const uint64_t type = Little(block, at, 2), size = Little(block, at + 2, 2);
      const unsigned flags = static_cast<unsigned char>(block[at + 4]);
      if (at + 8 + size > block.size()) {
        why = "its header is damaged";
        return false;
      }
      const std::size_t data = at + 8;
      if (type == 0x10 && size >= addrSize + lengthSize) {  // a continuation
        blocks.emplace_back(base + Little(block, data, addrSize),
                            Little(block, data + addrSize, lengthSize));
      } else if (type == 0x0c && !(flags & 0x02) && size >= 8) {  // an attribute, not shared
        const unsigned version = static_cast<unsigned char>(block[data]);
        const uint64_t name = Little(block, data + 2, 2), types = Little(block, data + 4, 2),
                       space = Little(block, data + 6, 2);
        const uint64_t head = version == 1   ? 8 + pad(name) + pad(types) + pad(space)
                              : version == 2 ? 8 + name + types + space
                                             : 9 + name + types + space;
        const std::size_t nameAt = version >= 3 ? 9 : 8;
        if (head > size || nameAt + name > size) {
          why = "an attribute message in its header is damaged";
          return false;
        }
        std::string text = block.substr(data + nameAt, static_cast<std::size_t>(name));
        text.resize(std::strlen(text.c_str()));
        room[text] = size - head;
      }
      at += 8 + static_cast<std::size_t>(size);
    }
  }
  return true;
}

struct TDumper {
  hid_t file;
  TNexusDump& dump;
  const TFileBytes& fileBytes;  // the same file's bytes
  unsigned long long size;      // of the file
  hsize_t userblock = 0;
  std::size_t addrSize = 8, lengthSize = 8;
  std::string why;

  bool Fail(const std::string& what) {
    why = what;
    return false;
  }

  bool Attributes(hid_t object, const std::string& path) {
    std::set<std::string> names;
    if (!AttributeNames(object, names))
      return Fail("the attributes of " + path + " cannot be read");
    for (const std::string& name : names) {
      std::string bytes;
      if (!AttributeBytes(object, name, bytes))
        return Fail("attribute " + name + " of " + path + " cannot be read");
      THash hash;
      hash.Add(bytes);
      dump["A " + Hex(path) + " " + Hex(name)] = hash.Text() + " " + AttributeValue(object, name);
    }
    return true;
  }

  // Every attribute's values lie within its message.
  bool HeaderFits(hid_t object, haddr_t address, const std::string& path) {
    std::map<std::string, uint64_t> room;
    std::string reason;
    if (!AttributeRoom(fileBytes, userblock, address, addrSize, lengthSize, room, reason))
      return Fail(path + ": " + reason);
    for (const auto& [name, bytes] : room) {
      TId attr(H5Aopen(object, name.c_str(), H5P_DEFAULT), H5Aclose);
      if (attr.ok() && H5Aget_storage_size(attr) > bytes)
        return Fail("attribute " + name + " of " + path + " is damaged");
    }
    return true;
  }

  // The values of a data item as stored: how it is stored (its creation
  // properties: layout, filters, fill value, external files) and the stored
  // bytes of this file. Data kept in other files are described by their
  // names and places, never read.
  bool Stored(hid_t ds, hid_t space, const std::vector<hsize_t>& dims, H5S_class_t cls, hid_t type,
              const std::string& path) {
    // Data in one piece of this file (the common case) are their bytes.
    const haddr_t offset = H5Dget_offset(ds);
    if (offset != HADDR_UNDEF) {
      THash hash;
      hash.Add(std::string("contiguous"));
      hash.End();
      if (!StoredBytes(fileBytes, offset, H5Dget_storage_size(ds), size, hash))
        return Fail("data item " + path + " cannot be read");
      dump["D " + Hex(path)] = hash.Text();
      return true;
    }
    TId plist(H5Dget_create_plist(ds), H5Pclose);
    if (!plist.ok()) return Fail("data item " + path + " cannot be read");
    std::size_t n = 0;
    std::string properties;
    if (H5Pencode(plist, nullptr, &n) < 0 || n > (64u << 20))
      return Fail("data item " + path + " cannot be read");
    properties.assign(n, '\0');
    if (n > 0 && H5Pencode(plist, properties.data(), &n) < 0)
      return Fail("data item " + path + " cannot be read");
    THash hash;
    hash.Add(properties);
    hash.End();
    bool ok = true;
    switch (H5Pget_layout(plist)) {
      case H5D_COMPACT:
        ok = DatasetValues(ds, type, dims, cls, hash);
        break;
      case H5D_CONTIGUOUS:
        if (H5Pget_external_count(plist) == 0)
          ok = StoredBytes(fileBytes, H5Dget_offset(ds), H5Dget_storage_size(ds), size, hash);
        break;
      case H5D_CHUNKED:
        ok = StoredChunks(ds, space, dims, size, hash);
        break;
      case H5D_VIRTUAL:
        break;
      default:
        ok = false;
    }
    if (!ok) return Fail("data item " + path + " cannot be read");
    dump["D " + Hex(path)] = hash.Text();
    return true;
  }

  bool Object(const std::string& path) {
    TId object(H5Oopen(file, path.c_str(), H5P_DEFAULT), H5Oclose);
    if (!object.ok()) return Fail(path + " cannot be opened");
    H5O_info_t info;
    if (H5Oget_info2(object, &info, H5O_INFO_BASIC) < 0) return Fail(path + " cannot be opened");
    dump["@ " + Hex(path)] = std::to_string(info.addr);
    if (!HeaderFits(object, info.addr, path)) return false;
    if (!Attributes(object, path)) return false;
    switch (H5Iget_type(object)) {
      case H5I_GROUP:
        dump["O " + Hex(path)] = "group";
        return true;
      case H5I_DATATYPE: {
        std::string bytes;
        if (!TypeBytes(object, bytes)) return Fail("named type " + path + " cannot be read");
        dump["O " + Hex(path)] = "type " + Hex(bytes);
        return true;
      }
      case H5I_DATASET:
        break;
      default:
        return Fail(path + " is of an unknown kind");
    }
    TId type(H5Dget_type(object), H5Tclose), space(H5Dget_space(object), H5Sclose);
    std::string bytes;
    H5S_class_t cls;
    std::vector<hsize_t> dims;
    if (!type.ok() || !space.ok() || !TypeBytes(type, bytes) || !SpaceShape(space, cls, dims))
      return Fail("data item " + path + " cannot be read");
    dump["O " + Hex(path)] =
        "dataset " + Hex(bytes) + " " + std::to_string(static_cast<int>(cls)) + ShapeText(dims);
    return Stored(object, space, dims, cls, type, path);
  }

  // The values of the data item that `path` leads to (soft links followed),
  // decoded as 64-bit floats, with its shape: "f64 <dims> <hash>", or "-"
  // for an item of another kind.
  void Decoded(const std::string& path) {
    std::string& value = dump["V " + Hex(path)];
    value = "-";
    if (H5Lexists(file, path.c_str(), H5P_DEFAULT) <= 0) return;
    TId ds(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
    if (!ds.ok()) return;
    TId type(H5Dget_type(ds), H5Tclose), space(H5Dget_space(ds), H5Sclose);
    H5S_class_t cls;
    std::vector<hsize_t> dims;
    if (!type.ok() || !space.ok() || !SpaceShape(space, cls, dims) || cls != H5S_SIMPLE ||
        H5Tget_class(type) != H5T_FLOAT || H5Tget_size(type) != 8 ||
        H5Tget_order(type) != H5T_ORDER_LE)
      return;
    const hssize_t points = H5Sget_simple_extent_npoints(space);
    if (points < 0 || static_cast<unsigned long long>(points) > kDecodedElements) return;
    std::vector<double> values(static_cast<std::size_t>(points));
    if (points > 0 &&
        H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
      return;
    value = "f64" + ShapeText(dims) + " " + ValuesHash(values);
  }
};

struct TLinkList {
  std::vector<std::pair<std::string, std::string>> links;  // path, kind and target
  bool failed = false;
};

herr_t CollectLink(hid_t group, const char* name, const H5L_info_t* info, void* data) {
  auto& list = *static_cast<TLinkList*>(data);
  std::string value = std::to_string(static_cast<int>(info->type));
  if (info->type != H5L_TYPE_HARD) {
    const std::size_t size = std::min<std::size_t>(info->u.val_size, 1u << 20);
    std::string target(size, '\0');
    if (size > 0 && H5Lget_val(group, name, target.data(), size, H5P_DEFAULT) < 0) {
      list.failed = true;
      return -1;
    }
    value += " " + Hex(target);
  }
  list.links.emplace_back("/" + std::string(name), value);
  return 0;
}

}  // namespace

std::vector<std::string> NexusPathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > at && path.compare(at, end - at, ".") != 0)
      parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string NexusJoinPath(const std::string& group, const std::string& name) {
  return group == "/" ? "/" + name : group + "/" + name;
}

bool DumpNexusFile(const std::string& file, TNexusDump& dump, std::string& why,
                   const std::vector<std::string>& decode,
                   const std::function<void(unsigned long long)>& announce) {
  dump.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    why = "it cannot be opened";
    return false;
  }
  bool ok = false;
  H5E_BEGIN_TRY {
    // One open for the whole description: the work grows with the objects
    // and the stored bytes of the file.
    // A small metadata cache: each object is described once, one after the
    // other, so headers kept for later are seldom used again, while every
    // header held costs memory (far more than its bytes in the file) and
    // the time to allocate it.
    const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5AC_cache_config_t cache;
    cache.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    if (fapl >= 0 && H5Pget_mdc_config(fapl, &cache) >= 0) {
      cache.set_initial_size = true;
      cache.initial_size = 2u << 20;
      cache.max_size = cache.initial_size;
      cache.min_size = std::min<std::size_t>(cache.min_size, cache.initial_size);
      H5Pset_mdc_config(fapl, &cache);
    }
    // A file of modest size is read into memory at once: its many small
    // headers are then found there rather than read one by one.
    if (fapl >= 0 && static_cast<unsigned long long>(st.st_size) <= TFileBytes::kInMemory)
      H5Pset_fapl_core(fapl, 1 << 20, false);
    const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, fapl >= 0 ? fapl : H5P_DEFAULT);
    if (fapl >= 0) H5Pclose(fapl);
    const TFileBytes bytes(fd, static_cast<unsigned long long>(st.st_size));
    TDumper dumper{fid, dump, bytes, static_cast<unsigned long long>(st.st_size), 0, 8, 8, {}};
    if (fid < 0) {
      why = "it cannot be opened";
    } else {
      TId fcpl(H5Fget_create_plist(fid), H5Pclose);
      ok = fcpl.ok() && H5Pget_userblock(fcpl, &dumper.userblock) >= 0 &&
           H5Pget_sizes(fcpl, &dumper.addrSize, &dumper.lengthSize) >= 0 && dumper.addrSize <= 8 &&
           dumper.lengthSize <= 8;
      if (!ok) why = "its superblock cannot be read";
      TLinkList list;
      ok = ok && dumper.Object("/");
      if (ok) {
        ok = H5Lvisit(fid, H5_INDEX_NAME, H5_ITER_INC, &CollectLink, &list) >= 0;
        if (!ok) why = "its groups cannot be read";
        if (ok && announce) announce(list.links.size());
      } else if (why.empty()) {
        why = dumper.why;
      }
      for (std::size_t n = 0; ok && n < list.links.size(); ++n) {
        const auto& [path, value] = list.links[n];
        dump["L " + Hex(path)] = value;
        if (value == std::to_string(static_cast<int>(H5L_TYPE_HARD))) {
          ok = dumper.Object(path);
          if (!ok) why = dumper.why;
        }
      }
      for (std::size_t n = 0; ok && n < decode.size(); ++n) dumper.Decoded(decode[n]);
      H5Fclose(fid);
    }
  }
  H5E_END_TRY;
  ::close(fd);
  return ok;
}

std::string NexusDumpText(const TNexusDump& dump) {
  std::size_t size = 4;
  for (const auto& [key, value] : dump) size += key.size() + value.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& [key, value] : dump) {
    text += key;
    text += '\t';
    text += value;
    text += '\n';
  }
  text += "end\n";
  return text;
}

bool ParseNexusDump(const std::string& text, TNexusDump& dump) {
  dump.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line == "end") return at == text.size();
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    // The description lists its keys in order: each goes at the end.
    dump.insert_or_assign(dump.end(), std::string(line.substr(0, tab)),
                          std::string(line.substr(tab + 1)));
  }
  return false;
}

namespace {

// The parts of a dump key: its letter, path and (for attributes) name.
struct TKey {
  char kind = 0;
  std::string path, name;  // hexadecimal
};

TKey SplitKey(const std::string& key) {
  TKey k;
  if (key.size() < 3) return k;
  k.kind = key[0];
  const std::size_t blank = key.find(' ', 2);
  k.path = key.substr(2, blank == std::string::npos ? std::string::npos : blank - 2);
  if (blank != std::string::npos) k.name = key.substr(blank + 1);
  return k;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string Find(const TNexusDump& dump, const std::string& key) {
  const auto found = dump.find(key);
  return found == dump.end() ? std::string() : found->second;
}

}  // namespace

namespace {

// Where `path` leads in the described file, following the soft links on the
// way (as the library does when the save opens the item by its name).
std::string ResolveInDump(const TNexusDump& dump, const std::string& path) {
  std::vector<std::string> parts = NexusPathParts(path);
  const std::string soft = std::to_string(static_cast<int>(H5L_TYPE_SOFT)) + " ";
  std::string at = "/";
  int jumps = 0;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const std::string next = NexusJoinPath(at, parts[n]);
    const std::string link = Find(dump, "L " + Hex(next));
    if (link.rfind(soft, 0) != 0 || ++jumps > 40) {
      at = next;
      continue;
    }
    std::string target = Unhex(link.substr(soft.size()));
    target.resize(std::strlen(target.c_str()));
    std::vector<std::string> rest =
        NexusPathParts(target.rfind('/', 0) == 0 ? target : NexusJoinPath(at, target));
    rest.insert(rest.end(), parts.begin() + static_cast<std::ptrdiff_t>(n) + 1, parts.end());
    parts = std::move(rest);
    at = "/";
    n = static_cast<std::size_t>(-1);
  }
  return at;
}

}  // namespace

bool CompareSavedDumps(const TNexusDump& before, const TNexusDump& after, const TSavedFile& save,
                       std::string& difference) {
  const auto differ = [&](const std::string& what) {
    difference = what;
    return false;
  };
  // The items the save writes, by the path it names them (hexadecimal); the
  // objects it writes: where that path leads (through soft links), and the
  // other names of the same objects while they still name them.
  std::map<std::string, const TSavedItem*> items, written;
  for (const TSavedItem& item : save.items) {
    const std::string path = NexusJoinPath(save.group, item.name);
    items[Hex(path)] = &item;
    written[Hex(ResolveInDump(before, path))] = &item;
  }
  // Each object the save writes: its address before and after the save.
  struct TTarget {
    std::string path, was, now;
    const TSavedItem* item;
  };
  std::vector<TTarget> targets;
  for (const auto& [path, item] : written)
    targets.push_back({path, Find(before, "@ " + path), Find(after, "@ " + path), item});
  for (const auto& [key, value] : before) {
    if (key.size() < 3 || key[0] != '@') continue;
    const TKey k = SplitKey(key);
    bool target = false;
    for (const TTarget& t : targets) target = target || t.path == k.path;
    if (target) continue;
    for (const TTarget& t : targets)
      if (!t.was.empty() && value == t.was && Find(after, key) == t.now) written[k.path] = t.item;
  }
  std::map<std::string, std::string> groups;
  for (const auto& [path, nxclass] : save.groups) groups[Hex(path)] = nxclass;
  std::set<std::string> root;
  for (const std::string& name : save.rootAttributes) root.insert(Hex(name));

  // The attributes the save writes on an object (by its path before the
  // save), with their values; "units" only where the item had none.
  const auto writtenAttributes = [&](const std::string& path, const TSavedItem& item) {
    std::map<std::string, std::string> out;
    if (!before.count("A " + path + " " + Hex("units")))
      out[Hex("units")] = "s:" + Hex(item.units.substr(0, 255));
    for (const auto& [name, value] : item.ints) out[Hex(name)] = "i:" + HexDouble(value);
    for (const auto& [name, value] : item.doubles) out[Hex(name)] = "f:" + HexDouble(value);
    return out;
  };

  for (const auto& [key, value] : before) {
    const TKey k = SplitKey(key);
    if (k.kind == '@') continue;
    const auto item = written.find(k.path);
    if (item != written.end() && (k.kind == 'O' || k.kind == 'D')) continue;
    if (item != written.end() && k.kind == 'A' &&
        writtenAttributes(k.path, *item->second).count(k.name))
      continue;
    if (k.kind == 'A' && k.path == Hex("/") && root.count(k.name)) continue;
    const auto found = after.find(key);
    const std::string what =
        k.kind == 'A' ? "attribute " + Unhex(k.name) + " of " + Unhex(k.path) : Unhex(k.path);
    if (found == after.end()) return differ(what + " is gone");
    // The hash of an attribute is its first word; what follows decodes it.
    if (found->second != value) return differ(what + " has changed");
  }
  for (const auto& [key, value] : after) {
    const TKey k = SplitKey(key);
    if (k.kind == '@' || k.kind == 'V' || before.count(key)) continue;
    const auto item = written.find(k.path);
    const bool made = groups.count(k.path) > 0 && !before.count("L " + k.path);
    if (item != written.end() && k.kind != 'A') continue;
    if (item != written.end() && writtenAttributes(k.path, *item->second).count(k.name)) continue;
    if (made && k.kind != 'A') continue;
    if (made && k.name == Hex("NX_class") &&
        value.substr(value.find(' ') + 1) == "s:" + Hex(groups.at(k.path)))
      continue;
    if (k.kind == 'A' && k.path == Hex("/") && root.count(k.name)) continue;
    return differ((k.kind == 'A' ? "attribute " + Unhex(k.name) + " of " : std::string()) +
                  Unhex(k.path) + " appeared");
  }
  // What the save wrote, read through the name the save gave it.
  for (const auto& [path, item] : items) {
    const std::string name = Unhex(path);
    if (!after.count("L " + path)) return differ("data item " + name + " was not written");
    std::string shape = "f64";
    for (uint64_t d : item->dims) shape += " " + std::to_string(d);
    const std::string values = Find(after, "V " + path);
    if (values.rfind(shape + " ", 0) != 0 ||
        values.find(' ', shape.size() + 1) != std::string::npos)
      return differ("data item " + name + " does not have the shape written");
    if (values.substr(shape.size() + 1) != ValuesHash(item->values))
      return differ("data item " + name + " does not hold the values written");
    const std::string was = Hex(ResolveInDump(before, name));
    const std::string now = Hex(ResolveInDump(after, name));
    for (const auto& [attr, expected] : writtenAttributes(was, *item)) {
      const std::string got = Find(after, "A " + now + " " + attr);
      const std::size_t blank = got.find(' ');
      if (blank == std::string::npos || got.substr(blank + 1) != expected)
        return differ("attribute " + Unhex(attr) + " of " + name +
                      " does not hold the value written");
    }
  }
  return true;
}
