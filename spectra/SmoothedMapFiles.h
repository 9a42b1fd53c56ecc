// The files of a smoothed map, as the smoothing tool writes them and
// ReadHadasSmoothed (MapImporters.h) reads three of them back, and the input
// file of the outside program tolvex4.
//
// One map is six text files (CR LF line ends, "." as decimal separator, no
// header), with OutputBase = InputBase + "glatt":
//   OutputBase + ".x"    the grid's x values, F(3, 2), one a line
//   OutputBase + ".y"    the grid's y values, F(3, 2), one a line
//   OutputBase + ".logz" the base-10 logarithm of each grid value, F(10, 8),
//                        rows of constant y with x varying fastest
//   OutputBase + ".dat"  x, y and the value, each in the 23-character E format,
//                        separated by two blanks, same order
//   OutputBase + ".errz" the relative error in E, or "0" for a value of 0
//   InputBase + ".ref"   the grid points on the diagonal (x and y equal to two
//                        decimals): x, value and error / x
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace smoothedmap {

// The ".logz" number of a grid value: -10 for a value of 0 or below (the
// logarithm is not defined there and the reader needs a number), otherwise
// ln v / 2.302585 (that constant, not ln 10).
double LogValue(double v);

// The lines of each file, without their line end.
std::string AxisLine(double coordinate);                // ".x" and ".y"
std::string LogzLine(double v);                         // ".logz"
std::string DatLine(double x, double y, double v);      // ".dat"
std::string ErrzLine(double v, double error);           // ".errz"
std::string RefLine(double x, double v, double error);  // ".ref"

// True for a grid point on the diagonal: Round(100 x) = Round(100 y), halves
// to even.
bool OnDiagonal(double x, double y);

// The six files of one map, created (replaced) when constructed. Every method
// throws ESpectrumError naming the file when it cannot be created or written.
class TSmoothedMapWriter {
 public:
  TSmoothedMapWriter(const std::string& inputBase, const std::string& outputBase);
  TSmoothedMapWriter(const TSmoothedMapWriter&) = delete;
  TSmoothedMapWriter& operator=(const TSmoothedMapWriter&) = delete;

  void WriteX(double x);
  void WriteY(double y);
  // The ".ref" line (on the diagonal only), then the ".dat", ".errz" and
  // ".logz" lines of one grid point.
  void WritePoint(double x, double y, double v, double error);
  // Flushes and closes the six files.
  void Close();

 private:
  struct File {
    std::filesystem::path path;
    std::ofstream stream;
  };
  void Open(File& f, const std::string& name);
  void Line(File& f, const std::string& text);
  File x_, y_, logz_, ref_, errz_, dat_;
  bool closed_ = false;
};

// The seven values of "tolvex4.ent".
struct TTolvex4Input {
  std::string fileName;  // the base file name, UTF-8
  double xOffset = 0;
  double yOffset = 0;
  int nrPts = 50;
  double width = 2;
  double step = 0.3;
  int nrPtsAverage = 10;
};

// The seven lines of "tolvex4.ent": the file name, then the numbers in the
// run time's general format ("0", "0.3", "10").
std::vector<std::string> Tolvex4Lines(const TTolvex4Input& input);
// Writes "tolvex4.ent" into `folder` (Windows-1252, CR LF); returns its path.
// Throws ESpectrumError when it cannot be written.
std::filesystem::path WriteTolvex4Input(const std::filesystem::path& folder,
                                        const TTolvex4Input& input);

}  // namespace smoothedmap
