// Files for the NeXus readers' refusals, made from sound files with HDF5
// itself: items whose values are no numbers, and groups whose list of
// entries is damaged.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "spectra/nexus/checker/NexusApi.h"

namespace nexus_test_items {

enum class TNotNumeric { FixedText, VariableText, Compound };

inline const char* Word(TNotNumeric kind) {
  switch (kind) {
    case TNotNumeric::FixedText:
      return "texts";
    case TNotNumeric::VariableText:
      return "texts of any length";
    default:
      return "compounds";
  }
}

// Puts a one-dimensional item of as many elements in place of the data item
// `path` of the file, holding texts (of a fixed or any length) or compounds
// of a number and a text, with the attributes the item had. False when the
// file cannot be changed.
inline bool ReplaceByNotNumeric(const std::string& file, const std::string& path,
                                TNotNumeric kind) {
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  if (fid < 0) return false;
  const hid_t old = H5Dopen2(fid, path.c_str(), H5P_DEFAULT);
  const hid_t oldSpace = old >= 0 ? H5Dget_space(old) : -1;
  const hsize_t n =
      oldSpace >= 0 ? static_cast<hsize_t>(H5Sget_simple_extent_npoints(oldSpace)) : 0;
  bool done = n > 0;
  hid_t type = -1;
  struct TPair {
    double value;
    char text[8];
  };
  std::vector<std::string> texts;
  for (hsize_t i = 0; i < n; ++i) texts.push_back("value " + std::to_string(i));
  std::vector<const char*> pointers;
  std::vector<char> fixed(n * 16, '\0');
  std::vector<TPair> pairs(n);
  const void* values = nullptr;
  switch (kind) {
    case TNotNumeric::FixedText:
      type = H5Tcopy(H5T_C_S1);
      H5Tset_size(type, 16);
      for (hsize_t i = 0; i < n; ++i) std::memcpy(&fixed[i * 16], texts[i].data(), texts[i].size());
      values = fixed.data();
      break;
    case TNotNumeric::VariableText:
      type = H5Tcopy(H5T_C_S1);
      H5Tset_size(type, H5T_VARIABLE);
      for (const std::string& t : texts) pointers.push_back(t.c_str());
      values = pointers.data();
      break;
    case TNotNumeric::Compound: {
      type = H5Tcreate(H5T_COMPOUND, sizeof(TPair));
      const hid_t text = H5Tcopy(H5T_C_S1);
      H5Tset_size(text, sizeof(TPair::text));
      H5Tinsert(type, "value", HOFFSET(TPair, value), H5T_NATIVE_DOUBLE);
      H5Tinsert(type, "text", HOFFSET(TPair, text), text);
      H5Tclose(text);
      for (hsize_t i = 0; i < n; ++i) {
        pairs[i].value = 0.5 + static_cast<double>(i);
        std::snprintf(pairs[i].text, sizeof pairs[i].text, "p%d", static_cast<int>(i));
      }
      values = pairs.data();
      break;
    }
  }
  const std::string made = path + ".made";
  const hid_t space = H5Screate_simple(1, &n, nullptr);
  const hid_t item =
      done ? H5Dcreate2(fid, made.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT) : -1;
  done = item >= 0 && H5Dwrite(item, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0 &&
         NexusUtilityAPI::NexusCopyAttributes(old, item);
  if (item >= 0) H5Dclose(item);
  H5Sclose(space);
  H5Tclose(type);
  if (oldSpace >= 0) H5Sclose(oldSpace);
  if (old >= 0) H5Dclose(old);
  done = done && H5Ldelete(fid, path.c_str(), H5P_DEFAULT) >= 0 &&
         H5Lmove(fid, made.c_str(), fid, path.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0;
  return H5Fclose(fid) >= 0 && done;
}

// A laboratory-layout file: /entry (NXentry) with /entry/monitor (NXmonitor)
// holding the 32-bit count "monitor" = 7, and /entry/data (NXdata) holding
// "x_axis" and the signal "counts", 32-bit floats of the library's
// dimensions (1, n), values 0.5, 1.5, ...
inline bool WriteLaboratoryFile(const std::string& file, hsize_t n) {
  const hid_t fid = H5Fcreate(file.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (fid < 0) return false;
  bool done = true;
  const auto attribute = [&](hid_t object, const char* name, hid_t type, const void* value) {
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t a = H5Acreate2(object, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    done = a >= 0 && H5Awrite(a, type, value) >= 0 && done;
    if (a >= 0) H5Aclose(a);
    H5Sclose(space);
  };
  const auto group = [&](const char* path, const std::string& nxclass) {
    const hid_t g = H5Gcreate2(fid, path, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t text = H5Tcopy(H5T_C_S1);
    H5Tset_size(text, nxclass.size());
    if (g >= 0) attribute(g, "NX_class", text, nxclass.data());
    H5Tclose(text);
    done = g >= 0 && done;
    if (g >= 0) H5Gclose(g);
  };
  const auto item = [&](const char* path, hid_t fileType, hid_t memoryType, int rank,
                        const hsize_t* dims, const void* values, bool signal) {
    const hid_t space = H5Screate_simple(rank, dims, nullptr);
    const hid_t ds = H5Dcreate2(fid, path, fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    done = ds >= 0 && H5Dwrite(ds, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0 && done;
    const int32_t one = 1;
    if (ds >= 0 && signal) attribute(ds, "signal", H5T_NATIVE_INT32, &one);
    if (ds >= 0) H5Dclose(ds);
    H5Sclose(space);
  };
  group("/entry", "NXentry");
  group("/entry/monitor", "NXmonitor");
  const int32_t monitor = 7;
  const hsize_t one = 1;
  item("/entry/monitor/monitor", H5T_STD_I32LE, H5T_NATIVE_INT32, 1, &one, &monitor, false);
  group("/entry/data", "NXdata");
  std::vector<float> values(n);
  for (hsize_t i = 0; i < n; ++i) values[i] = static_cast<float>(i) + 0.5f;
  const hsize_t dims[2] = {1, n};
  item("/entry/data/x_axis", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, 2, dims, values.data(), false);
  item("/entry/data/counts", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, 2, dims, values.data(), true);
  return H5Fclose(fid) >= 0 && done;
}

inline std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline uint64_t Little(const std::string& bytes, std::size_t at, std::size_t size) {
  uint64_t v = 0;
  for (std::size_t k = 0; k < size && at + k < bytes.size(); ++k)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
  return v;
}

// The file's bytes with the local heap of the group that has an entry
// `entry` damaged (its signature overwritten): the heap that holds the names
// of that group's entries, found by its header ("HEAP", version, 3 reserved
// bytes, the size of its data, the free list, the address of its data) and
// the name among its data, at a multiple of 8 and ending in a zero byte.
// Empty when there is no such heap.
inline std::string WithDamagedHeap(const std::string& bytes, const std::string& entry) {
  for (std::size_t at = bytes.find("HEAP"); at != std::string::npos;
       at = bytes.find("HEAP", at + 1)) {
    const uint64_t size = Little(bytes, at + 8, 8);
    const uint64_t data = Little(bytes, at + 24, 8);
    if (data >= bytes.size() || size > bytes.size() - data) continue;
    const std::string names = bytes.substr(data, size);
    for (std::size_t name = 0; name + entry.size() < names.size(); name += 8)
      if (names.compare(name, entry.size() + 1, entry + '\0') == 0 &&
          (name == 0 || names[name - 1] == '\0')) {
        std::string damaged = bytes;
        damaged[at] = 'X';
        return damaged;
      }
  }
  return {};
}

// A file a reader refuses, with the one message it shows.
struct TRefusedFile {
  std::string file;
  bool lab = false;  // for the laboratory reader
  std::string message;
};

// Files made in `folder` from the sound file `standard` (a one-dimensional
// spectrum saved by the program: "xaxis" and "z" in /entry/data) and a sound
// laboratory-layout file: an axis, a signal or a monitor count holding
// values of the kinds given, and the top group or the entry group of either
// layout damaged.
inline std::vector<TRefusedFile> RefusedFiles(const std::string& folder,
                                              const std::string& standard,
                                              const std::vector<TNotNumeric>& kinds) {
  std::vector<TRefusedFile> files;
  const std::string lab = folder + "/sound.nex";
  if (!WriteLaboratoryFile(lab, 4)) return files;
  const auto copy = [](const std::string& from, const std::string& to) {
    std::ofstream(to, std::ios::binary | std::ios::trunc) << FileBytes(from);
  };
  for (const TNotNumeric kind : kinds)
    for (const auto& [path, isLab] :
         std::vector<std::pair<std::string, bool>>{{"/entry/data/xaxis", false},
                                                   {"/entry/data/z", false},
                                                   {"/entry/data/x_axis", true},
                                                   {"/entry/data/counts", true},
                                                   {"/entry/monitor/monitor", true}}) {
      const std::string item = path.substr(path.rfind('/') + 1);
      const std::string file =
          folder + "/" + item + " of " + Word(kind) + (isLab ? ".nex" : ".nxs");
      copy(isLab ? lab : standard, file);
      if (!ReplaceByNotNumeric(file, path, kind)) return {};
      files.push_back(
          {file, isLab, "Cannot open file " + file + ": " + item + " is not a numeric data item"});
    }
  for (const bool isLab : {false, true})
    for (const auto& [entry, group] : std::vector<std::pair<std::string, std::string>>{
             {"entry", "its top group"}, {"data", "the NXentry group"}}) {
      const std::string file = folder + "/damaged heap of " + entry + (isLab ? ".nex" : ".nxs");
      const std::string bytes = WithDamagedHeap(FileBytes(isLab ? lab : standard), entry);
      if (bytes.empty()) return {};
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      files.push_back({file, isLab,
                       "Cannot open file " + file + ": the file is damaged (the entries of " +
                           group + " cannot be read)"});
    }
  return files;
}

}  // namespace nexus_test_items
