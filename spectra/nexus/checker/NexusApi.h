// Wrappers over the NeXus API library (NeXus 4.4 over HDF5) for the spectrum
// files. NexusCoreAPI converts the program's strings and arrays to the
// library's arguments; NexusUtilityAPI adds the higher-level steps with their
// own checks (find a group, a data item, an attribute, the signal or an axis;
// make or reuse a data item for writing).
//
// Dimensions are given in the program's order, which is the library's order
// reversed: a library array of dimensions (Ny, Nx) is the program array
// [Nx][Ny], and library element [j][i] is program element [i][j]. Results are
// the library's status codes: 1 success, 0 error, -1 end of a directory.
// Texts pass through as bytes; the spectrum file operations convert them.
#pragma once

#include <hdf5.h>
#include <nexus/napi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace NexusCoreAPI {

// Type codes of the library as the program uses them.
constexpr int kNexusChar = NX_CHAR;        // 4
constexpr int kNexusFloat32 = NX_FLOAT32;  // 5
constexpr int kNexusFloat64 = NX_FLOAT64;  // 6
constexpr int kNexusInt32 = NX_INT32;      // 24
// The type NexusGetInfo gives an item that holds no numbers (texts,
// compounds, references, ...).
constexpr int kNexusNotNumeric = -1;

// Access codes the program passes (those of the library it was written for);
// NexusOpen maps them to the current library's modes.
constexpr int kNexusAccessRead = 1;
constexpr int kNexusAccessReadWrite = 3;
constexpr int kNexusAccessCreate = 4;

// No data item read or written may hold more elements than this.
constexpr std::size_t kNexusBufferElements = 2097153;

using TNexusDims = std::vector<int64_t>;
using TFloat64Vector = std::vector<double>;
using TFloat32Matrix = std::vector<std::vector<float>>;
using TFloat64Matrix = std::vector<std::vector<double>>;

// Sizes a two-level array to rows x columns (zeros).
void NewFloat32Matrix(TFloat32Matrix& a, int rows, int columns);
void NewFloat64Matrix(TFloat64Matrix& a, int rows, int columns);

// Copies a text into a 256-byte zero-terminated name buffer (at most 255 bytes).
void ToNexusName(const std::string& text, char (&buffer)[256]);

// Opens a file with access code 1 (read), 3 (read and write) or 4 (create a
// new HDF5 file). Any other code is an error; the handle is then null.
int NexusOpen(const std::string& file, int access, NXhandle& handle);
// Closes the file when it is open; the handle becomes null.
int NexusClose(NXhandle& handle);

// Opens the data item of that name in the open group (closing the one open).
int NexusOpenData(NXhandle handle, const std::string& name);
// Makes a data item of rank 1..NX_MAXRANK with the dimensions in program order.
int NexusMakeData(NXhandle handle, const std::string& name, int type, int rank,
                  const TNexusDims& dims);
// Rank, dimensions (program order) and type of the open data item. Its HDF5
// class is looked at first, through HDF5 itself: an item that holds no
// numbers has the type kNexusNotNumeric and is never handed to the library
// (which copies such an item's values into buffers of its own size); an item
// HDF5 cannot look at is an error.
int NexusGetInfo(NXhandle handle, int& rank, TNexusDims& dims, int& type);
// The first element of the open data item, which must be a non-empty 32-bit
// integer item within the transfer limit.
int NexusGetInt32(NXhandle handle, int32_t& value);
// The open rank-1 64-bit float item; the array takes its length.
int NexusGetFloat64Vector(NXhandle handle, TFloat64Vector& a);
// The open rank-2 float item of that width, indices swapped: a[i][j] is
// library element [j][i]; the array takes the item's dimensions.
int NexusGetFloat32Matrix(NXhandle handle, TFloat32Matrix& a);
int NexusGetFloat64Matrix(NXhandle handle, TFloat64Matrix& a);
// Writes the array into the open 64-bit float item, which must have exactly
// the array's shape (matrix indices swapped).
int NexusPutFloat64Vector(NXhandle handle, const TFloat64Vector& a);
int NexusPutFloat64Matrix(NXhandle handle, const TFloat64Matrix& a);
// Attributes of the open data item.
int NexusGetAttrInt32(NXhandle handle, const std::string& name, int32_t& value);
// A character attribute of at most 255 bytes; a missing one gives an empty text.
int NexusGetAttrText(NXhandle handle, const std::string& name, std::string& text);
int NexusPutAttrInt32(NXhandle handle, const std::string& name, int32_t value);
int NexusPutAttrFloat64(NXhandle handle, const std::string& name, double value);
int NexusPutAttrText(NXhandle handle, const std::string& name, const std::string& text);

// Number of elements of the first `rank` dimensions, or SIZE_MAX when a
// dimension is negative or the product overflows.
std::size_t ElementCount(const TNexusDims& dims, int rank);

}  // namespace NexusCoreAPI

namespace NexusUtilityAPI {

using NexusCoreAPI::TFloat32Matrix;
using NexusCoreAPI::TFloat64Matrix;
using NexusCoreAPI::TFloat64Vector;
using NexusCoreAPI::TNexusDims;

// Product of dims at positions from..rank (counted from 1); 1 when rank < from.
int64_t DimProduct(const TNexusDims& dims, int from, int rank);

// Sets the run's compression: code 0 (none), 1, 3 or 4 and the element count
// above which an item made for writing is compressed. Result 1, or 0 with
// "Invalid compression option" for another code.
int NexusSetCompression(NXhandle handle, int code, int threshold);
int NexusCompressionCode();
int NexusCompressionThreshold();
// The library's compression for one of the program's codes: 1 (run-length)
// and 3 (Huffman), which HDF5 lacks, become fast deflate; 4 is deflate.
int NexusLibraryCompression(int code);

// Name of the n-th entry (from 1) of that class in the open group: 1, or 0
// when there are fewer; "No group opened" and 0 when no group is open.
int NexusFindGroupOfClass(NXhandle handle, const std::string& nxclass, std::string& name, int n);
// The same without a message, for a reader that names what it misses: 1
// with the name, -1 when there are fewer, 0 when the entries of the open
// group cannot be listed (a damaged group, or none open).
int NexusLookUpGroupOfClass(NXhandle handle, const std::string& nxclass, std::string& name, int n);
// 1 when the open group has a data item of that name, -1 when it has none; an
// entry of that name that is not a data item shows "Not a data item";
// "No group opened" and 0 when no group is open.
int NexusFindDataItem(NXhandle handle, const std::string& name);
// The same without a message, for a reader that names what it misses: 1
// when the open group has a data item of that name, 2 when the name belongs
// to an entry of another kind, -1 when the group has no entry of that name
// (or one that leads nowhere), 0 when the group cannot be read. Only that
// name is looked up.
int NexusLookUpDataItem(NXhandle handle, const std::string& name);
// Whether the entries of the open group can be listed (a damaged group, or
// no group open, cannot), without a message.
bool NexusGroupListable(NXhandle handle);
// The same for the group `name` in the open group (false when there is no
// such group).
bool NexusGroupListable(NXhandle handle, const std::string& name);
// 1 when the open data item has that attribute, else -1.
int NexusFindAttribute(NXhandle handle, const std::string& name);
// The first data item whose "signal" attribute equals n: 1, else 0.
int NexusFindSignal(NXhandle handle, int n, std::string& name, int& rank, int& type,
                    TNexusDims& dims);
// The first data item with attributes "axis" = axis and "primary" = primary:
// 1 with its name, rank, type and first (program) dimension, else 0.
int NexusFindAxis(NXhandle handle, int axis, int primary, std::string& name, int& rank, int& type,
                  int64_t& firstDim);
// Makes the group and, when that succeeds, opens it.
int NexusMakeOpenGroup(NXhandle handle, const std::string& name, const std::string& nxclass);

// Checks whether data of that type, rank and dimensions may be written under
// `name` in the open group without writing anything: -1 no such item, 1 an
// item of the same shape, 2 a smaller one that has to be made again, 0
// refused (with its message: a type or rank that differs, data larger than
// the item, an entry of that name that is not a data item, more elements than
// the transfer limit).
int NexusCheckWrite(NXhandle handle, const std::string& name, int type, const TNexusDims& dims,
                    int rank);
// Prepares an item for writing and leaves it open: made when absent
// (compressed when the run's setting says so), reused when it has the same
// shape, made again when it is smaller than the new data (the new item takes
// the attributes of the old one, so its first units stay). Result
// 1, or 0 after the message of NexusCheckWrite.
int NexusWriteData(NXhandle handle, const std::string& name, int type, const TNexusDims& dims,
                   int rank);
// Opens the item and compares rank and type ("Ranks do not match", "Types do
// not match" and 0), else gives its dimensions and 1; the item is closed again.
int NexusCheckData(NXhandle handle, const std::string& name, int type, TNexusDims& dims, int rank);

// NexusWriteData for a 64-bit float item of rank 1 or 2, "units" when the item
// has none yet, then the array.
int NexusWriteVectorWithUnits(NXhandle handle, const std::string& name, const TFloat64Vector& a,
                              const std::string& units);
int NexusWriteMatrixWithUnits(NXhandle handle, const std::string& name, const TFloat64Matrix& a,
                              const std::string& units);
// NexusCheckData against the expected type and rank, then the array and the
// "units" attribute. The item stays open.
int NexusReadVectorWithUnits(NXhandle handle, const std::string& name, TFloat64Vector& a,
                             std::string& units);
int NexusReadMatrixWithUnits(NXhandle handle, const std::string& name, TFloat64Matrix& a,
                             std::string& units);
int NexusReadFloat32MatrixWithUnits(NXhandle handle, const std::string& name, TFloat32Matrix& a,
                                    std::string& units);

// Compares an existing item with new data (the checks of NexusCheckWrite,
// shared with the plain HDF5 writer): 1 same shape, 2 smaller, 0 refused with
// its message.
int NexusCompareItem(int oldType, int oldRank, const TNexusDims& oldDims, int type, int rank,
                     const TNexusDims& dims);

// Why a read cannot reach the entry `name` of the open group (or, with an
// empty name, one of its entries) when the cause is a soft link: its path from
// the top loops or leads through more than 16 soft links, as the library
// counts them when it opens the path ("L is a soft link that loops or leads
// through more than 16 soft links", of NexusWalkPath in Describe.h). Empty
// when no such link is there.
std::string NexusLoopingLink(NXhandle handle, const std::string& name);

// Where the path `path` of the open file leads through the soft links
// inside the file (NexusWalkPath of Describe.h).
std::string NexusLinkTarget(hid_t fid, const std::string& path);

// Copies every attribute of one HDF5 object onto another (replacing those
// of the same name there). False when one cannot be read or written.
bool NexusCopyAttributes(hid_t from, hid_t to);

}  // namespace NexusUtilityAPI
