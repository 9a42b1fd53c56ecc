/*
 * Writes a smoothed map as six text files. Five are named after the output base and one, ".ref",
 * after the input base; each value gets its own CRLF-ended line. WriteX and WriteY fill the axis
 * files. WritePoint sends each point to ".dat", ".errz" and ".logz", and to ".ref" only when it
 * lies on the diagonal. Every failure throws ESpectrumError naming the file, and Close must be
 * called to learn whether the buffered writes reached the disk. WriteTolvex4Input separately
 * writes a seven-line "tolvex4.ent" into a folder.
 */
#include "spectra/SmoothedMapFiles.h"

#include <cmath>

#include "platform/NumberText.h"
#include "platform/TextLines.h"
#include "spectra/SpectrumError.h"

namespace smoothedmap {

namespace {

const std::string kTwoBlanks = "  ";
const std::string kFourBlanks = "    ";

}  // namespace

double LogValue(double v) {
  // Zero and negative values, which have no logarithm, become -10.
  if (v <= 0) return -10;
  // Dividing the natural logarithm by about ln 10 gives the base-10 logarithm, for example 100
  // gives about 2.
  return std::log(v) / 2.302585;
}

std::string AxisLine(double coordinate) { return numtext::FieldF(coordinate, 3, 2); }

std::string LogzLine(double v) { return numtext::FieldF(LogValue(v), 10, 8); }

std::string DatLine(double x, double y, double v) {
  return numtext::FieldE(x) + kTwoBlanks + numtext::FieldE(y) + kTwoBlanks + numtext::FieldE(v);
}

std::string ErrzLine(double v, double error) {
  // A zero value writes "0" instead of dividing by it; otherwise the line holds the relative
  // error, error / v.
  if (v == 0) return "0";
  return numtext::FieldE(error / v);
}

std::string RefLine(double x, double v, double error) {
  // The shifted x is both printed and used as the divisor, so x = 0 divides by 1e-8 instead of
  // zero.
  const double shifted = x + 1e-8;
  return numtext::FieldF(shifted, 4, 2) + kFourBlanks + numtext::FieldE(v) + kFourBlanks +
         numtext::FieldE(error / shifted);
}

// Compares both coordinates rounded to hundredths, for example x = 1.234 and y = 1.23 both give
// 123 and count as on the diagonal.
bool OnDiagonal(double x, double y) { return std::nearbyint(100 * x) == std::nearbyint(100 * y); }

TSmoothedMapWriter::TSmoothedMapWriter(const std::string& inputBase,
                                       const std::string& outputBase) {
  Open(x_, outputBase + ".x");
  Open(y_, outputBase + ".y");
  Open(logz_, outputBase + ".logz");
  // Files are created in this order; a failure throws at once, and files already created stay
  // behind, emptied.
  Open(ref_, inputBase + ".ref");
  Open(errz_, outputBase + ".errz");
  Open(dat_, outputBase + ".dat");
}

void TSmoothedMapWriter::Open(File& f, const std::string& name) {
  f.path = std::filesystem::path(name);
  // Binary mode keeps the "\r\n" that Line writes from being translated; trunc empties an existing
  // file.
  f.stream.open(f.path, std::ios::binary | std::ios::trunc);
  if (!f.stream) throw ESpectrumError("Cannot create the file \"" + name + "\"");
}

void TSmoothedMapWriter::Line(File& f, const std::string& text) {
  // A failed stream throws here, so no later line can be lost without notice.
  f.stream << text << "\r\n";
  if (!f.stream) throw ESpectrumError("Cannot write to the file \"" + f.path.string() + "\"");
}

void TSmoothedMapWriter::WriteX(double x) { Line(x_, AxisLine(x)); }

void TSmoothedMapWriter::WriteY(double y) { Line(y_, AxisLine(y)); }

void TSmoothedMapWriter::WritePoint(double x, double y, double v, double error) {
  if (OnDiagonal(x, y)) Line(ref_, RefLine(x, v, error));
  Line(dat_, DatLine(x, y, v));
  Line(errz_, ErrzLine(v, error));
  Line(logz_, LogzLine(v));
}

void TSmoothedMapWriter::Close() {
  // closed_ is set before the loop, so calling Close again, even after it threw, does nothing.
  if (closed_) return;
  closed_ = true;
  // The first file whose close fails throws, and any later files are closed only when the writer
  // is destroyed.
  for (File* f : {&x_, &y_, &logz_, &ref_, &errz_, &dat_}) {
    f->stream.close();
    if (f->stream.fail())
      throw ESpectrumError("Cannot write to the file \"" + f->path.string() + "\"");
  }
}

// The seven lines are, in order: file name, x offset, y offset, point count, width, step and
// averaged point count.
std::vector<std::string> Tolvex4Lines(const TTolvex4Input& input) {
  return {input.fileName,
          numtext::FloatToStr(input.xOffset),
          numtext::FloatToStr(input.yOffset),
          std::to_string(input.nrPts),
          numtext::FloatToStr(input.width),
          numtext::FloatToStr(input.step),
          numtext::FloatToStr(input.nrPtsAverage)};
}

std::filesystem::path WriteTolvex4Input(const std::filesystem::path& folder,
                                        const TTolvex4Input& input) {
  const std::filesystem::path file = folder / "tolvex4.ent";
  // Any existing "tolvex4.ent" in the folder is replaced; the returned path is the file written.
  if (!textlines::WriteTextFile(file, Tolvex4Lines(input)))
    throw ESpectrumError("Cannot write the file \"" + file.string() + "\"");
  return file;
}

}  // namespace smoothedmap
