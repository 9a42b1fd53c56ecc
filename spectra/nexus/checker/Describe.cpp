#include "spectra/nexus/checker/Describe.h"

#include <fcntl.h>
#include <hdf5.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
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
#include <memory>
#include <set>
#include <string_view>

#include "spectra/nexus/Transfer.h"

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
bool AttributeBytes(hid_t attr, std::string& out) {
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

herr_t CollectAttributeName(hid_t, const char* name, const H5A_info_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(name);
  return 0;
}

// The names of an object's attributes in the order of their names, listed
// at once (the library lists them again for each one asked for by its place).
bool AttributeNames(hid_t object, std::vector<std::string>& names) {
  names.clear();
  hsize_t at = 0;
  return H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_INC, &at, &CollectAttributeName, &names) >= 0;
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

// A scalar attribute as the save would write it: "i:" and "f:" with the value
// of an integer or float (as a double, in hexadecimal), "s:" with the text of
// a fixed-length string; "-" for anything else.
std::string AttributeValue(hid_t attr) {
  TId type(H5Aget_type(attr), H5Tclose), space(H5Aget_space(attr), H5Sclose);
  if (!type.ok() || !space.ok() || H5Sget_simple_extent_npoints(space) != 1) return "-";
  const std::size_t size = H5Tget_size(type);
  switch (H5Tget_class(type)) {
    case H5T_INTEGER:
    case H5T_FLOAT: {
      double v = 0;
      if (H5Aread(attr, H5T_NATIVE_DOUBLE, &v) < 0) return "-";
      return (H5Tget_class(type) == H5T_INTEGER ? "i:" : "f:") + NexusHexNumber(v);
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

// The file mapped at the moment, for the fault handler below: another program
// may shorten a file while it is described, and a read of a mapped page past
// the new end raises SIGBUS.
struct TMapped {
  const char* begin = nullptr;
  std::size_t size = 0;
  uintptr_t page = 4096;
  volatile sig_atomic_t lost = 0;
  struct sigaction before {};
};
TMapped gMapped;

// A fault inside the mapped file (a page past the end of a file shortened
// meanwhile, or one the disk cannot give) puts zero pages over the rest of it
// and notes the loss (the description then fails, saying why); any
// other fault goes to the handler that was there before, as if this one were
// not. (mmap is a plain system call here, safe in a handler.)
void MappedFault(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  const auto begin = reinterpret_cast<uintptr_t>(gMapped.begin);
  if (gMapped.begin && at >= begin && at - begin < gMapped.size) {
    const uintptr_t from = at / gMapped.page * gMapped.page;
    if (::mmap(reinterpret_cast<void*>(from), gMapped.size - (from - begin), PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      gMapped.lost = 1;
      return;
    }
  }
  // Not ours: the fault happens again under the handler that was there.
  ::sigaction(SIGBUS, &gMapped.before, nullptr);
}

// The bytes of a file: mapped into memory (read only) where the address space
// allows, so that the many small headers of a file of many objects are found
// without a system call each, and nothing is copied (the pages are the file
// cache's own); otherwise read where asked. The holes of a sparse file are
// never read through the mapping: on a memory file system a page of the
// mapping read in a hole would become a page of the file (taking room the
// file system may not have), so the holes are mapped as zero pages of memory
// instead; reads by the system (pread) leave holes as they are.
class TFileBytes {
 public:
  TFileBytes(int fd, unsigned long long size) : fd_(fd), fileSize_(size) {
    if (size == 0 || size > Mappable() || gMapped.begin) return;
    void* image = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (image == MAP_FAILED) return;
    if (const long page = ::sysconf(_SC_PAGESIZE); page > 0)
      gMapped.page = static_cast<uintptr_t>(page);
    if (!HolesAsZeros(static_cast<char*>(image), static_cast<std::size_t>(size))) {
      ::munmap(image, static_cast<std::size_t>(size));
      return;
    }
    struct sigaction fault {};
    fault.sa_sigaction = &MappedFault;
    fault.sa_flags = SA_SIGINFO;
    sigemptyset(&fault.sa_mask);
    gMapped.begin = static_cast<const char*>(image);
    gMapped.size = static_cast<std::size_t>(size);
    gMapped.lost = 0;
    if (::sigaction(SIGBUS, &fault, &gMapped.before) != 0) {
      gMapped.begin = nullptr;
      ::munmap(image, static_cast<std::size_t>(size));
      return;
    }
    image_ = gMapped.begin;
    size_ = gMapped.size;
  }
  ~TFileBytes() {
    if (!image_) return;
    ::munmap(const_cast<char*>(image_), size_);
    ::sigaction(SIGBUS, &gMapped.before, nullptr);
    gMapped.begin = nullptr;
  }
  TFileBytes(const TFileBytes&) = delete;
  TFileBytes& operator=(const TFileBytes&) = delete;

  // The bytes at `offset`, or fewer at the end of the file.
  std::string Bytes(uint64_t offset, std::size_t size) const {
    if (!image_) {
      std::string bytes(size, '\0');
      bytes.resize(ReadInto(bytes.data(), size, offset));
      return bytes;
    }
    return std::string(View(offset, size));
  }
  // Adds the bytes at `offset` to the hash; false when the file ends first.
  bool Hash(uint64_t offset, std::size_t size, THash& hash, std::string& buffer) const {
    if (image_ && size <= kPiece) {
      const std::string_view view = View(offset, size);
      hash.Add(view.data(), view.size());
      return view.size() == size;
    }
    // Longer runs are read in pieces into one small buffer: the hash then
    // reads memory the processor holds, not the pages of the mapping one by
    // one (in a virtual machine each page the processor has not met costs
    // more than reading it through the system).
    buffer.resize(std::min(size, kPiece));
    for (std::size_t done = 0; done < size;) {
      const std::size_t n = std::min(size - done, kPiece);
      if (ReadInto(buffer.data(), n, offset + done) != n) return false;
      hash.Add(buffer.data(), n);
      done += n;
    }
    return true;
  }
  // The whole file, when it is mapped.
  bool Whole() const { return image_ != nullptr; }
  const char* Image() const { return image_; }
  std::size_t ImageSize() const { return size_; }
  // Why what was read is not the file, when it is not: the file became
  // shorter than it was while it was read (what was read past its new end
  // through the mapping were zeros), or pages of the mapping could not be read.
  std::string Lost() const {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && static_cast<unsigned long long>(st.st_size) < fileSize_)
      return "it was shortened while it was read";
    return image_ && gMapped.lost ? "part of it cannot be read" : "";
  }

  // The largest file mapped: any, where the address space has no limit;
  // otherwise one that leaves the library as much again and 256 MB besides
  // (a data item may be one chunk as large as the file, read whole).
  static unsigned long long Mappable() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~0ULL;
    const unsigned long long room = static_cast<unsigned long long>(limit.rlim_cur);
    return room > (256ULL << 20) ? (room - (256ULL << 20)) / 2 : 0;
  }

 private:
  // Maps zero pages of memory over the pages of `image` (the file mapped)
  // that lie wholly in a hole of the file. False when the file has more
  // holes than are mapped so (each costs the process a mapping of its own,
  // of which it may have a limited number): it is then read by the system.
  bool HolesAsZeros(char* image, std::size_t size) const {
    constexpr int kHoles = 4096;
    const auto page = static_cast<off_t>(gMapped.page);
    const auto end = static_cast<off_t>(size);
    int holes = 0;
    for (off_t at = 0; at < end;) {
      const off_t hole = ::lseek(fd_, at, SEEK_HOLE);
      // (A file system that cannot tell its holes has none to keep.)
      if (hole < 0 || hole >= end) return true;
      off_t data = ::lseek(fd_, hole, SEEK_DATA);
      if (data < 0 || data > end) data = end;
      // The pages wholly inside the hole; the last page of the mapping is
      // the file's last, past its end too.
      const off_t from = (hole + page - 1) / page * page;
      const off_t to = data == end ? (end + page - 1) / page * page : data / page * page;
      if (to > from) {
        if (++holes > kHoles) return false;
        if (::mmap(image + from, static_cast<std::size_t>(to - from), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
          return false;
      }
      if (data <= hole) return true;
      at = data;
    }
    return true;
  }
  std::string_view View(uint64_t offset, std::size_t size) const {
    if (offset >= size_) return {};
    return std::string_view(image_ + offset,
                            std::min<std::size_t>(size, size_ - static_cast<std::size_t>(offset)));
  }
  std::size_t ReadInto(char* to, std::size_t size, uint64_t offset) const {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_, to + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  static constexpr std::size_t kPiece = 1u << 20;
  int fd_;
  unsigned long long fileSize_;
  const char* image_ = nullptr;
  std::size_t size_ = 0;
};

// A file's bytes lent to the library as the image of a file in memory: the
// library's copies of the image are the bytes themselves, and it frees
// nothing (the file is opened for reading only, so the image never grows).
struct TLentImage {
  const char* data;
  std::size_t size;
};

void* LentMalloc(std::size_t size, H5FD_file_image_op_t, void* udata) {
  const auto* image = static_cast<const TLentImage*>(udata);
  return size == image->size ? const_cast<char*>(image->data) : nullptr;
}

void* LentMemcpy(void* dest, const void* src, std::size_t, H5FD_file_image_op_t, void*) {
  return dest == src ? dest : nullptr;
}

void* LentRealloc(void*, std::size_t, H5FD_file_image_op_t, void*) { return nullptr; }

herr_t LentFree(void*, H5FD_file_image_op_t, void*) { return 0; }

void* LentUdata(void* udata) { return udata; }

herr_t LentUdataFree(void*) { return 0; }

// The bytes of a contiguous dataset as stored, read from the file itself.
bool StoredBytes(const TFileBytes& file, haddr_t address, hsize_t size, unsigned long long fileSize,
                 THash& hash) {
  if (address == HADDR_UNDEF || size == 0) return true;  // never written
  if (address > fileSize || size > fileSize - address) return false;
  std::string buffer;
  for (hsize_t at = 0; at < size; at += kSlabBytes) {
    const std::size_t n = static_cast<std::size_t>(std::min<hsize_t>(kSlabBytes, size - at));
    if (!file.Hash(address + at, n, hash, buffer)) return false;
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
  const std::function<void(unsigned long long)>& announce;
  hsize_t userblock = 0;
  std::size_t addrSize = 8, lengthSize = 8;
  std::string why;
  unsigned long long attributes = 0;  // met and not yet announced

  bool Fail(const std::string& what) {
    why = what;
    return false;
  }

  // The attributes of an object, each opened once (a name is found by a
  // walk through the object's header): every one's values lie within its
  // message, and each is described.
  bool Attributes(hid_t object, haddr_t address, const std::string& path) {
    std::map<std::string, uint64_t> room;
    std::string reason;
    if (!AttributeRoom(fileBytes, userblock, address, addrSize, lengthSize, room, reason))
      return Fail(path + ": " + reason);
    std::vector<std::string> names;
    if (!AttributeNames(object, names))
      return Fail("the attributes of " + path + " cannot be read");
    attributes += names.size();
    if (announce && attributes >= 1000) {
      announce(attributes);
      attributes = 0;
    }
    for (const std::string& name : names) {
      TId attr(H5Aopen(object, name.c_str(), H5P_DEFAULT), H5Aclose);
      if (!attr.ok()) return Fail("attribute " + name + " of " + path + " cannot be read");
      const auto fits = room.find(name);
      if (fits != room.end() && H5Aget_storage_size(attr) > fits->second)
        return Fail("attribute " + name + " of " + path + " is damaged");
      std::string bytes;
      if (!AttributeBytes(attr, bytes))
        return Fail("attribute " + name + " of " + path + " cannot be read");
      THash hash;
      hash.Add(bytes);
      dump.Add("A " + Hex(path) + " " + Hex(name), hash.Text() + " " + AttributeValue(attr));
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
      dump.Add("D " + Hex(path), hash.Text());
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
    dump.Add("D " + Hex(path), hash.Text());
    return true;
  }

  // The object at `path`, found by its address when the listing of the
  // links gave it (not looked up through its groups again).
  bool Object(const std::string& path, haddr_t address = HADDR_UNDEF) {
    TId object(address != HADDR_UNDEF ? H5Oopen_by_addr(file, address)
                                      : H5Oopen(file, path.c_str(), H5P_DEFAULT),
               H5Oclose);
    if (!object.ok()) return Fail(path + " cannot be opened");
    H5O_info_t info;
    if (H5Oget_info2(object, &info, H5O_INFO_BASIC) < 0) return Fail(path + " cannot be opened");
    dump.Add("@ " + Hex(path), std::to_string(info.addr));
    if (!Attributes(object, info.addr, path)) return false;
    switch (H5Iget_type(object)) {
      case H5I_GROUP:
        dump.Add("O " + Hex(path), "group");
        return true;
      case H5I_DATATYPE: {
        std::string bytes;
        if (!TypeBytes(object, bytes)) return Fail("named type " + path + " cannot be read");
        dump.Add("O " + Hex(path), "type " + Hex(bytes));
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
    dump.Add("O " + Hex(path), "dataset " + Hex(bytes) + " " +
                                   std::to_string(static_cast<int>(cls)) + ShapeText(dims));
    return Stored(object, space, dims, cls, type, path);
  }

  // The values of the data item that `path` leads to (soft links followed),
  // decoded as 64-bit floats, with its shape: "f64 <dims> <hash>", or "-"
  // for an item of another kind.
  void Decoded(const std::string& path) { dump.Add("V " + Hex(path), DecodedValue(path)); }

  std::string DecodedValue(const std::string& path) {
    const std::string none = "-";
    if (H5Lexists(file, path.c_str(), H5P_DEFAULT) <= 0) return none;
    TId ds(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
    if (!ds.ok()) return none;
    TId type(H5Dget_type(ds), H5Tclose), space(H5Dget_space(ds), H5Sclose);
    H5S_class_t cls;
    std::vector<hsize_t> dims;
    if (!type.ok() || !space.ok() || !SpaceShape(space, cls, dims) || cls != H5S_SIMPLE ||
        H5Tget_class(type) != H5T_FLOAT || H5Tget_size(type) != 8 ||
        H5Tget_order(type) != H5T_ORDER_LE)
      return none;
    const hssize_t points = H5Sget_simple_extent_npoints(space);
    if (points < 0 || static_cast<unsigned long long>(points) > kDecodedElements) return none;
    std::vector<double> values(static_cast<std::size_t>(points));
    if (points > 0 &&
        H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
      return none;
    return "f64" + ShapeText(dims) + " " + ValuesHash(values);
  }
};

struct TLink {
  std::string path, value;  // the value: kind and target
  haddr_t address;          // of the object a hard link leads to
};

struct TLinkList {
  std::vector<TLink> links;
  bool failed = false;
  // Told of the links as they are listed, in steps (the listing of a file of
  // a million links takes a while itself).
  const std::function<void(unsigned long long)>* announce = nullptr;
  unsigned long long announced = 0;
  void Announce(bool all) {
    const unsigned long long step = all ? 1 : 10000;
    if (!announce || !*announce || links.size() - announced < step) return;
    (*announce)(links.size() - announced);
    announced = links.size();
  }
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
  list.links.push_back({"/" + std::string(name), std::move(value),
                        info->type == H5L_TYPE_HARD ? info->u.address : HADDR_UNDEF});
  list.Announce(false);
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

TNexusWalk NexusWalkPath(const std::string& path, const TNexusLinkLookup& lookup) {
  // The library's own limit of links followed in one walk (H5L_NUM_LINKS).
  constexpr int kLinks = 16;
  std::vector<std::string> parts = NexusPathParts(path);
  TNexusWalk walk;
  walk.path = "/";
  walk.stop.kind = TNexusLink::Hard;
  int links = 0;
  // The last soft link followed: the first `softParts` parts lead to its target.
  std::string softLink, softTarget;
  std::size_t softParts = 0;
  // The parts still to walk that are the path's own (the last `ownParts`),
  // and the last soft link among them that the walk followed.
  const std::vector<std::string> own = parts;
  std::size_t ownParts = parts.size();
  std::string ownLink;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    const std::string next = NexusJoinPath(walk.path, parts[n]);
    TNexusLink link = lookup(next);
    const bool isOwn = parts.size() - n <= ownParts;
    if (link.kind == TNexusLink::Soft && isOwn) {
      std::string named = "/";
      for (std::size_t k = 0; k < own.size() - (parts.size() - n) + 1; ++k)
        named = NexusJoinPath(named, own[k]);
      ownLink = named;
    }
    if (link.kind == TNexusLink::Soft && ++links > kLinks) {
      link.kind = TNexusLink::Unreadable;
      walk.looping = ownLink + " is a soft link that loops or leads through more than " +
                     std::to_string(kLinks) + " soft links";
    }
    if (link.kind == TNexusLink::Hard) {
      walk.path = next;
      continue;
    }
    if (link.kind != TNexusLink::Soft) {
      if (link.kind == TNexusLink::Absent && n < softParts)
        walk.dangling = softLink + " is a soft link to " + softTarget + ", which does not exist";
      walk.stop = link;
      walk.stoppedAt = next;
      walk.path = next;
      for (std::size_t rest = n + 1; rest < parts.size(); ++rest)
        walk.path = NexusJoinPath(walk.path, parts[rest]);
      return walk;
    }
    std::string target = link.value.substr(0, link.value.find('\0'));
    std::vector<std::string> rest =
        NexusPathParts(target.rfind('/', 0) == 0 ? target : NexusJoinPath(walk.path, target));
    softLink = next;
    softTarget = target;
    softParts = rest.size();
    ownParts = std::min(ownParts, parts.size() - n - 1);
    rest.insert(rest.end(), parts.begin() + static_cast<std::ptrdiff_t>(n) + 1, parts.end());
    parts = std::move(rest);
    walk.path = "/";
    n = static_cast<std::size_t>(-1);
  }
  return walk;
}

TNexusLink NexusFileLink(int64_t fid, const std::string& path) {
  TNexusLink link;
  H5L_info_t info;
  htri_t exists = -1;
  H5E_BEGIN_TRY {
    exists = H5Lexists(fid, path.c_str(), H5P_DEFAULT);
    if (exists > 0 && H5Lget_info(fid, path.c_str(), &info, H5P_DEFAULT) < 0) exists = -1;
  }
  H5E_END_TRY;
  if (exists == 0) return link;
  link.kind = TNexusLink::Unreadable;
  if (exists < 0) return link;
  if (info.type == H5L_TYPE_HARD) {
    link.kind = TNexusLink::Hard;
    return link;
  }
  if (info.type != H5L_TYPE_SOFT && info.type != H5L_TYPE_EXTERNAL) return link;
  const std::size_t size = std::min<std::size_t>(info.u.val_size, 1u << 20);
  link.value.assign(size, '\0');
  herr_t got = -1;
  H5E_BEGIN_TRY {
    got = size > 0 ? H5Lget_val(fid, path.c_str(), link.value.data(), size, H5P_DEFAULT) : -1;
  }
  H5E_END_TRY;
  if (got >= 0) link.kind = info.type == H5L_TYPE_SOFT ? TNexusLink::Soft : TNexusLink::External;
  return link;
}

bool DumpNexusFile(const std::string& file, TNexusDump& dump, std::string& why,
                   const std::vector<std::string>& decode,
                   const std::function<void(unsigned long long)>& announce) {
  dump.Clear();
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
    // the time to allocate it. It grows only to take a large part that is
    // used again and again (the heap of the names of a group of many
    // members, which every lookup of a member reads): up to a quarter of
    // the file, within the checker's memory, which grows with the file.
    const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5AC_cache_config_t cache;
    cache.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    if (fapl >= 0 && H5Pget_mdc_config(fapl, &cache) >= 0) {
      cache.set_initial_size = true;
      cache.initial_size = 2u << 20;
      cache.max_size = static_cast<std::size_t>(std::clamp<unsigned long long>(
          static_cast<unsigned long long>(st.st_size) / 4, cache.initial_size, 256ULL << 20));
      cache.min_size = std::min<std::size_t>(cache.min_size, cache.initial_size);
      cache.incr_mode = H5C_incr__off;
      cache.flash_incr_mode = H5C_flash_incr__add_space;
      cache.flash_multiple = 1.0;
      cache.flash_threshold = 0.25;
      H5Pset_mdc_config(fapl, &cache);
    }
    // A mapped file is lent to the library as it is (its many small headers
    // are then found there rather than read one by one).
    const TFileBytes bytes(fd, static_cast<unsigned long long>(st.st_size));
    TLentImage lent{bytes.Image(), bytes.ImageSize()};
    const H5FD_file_image_callbacks_t callbacks = {
        &LentMalloc, &LentMemcpy, &LentRealloc, &LentFree, &LentUdata, &LentUdataFree, &lent};
    hid_t fid = -1;
    if (fapl >= 0 && bytes.Whole() && lent.size > 0) {
      const hid_t image = H5Pcopy(fapl);
      // (The library takes an image only under a name that names no file.)
      if (image >= 0 && H5Pset_fapl_core(image, 1 << 20, false) >= 0 &&
          H5Pset_file_image_callbacks(image,
                                      const_cast<H5FD_file_image_callbacks_t*>(&callbacks)) >= 0 &&
          H5Pset_file_image(image, const_cast<char*>(lent.data), lent.size) >= 0)
        fid = H5Fopen((file + ".in-memory").c_str(), H5F_ACC_RDONLY, image);
      if (image >= 0) H5Pclose(image);
    }
    if (fid < 0) fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, fapl >= 0 ? fapl : H5P_DEFAULT);
    if (fapl >= 0) H5Pclose(fapl);
    TDumper dumper{fid, dump, bytes, static_cast<unsigned long long>(st.st_size), announce, 0, 8,
                   8,   {},   0};
    if (fid < 0) {
      why = "it cannot be opened";
    } else {
      TId fcpl(H5Fget_create_plist(fid), H5Pclose);
      ok = fcpl.ok() && H5Pget_userblock(fcpl, &dumper.userblock) >= 0 &&
           H5Pget_sizes(fcpl, &dumper.addrSize, &dumper.lengthSize) >= 0 && dumper.addrSize <= 8 &&
           dumper.lengthSize <= 8;
      if (!ok) why = "its superblock cannot be read";
      TLinkList list;
      list.announce = &announce;
      ok = ok && dumper.Object("/");
      if (ok) {
        ok = H5Lvisit(fid, H5_INDEX_NAME, H5_ITER_INC, &CollectLink, &list) >= 0;
        if (!ok) why = "its groups cannot be read";
        if (ok) list.Announce(true);
      } else if (why.empty()) {
        why = dumper.why;
      }
      for (std::size_t n = 0; ok && n < list.links.size(); ++n) {
        const auto& [path, value, address] = list.links[n];
        dump.Add("L " + Hex(path), value);
        if (value == std::to_string(static_cast<int>(H5L_TYPE_HARD))) {
          ok = dumper.Object(path, address);
          if (!ok) why = dumper.why;
        }
      }
      for (std::size_t n = 0; ok && n < decode.size(); ++n) dumper.Decoded(decode[n]);
      if (ok) dump.Finish();
      H5Fclose(fid);
    }
    // What was read past the end of a file shortened meanwhile was not the file.
    if (std::string lost = bytes.Lost(); !lost.empty()) {
      ok = false;
      dump.Clear();
      why = std::move(lost);
    }
  }
  H5E_END_TRY;
  ::close(fd);
  return ok;
}

void TNexusDump::Add(std::string_view key, std::string_view value) {
  entries_.push_back(
      {text_.size(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(value.size())});
  text_.append(key);
  text_ += '\t';
  text_.append(value);
  text_ += '\n';
}

void TNexusDump::SortAndKeepLast() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [&](const TSpan& a, const TSpan& b) { return KeyOf(a) < KeyOf(b); });
  // Of equal keys, the last one added (the last of its run) stays.
  std::size_t kept = 0;
  for (std::size_t n = 0; n < entries_.size(); ++n) {
    if (n + 1 < entries_.size() && KeyOf(entries_[n]) == KeyOf(entries_[n + 1])) continue;
    entries_[kept++] = entries_[n];
  }
  entries_.resize(kept);
}

void TNexusDump::Finish() {
  SortAndKeepLast();
  // The text again in the order of the keys, without the entries replaced.
  std::string sorted;
  std::size_t size = 0;
  for (const TSpan& span : entries_) size += span.key + span.value + 2;
  sorted.reserve(size);
  for (TSpan& span : entries_) {
    const uint64_t at = sorted.size();
    sorted.append(text_, span.at, span.key + span.value + 2);
    span.at = at;
  }
  text_ = std::move(sorted);
}

void TNexusDump::Clear() {
  text_.clear();
  entries_.clear();
}

bool TNexusDump::Parse(std::string text) {
  Clear();
  text_ = std::move(text);
  std::size_t at = 0;
  bool sorted = true;
  while (at < text_.size()) {
    const std::size_t end = text_.find('\n', at);
    if (end == std::string::npos) break;
    const std::string_view line(text_.data() + at, end - at);
    if (line == "end") {
      if (end + 1 != text_.size()) break;
      text_.resize(at);
      if (!sorted) Finish();
      return true;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.size() > UINT32_MAX) break;
    const TSpan span{at, static_cast<uint32_t>(tab), static_cast<uint32_t>(line.size() - tab - 1)};
    if (!entries_.empty() && !(KeyOf(entries_.back()) < KeyOf(span))) sorted = false;
    entries_.push_back(span);
    at = end + 1;
  }
  Clear();
  return false;
}

std::string TNexusDump::Text() const { return text_ + "end\n"; }

TNexusDump::TEntry TNexusDump::At(std::size_t n) const {
  const TSpan& span = entries_[n];
  return {KeyOf(span), std::string_view(text_).substr(span.at + span.key + 1, span.value)};
}

bool TNexusDump::Has(std::string_view key) const {
  const auto found =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [&](const TSpan& a, std::string_view k) { return KeyOf(a) < k; });
  return found != entries_.end() && KeyOf(*found) == key;
}

std::string_view TNexusDump::Find(std::string_view key) const {
  const auto found =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [&](const TSpan& a, std::string_view k) { return KeyOf(a) < k; });
  if (found == entries_.end() || KeyOf(*found) != key) return {};
  return At(static_cast<std::size_t>(found - entries_.begin())).second;
}

std::string NexusDumpText(const TNexusDump& dump) { return dump.Text(); }

bool ParseNexusDump(std::string text, TNexusDump& dump) { return dump.Parse(std::move(text)); }

namespace {

// The parts of a dump key: its letter, path and (for attributes) name.
struct TKey {
  char kind = 0;
  std::string_view path, name;  // hexadecimal
};

TKey SplitKey(std::string_view key) {
  TKey k;
  if (key.size() < 3) return k;
  k.kind = key[0];
  const std::size_t blank = key.find(' ', 2);
  k.path = key.substr(2, blank == std::string_view::npos ? std::string_view::npos : blank - 2);
  if (blank != std::string_view::npos) k.name = key.substr(blank + 1);
  return k;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    unsigned value = 0;
    std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    out += static_cast<char>(value);
  }
  return out;
}

std::string Find(const TNexusDump& dump, const std::string& key) {
  return std::string(dump.Find(key));
}

// Where `path` leads in the described file, following its soft links.
std::string ResolveInDump(const TNexusDump& dump, const std::string& path) {
  const std::string soft = std::to_string(static_cast<int>(H5L_TYPE_SOFT)) + " ";
  const std::string hard = std::to_string(static_cast<int>(H5L_TYPE_HARD));
  return NexusWalkPath(path,
                       [&](const std::string& at) {
                         TNexusLink link;
                         const std::string value = Find(dump, "L " + Hex(at));
                         if (at == "/" || value == hard) {
                           link.kind = TNexusLink::Hard;
                         } else if (value.rfind(soft, 0) == 0) {
                           link.kind = TNexusLink::Soft;
                           link.value = Unhex(std::string_view(value).substr(soft.size()));
                         } else if (!value.empty()) {
                           link.kind = TNexusLink::External;
                         }
                         return link;
                       })
      .path;
}

// Walks through the sorted entries of a description along with the sorted
// keys of another: whether each key is there, and its value.
class TCursor {
 public:
  explicit TCursor(const TNexusDump& dump) : dump_(dump) {}
  bool Seek(std::string_view key, std::string_view& value) {
    while (n_ < dump_.Size() && dump_.At(n_).first < key) ++n_;
    if (n_ == dump_.Size() || dump_.At(n_).first != key) return false;
    value = dump_.At(n_).second;
    return true;
  }

 private:
  const TNexusDump& dump_;
  std::size_t n_ = 0;
};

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
  std::map<std::string, const TSavedItem*, std::less<>> items, written;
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
  for (const auto [key, value] : before) {
    if (key.size() < 3 || key[0] != '@') continue;
    const TKey k = SplitKey(key);
    bool target = false;
    for (const TTarget& t : targets) target = target || t.path == k.path;
    if (target) continue;
    for (const TTarget& t : targets)
      if (!t.was.empty() && value == t.was && after.Find(key) == t.now)
        written[std::string(k.path)] = t.item;
  }
  std::map<std::string, std::string, std::less<>> groups;
  for (const auto& [path, nxclass] : save.groups) groups[Hex(path)] = nxclass;
  std::set<std::string, std::less<>> root;
  for (const std::string& name : save.rootAttributes) root.insert(Hex(name));

  // The attributes the save writes on an object (by its path before the
  // save), with their values; "units" only where the item had none.
  const auto writtenAttributes = [&](std::string_view path, const TSavedItem& item) {
    std::map<std::string, std::string, std::less<>> out;
    if (!before.Has("A " + std::string(path) + " " + Hex("units")))
      out[Hex("units")] = "s:" + Hex(item.units.substr(0, 255));
    for (const auto& [name, value] : item.ints) out[Hex(name)] = "i:" + NexusHexNumber(value);
    for (const auto& [name, value] : item.doubles) out[Hex(name)] = "f:" + NexusHexNumber(value);
    return out;
  };
  const auto writtenAttribute = [&](const TKey& k, const TSavedItem& item) {
    return writtenAttributes(k.path, item).count(k.name) > 0;
  };

  const std::string top = Hex("/"), nxClass = Hex("NX_class");
  TCursor inAfter(after);
  for (const auto [key, value] : before) {
    const TKey k = SplitKey(key);
    if (k.kind == '@') continue;
    const auto item = written.find(k.path);
    if (item != written.end() && (k.kind == 'O' || k.kind == 'D')) continue;
    if (item != written.end() && k.kind == 'A' && writtenAttribute(k, *item->second)) continue;
    if (k.kind == 'A' && k.path == top && root.count(k.name)) continue;
    std::string_view now;
    const bool found = inAfter.Seek(key, now);
    const std::string what =
        k.kind == 'A' ? "attribute " + Unhex(k.name) + " of " + Unhex(k.path) : Unhex(k.path);
    if (!found) return differ(what + " is gone");
    // The hash of an attribute is its first word; what follows decodes it.
    if (now != value) return differ(what + " has changed");
  }
  TCursor inBefore(before);
  for (const auto [key, value] : after) {
    const TKey k = SplitKey(key);
    std::string_view was;
    if (k.kind == '@' || k.kind == 'V' || inBefore.Seek(key, was)) continue;
    const auto item = written.find(k.path);
    const auto group = groups.find(k.path);
    const bool made = group != groups.end() && !before.Has("L " + std::string(k.path));
    if (item != written.end() && k.kind != 'A') continue;
    if (item != written.end() && writtenAttribute(k, *item->second)) continue;
    if (made && k.kind != 'A') continue;
    if (made && k.name == nxClass && value.substr(value.find(' ') + 1) == "s:" + Hex(group->second))
      continue;
    if (k.kind == 'A' && k.path == top && root.count(k.name)) continue;
    return differ((k.kind == 'A' ? "attribute " + Unhex(k.name) + " of " : std::string()) +
                  Unhex(k.path) + " appeared");
  }
  // What the save wrote, read through the name the save gave it.
  for (const auto& [path, item] : items) {
    const std::string name = Unhex(path);
    const std::string was = Hex(ResolveInDump(before, name));
    const std::string now = Hex(ResolveInDump(after, name));
    if (!after.Has("L " + now)) return differ("data item " + name + " was not written");
    std::string shape = "f64";
    for (uint64_t d : item->dims) shape += " " + std::to_string(d);
    const std::string values = Find(after, "V " + path);
    if (values.rfind(shape + " ", 0) != 0 ||
        values.find(' ', shape.size() + 1) != std::string::npos)
      return differ("data item " + name + " does not have the shape written");
    if (values.substr(shape.size() + 1) != ValuesHash(item->values))
      return differ("data item " + name + " does not hold the values written");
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
