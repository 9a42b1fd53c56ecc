// Reflectivity curve files, ".00" files of the HALDU reflectometer and the
// clipboard text of curves.
#include "model/ReflectivityFiles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "platform/NumberText.h"
#include "platform/Services.h"
#include "platform/TextCodec.h"
#include "platform/TextLines.h"
#include "spectra/Dot00Lines.h"
#include "spectra/FileHelpers.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

using modelconst::kPi;

namespace {

constexpr int kMaxFieldsOnLine = 10;
constexpr int kMaxClipboardFields = reflfiles::kMaxPastedFields;

std::string UpperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One field of a data line or of the clipboard text: its leading number, 0
// for an empty field or a text that is no number.
double FieldValue(const std::string& field) {
  std::size_t a = 0;
  while (a < field.size() && (field[a] == ' ' || field[a] == '\t')) ++a;
  return numtext::LeadingDouble(field.substr(a));
}

// A line of a file, quoted in a message: at most 40 bytes, cut before a
// UTF-8 character that would not fit, then "...".
std::string CutForMessage(const std::string& line) {
  constexpr std::size_t kMax = 40;
  if (line.size() <= kMax) return line;
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return line.substr(0, cut) + "...";
}

// Number of fields (abscissa included) from which a line carries error columns.
int FieldsWithErrors(const std::string& polarisation) {
  if (polarisation == "non polarised") return 3;
  if (polarisation == "polarised") return 5;
  if (polarisation == "with spin-flip") return 7;
  if (polarisation == "with SF high field") return 9;
  return 1 << 30;
}

// The 14 reflectivity and error vectors the readers fill, with the three
// abscissa vectors: the 17 vectors a read sizes.
std::vector<std::vector<double>*> ReadVectors(TDataReflectivity& c) {
  return {&c.Theta, &c.Qz,  &c.Abscissa, &c.R,   &c.Rup,  &c.Rdo,  &c.DR,   &c.DRup, &c.DRdo,
          &c.Ruu,   &c.Rdd, &c.Rud,      &c.Rdu, &c.DRuu, &c.DRdd, &c.DRud, &c.DRdu};
}

// Point `row` from the fields f (f[0] the abscissa) by the curves' mode.
void StorePoint(TDataReflectivity& c, double lambda, std::size_t row, const double* f,
                bool errors) {
  const double x = f[0];
  c.Abscissa[row] = x;
  if (c.AbscissaUnits == "deg") {
    c.Theta[row] = x * kPi / 180.0;
    c.Qz[row] = 4.0 * kPi / lambda * std::sin(c.Theta[row]);
  } else if (c.AbscissaUnits == "nm-1") {
    c.Qz[row] = x * 1e9;
    c.Theta[row] = std::asin(x * 1e9 * lambda / 4.0 / kPi);
  }
  const std::string& mode = c.Polarisation;
  if (mode == "non polarised") {
    c.R[row] = f[1];
    if (errors) c.DR[row] = f[2];
  } else if (mode == "polarised") {
    if (errors) {
      c.Rup[row] = f[1];
      c.DRup[row] = f[2];
      c.Rdo[row] = f[3];
      c.DRdo[row] = f[4];
    } else {
      c.Rup[row] = f[1];
      c.Rdo[row] = f[2];
    }
  } else if (mode == "with spin-flip") {
    // One spin-flip column serves both flip channels.
    if (errors) {
      c.Ruu[row] = f[1];
      c.DRuu[row] = f[2];
      c.Rdd[row] = f[3];
      c.DRdd[row] = f[4];
      c.Rud[row] = c.Rdu[row] = f[5];
      c.DRud[row] = c.DRdu[row] = f[6];
    } else {
      c.Ruu[row] = f[1];
      c.Rdd[row] = f[2];
      c.Rud[row] = c.Rdu[row] = f[3];
    }
  } else if (mode == "with SF high field") {
    if (errors) {
      c.Ruu[row] = f[1];
      c.DRuu[row] = f[2];
      c.Rdd[row] = f[3];
      c.DRdd[row] = f[4];
      c.Rud[row] = f[5];
      c.DRud[row] = f[6];
      c.Rdu[row] = f[7];
      c.DRdu[row] = f[8];
    } else {
      c.Ruu[row] = f[1];
      c.Rdd[row] = f[2];
      c.Rud[row] = f[3];
      c.Rdu[row] = f[4];
    }
  }
}

// The reflectivity vectors written and copied for a mode, in column order.
std::vector<const std::vector<double>*> OutputChannels(const TDataReflectivity& c) {
  const std::string& mode = c.Polarisation;
  if (mode == "non polarised") return {&c.R};
  if (mode == "polarised") return {&c.Rup, &c.Rdo};
  if (mode == "with spin-flip") return {&c.Ruu, &c.Rdd, &c.Rud};
  if (mode == "with SF high field") return {&c.Ruu, &c.Rdd, &c.Rud, &c.Rdu};
  return {};
}

void CheckChannelLengths(const TDataReflectivity& c,
                         const std::vector<const std::vector<double>*>& channels) {
  for (const std::vector<double>* v : channels) {
    if (v->size() < c.Abscissa.size()) {
      throw ERangeError(std::string(kIndexError) + ": a curve of mode \"" + c.Polarisation +
                        "\" holds fewer values than abscissae");
    }
  }
}

void ShowInformation(const std::string& text) { Messages().Show(MsgKind::Information, text); }

// One "#" line of a curve file; returns its key, upper-cased.
std::string ReadHeaderLine(TDataReflectivity& c, TExperimentalParameters& p,
                           const std::string& line) {
  std::size_t pos = 1;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  std::size_t end = pos;
  while (end < line.size() && line[end] != '\t' && line[end] != ',' && line[end] != ' ') ++end;
  const std::string key = UpperAscii(line.substr(pos, end - pos));
  pos = end;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '=')) ++pos;
  const std::string value = line.substr(pos);

  if (key == "COMMENT") {
    c.Comment = value;
    p.DataComment = value;
  } else if (key == "PARTICLES") {
    if (value == "neutrons" || value == "xrays") {
      c.Particles = p.Particles = value;
    } else {
      ShowInformation("Particles type not recognized, choose <neutrons> or <xrays>");
    }
  } else if (key == "POLARISATION") {
    if (value == "non polarised" || value == "polarised" || value == "with spin-flip" ||
        value == "with SF high field") {
      c.Polarisation = p.Polarisation = value;
    } else {
      ShowInformation(
          "Polarisation type not recognized, choose <non polarised> or <polarised> or <with "
          "spin-flip> or <with SF high field>");
    }
  } else if (key == "ABSCISSES" || key == "ABSCISSESUNITS") {
    if (value == "deg" || value == "nm-1") {
      c.AbscissaUnits = p.AbscissaUnits = value;
    } else {
      ShowInformation("Abscisses type not recognized, choose <deg> or <nm-1>");
    }
  } else if (key == "TIMEOFFLIGHT") {
    const std::string v = UpperAscii(value);
    if (v == "TRUE" || v == "FALSE") {
      c.TimeOfFlight = p.TimeOfFlight = v == "TRUE";
    } else {
      ShowInformation("Time-of-Flight option not recognized, choose <True> or <False>");
    }
  }
  return key;
}

// The fields of a line split at runs of blanks: blanks at its start and end
// make no field; a line of blanks is one empty field. The split stops after
// `most` fields.
void SplitAtBlankRuns(std::string_view line, std::vector<std::string_view>& fields,
                      std::size_t most = std::numeric_limits<std::size_t>::max()) {
  fields.clear();
  std::size_t pos = line.find_first_not_of(' ');
  while (pos != std::string_view::npos && fields.size() < most) {
    const std::size_t end = line.find(' ', pos);
    fields.push_back(line.substr(pos, end == std::string_view::npos ? end : end - pos));
    pos = line.find_first_not_of(' ', end);
  }
  if (fields.empty()) fields.emplace_back();
}

// The fields of a data line, separated by tabs or commas. A line with neither
// is split at runs of blanks, so "theta R dR" columns aligned by blanks read
// as three fields.
std::vector<std::string> SplitDataLine(const std::string& line) {
  if (line.find_first_of("\t,") == std::string::npos) {
    std::vector<std::string_view> fields;
    SplitAtBlankRuns(line, fields);
    return {fields.begin(), fields.end()};
  }
  std::vector<std::string> fields(1);
  for (char ch : line) {
    if (ch == '\t' || ch == ',') {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  return fields;
}

// The fields of a line up to its last one that holds more than blanks.
int FilledColumns(const std::vector<std::string>& fields) {
  int n = static_cast<int>(fields.size());
  while (n > 0 && fields[n - 1].find_first_not_of(' ') == std::string::npos) --n;
  return n;
}

bool KnownPolarisation(const std::string& mode) {
  return mode == "non polarised" || mode == "polarised" || mode == "with spin-flip" ||
         mode == "with SF high field";
}

bool KnownAbscissaUnits(const std::string& units) { return units == "deg" || units == "nm-1"; }

// The columns (abscissa included) of a mode's data lines, without and with
// errors, and what they hold.
struct TColumnLayout {
  const char* mode;
  int plain, withErrors;
  const char* text;
};

constexpr TColumnLayout kLayouts[] = {
    {"non polarised", 2, 3, "x, R [, dR]"},
    {"polarised", 3, 5, "x, Rup, Rdo or x, Rup, dRup, Rdo, dRdo"},
    {"with spin-flip", 4, 7, "x, R++, R--, Rsf or x, R++, dR++, R--, dR--, Rsf, dRsf"},
    {"with SF high field", 5, 9,
     "x, R++, R--, R+-, R-+ or the same with an error column after each"},
};

const TColumnLayout& LayoutOf(const std::string& mode) {
  for (const TColumnLayout& l : kLayouts) {
    if (mode == l.mode) return l;
  }
  return kLayouts[0];
}

// A mode other than `mode` whose lines have exactly n columns, or nullptr.
const char* OtherModeWithColumns(const std::string& mode, int n) {
  for (const TColumnLayout& l : kLayouts) {
    if (mode != l.mode && (n == l.plain || n == l.withErrors)) return l.mode;
  }
  return nullptr;
}

// A field of pasted text without the blanks around it.
std::string_view TrimBlanks(std::string_view field) {
  const std::size_t a = field.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  return field.substr(a, field.find_last_not_of(" \t") - a + 1);
}

bool IsEmptyField(std::string_view field) { return TrimBlanks(field).empty(); }

// Whether a field begins like a number: a digit, or a sign or a point before
// one ("-" alone, a letter or "#" do not).
bool BeginsLikeNumber(std::string_view field) {
  bool found = false;
  numtext::LeadingDouble(std::string(TrimBlanks(field).substr(0, 3)), &found);
  return found;
}

int FilledColumns(const std::vector<std::string_view>& fields) {
  int n = static_cast<int>(fields.size());
  while (n > 0 && IsEmptyField(fields[n - 1])) --n;
  return n;
}

// The lines of a curve or ".00" file, converted from Windows-1252. A file
// holding a control byte is refused as the graph windows' readers refuse it,
// naming the line and the byte: such a byte would otherwise make its line read
// as an abscissa of 0, and the point be skipped without a word. A first line
// the reader passes over unread is not looked at.
std::vector<std::string> DataFileLines(
    const std::filesystem::path& file,
    spectrafile::TFirstLine first = spectrafile::TFirstLine::Read) {
  std::vector<std::string> lines;
  try {
    lines = spectrafile::ReadRawLines(file.string(), std::uint64_t(1) << 30, first);
  } catch (const ESpectrumError& e) {
    throw EModelError(e.what());
  }
  for (std::string& line : lines) line = textcodec::Cp1252ToUtf8(line);
  return lines;
}

}  // namespace

void reflfiles::SplitPastedLine(std::string_view line, std::vector<std::string_view>& fields) {
  const char separator = line.find('\t') != std::string_view::npos  ? '\t'
                         : line.find(',') != std::string_view::npos ? ','
                                                                    : ' ';
  // One field more than a line may hold is enough to refuse it: a line of
  // millions of fields is never split whole.
  constexpr std::size_t kMost = kMaxPastedFields + 1;
  if (separator == ' ') return SplitAtBlankRuns(line, fields, kMost);
  fields.clear();
  for (std::size_t start = 0; fields.size() < kMost;) {
    const std::size_t stop = line.find(separator, start);
    fields.push_back(line.substr(start, stop == std::string_view::npos ? stop : stop - start));
    if (stop == std::string_view::npos) return;
    start = stop + 1;
  }
}

void TDataReflectivity::LoadDataFile(TExperimentalParameters& p,
                                     const std::filesystem::path& file) {
  const std::string where = "The data file \"" + file.string() + "\"";
  auto at = [&](std::size_t line, const std::string& what) {
    return where + ", line " + std::to_string(line + 1) + ": " + what;
  };
  auto refuse = [&](std::size_t line, const std::string& what) {
    throw EModelError(at(line, what));
  };
  {
    char magic[2] = {};
    std::ifstream in(file, std::ios::binary);
    if (in.read(magic, 2) && magic[0] == '\x1f' && magic[1] == '\x8b') {
      refuse(0, "this is a gzip-compressed file; unpack it first");
    }
  }
  const std::vector<std::string> lines = DataFileLines(file);
  // Read into copies; an error leaves the curves and the parameters as they were.
  TDataReflectivity c = *this;
  TExperimentalParameters pp = p;
  std::size_t line = 0;
  bool modeInHeader = false;
  bool unitInHeader = false;
  for (; line < lines.size() && !lines[line].empty() && lines[line][0] == '#'; ++line) {
    const std::string key = ReadHeaderLine(c, pp, lines[line]);
    if (key == "POLARISATION") modeInHeader = true;
    if (key == "ABSCISSES" || key == "ABSCISSESUNITS") unitInHeader = true;
  }
  // What the header does not say is read in the mode and unit the window
  // shows (p), which the user may have chosen since the last file; the
  // curves' own only when p holds none.
  if (!modeInHeader && KnownPolarisation(pp.Polarisation)) c.Polarisation = pp.Polarisation;
  if (!unitInHeader && KnownAbscissaUnits(pp.AbscissaUnits)) {
    c.AbscissaUnits = pp.AbscissaUnits;
  }
  if (!KnownPolarisation(c.Polarisation)) {
    refuse(line,
           "the polarisation mode of the columns is unknown; expected a header line "
           "\"# Polarisation = non polarised\" (or polarised, with spin-flip, with SF high "
           "field)");
  }
  if (!KnownAbscissaUnits(c.AbscissaUnits)) {
    refuse(line,
           "the unit of the abscissa is unknown; expected a header line "
           "\"# Abscisses = deg\" (or nm-1)");
  }
  const TColumnLayout& layout = LayoutOf(c.Polarisation);
  // Every vector starts from zeros: a channel or an error column the file
  // does not fill holds nothing of the curves read before.
  auto vectors = ReadVectors(c);
  for (std::vector<double>* v : vectors) v->assign(kMaxFilePoints, 0.0);
  const int withErrors = FieldsWithErrors(c.Polarisation);
  std::size_t count = 0;
  for (; line < lines.size(); ++line) {
    const std::vector<std::string> fields = SplitDataLine(lines[line]);
    if (static_cast<int>(fields.size()) > kMaxFieldsOnLine) {
      throw ERangeError(at(line, std::to_string(fields.size()) +
                                     " fields (at most 10 on a line; fields are separated by tabs "
                                     "or commas, or by blanks on a line with neither)"));
    }
    double f[kMaxFieldsOnLine] = {};
    for (std::size_t k = 0; k < fields.size(); ++k) f[k] = FieldValue(fields[k]);
    if (f[0] == 0.0) continue;  // blank lines too
    const int columns = FilledColumns(fields);
    const std::string expected =
        "expected " + std::string(layout.text) + " for the mode \"" + c.Polarisation + "\"";
    if (columns < layout.plain) {
      refuse(line, std::to_string(columns) + " column(s), " + expected);
    }
    if (!modeInHeader && c.Polarisation != "non polarised") {
      if (const char* other = OtherModeWithColumns(c.Polarisation, columns)) {
        refuse(line, std::to_string(columns) + " columns fit the mode \"" + c.Polarisation +
                         "\" as well as \"" + other +
                         "\"; the file has no header line \"# Polarisation = ...\" "
                         "that tells which");
      }
    }
    if (count >= static_cast<std::size_t>(kMaxFilePoints)) {
      throw ERangeError(at(line, "more than 5000 points (at most 5000)"));
    }
    const bool errors = static_cast<int>(fields.size()) >= withErrors;
    StorePoint(c, pp.CentralLambda, count, f, errors);
    c.HasErrorBars = errors;
    if (!errors) pp.Weighting = "linear";
    ++count;
  }
  if (count == 0) {
    refuse(line == 0 ? 0 : line - 1, "the file holds no data point; expected lines of " +
                                         std::string(layout.text) +
                                         " separated by tabs, commas or blanks");
  }
  for (std::vector<double>* v : vectors) v->resize(count);
  // The other channels hold zeros, no data.
  c.HeldChannels = ModeChannels(c.Polarisation);
  *this = std::move(c);
  p = std::move(pp);
}

void TDataReflectivity::SaveDataFile(const std::filesystem::path& file) const {
  const auto channels = OutputChannels(*this);
  CheckChannelLengths(*this, channels);
  std::vector<std::string> lines;
  lines.reserve(Abscissa.size() + 5);
  lines.push_back("# Comment = " + Comment);
  lines.push_back("# Particles = " + Particles);
  lines.push_back("# Polarisation = " + Polarisation);
  lines.push_back("# Abscisses = " + AbscissaUnits);
  lines.push_back(std::string("# TimeOfFlight = ") + (TimeOfFlight ? "true" : "false"));
  for (std::size_t i = 0; i < Abscissa.size(); ++i) {
    std::string text = numtext::FloatToStr(Abscissa[i]);
    for (const std::vector<double>* v : channels) {
      text += '\t';
      text += numtext::FloatToStr((*v)[i]);
    }
    lines.push_back(std::move(text));
  }
  if (!textlines::WriteTextFile(file, lines)) {
    throw EModelError("Cannot write the data file \"" + file.string() + "\"");
  }
}

void TDataReflectivity::LoadHalduFile(const TExperimentalParameters& p,
                                      const std::filesystem::path& file) {
  // The first line is the file's title, never read.
  const std::vector<std::string> lines = DataFileLines(file, spectrafile::TFirstLine::Unread);
  struct Row {
    double x, r, dr;
  };
  std::vector<Row> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (textlines::IsBlankLine(lines[i])) continue;
    if (rows.size() >= static_cast<std::size_t>(kMaxHalduLines)) {
      throw ERangeError("The file \"" + file.string() + "\", line " + std::to_string(i + 1) +
                        ": more than 1000 data lines (at most 1000)");
    }
    // A number with a decimal comma would split in two: refused.
    const std::string comma = Dot00DecimalComma(lines[i]);
    if (!comma.empty()) {
      throw EModelError("The file \"" + file.string() + "\", line " + std::to_string(i + 1) +
                        ": \"" + CutForMessage(lines[i]) + "\": " + Dot00DecimalCommaText(comma));
    }
    // A line of words or of fewer numbers would read as zeros: refused.
    double xRdR[3] = {};
    if (!ReadDot00Numbers(lines[i], 3, true, xRdR)) {
      throw EModelError("The file \"" + file.string() + "\", line " + std::to_string(i + 1) +
                        ": \"" + CutForMessage(lines[i]) +
                        "\" does not begin with three numbers x, R, dR separated by blanks, "
                        "tabs or commas");
    }
    rows.push_back({xRdR[0], xRdR[1], xRdR[2]});
  }
  if (rows.empty()) {
    // As the data-file reader refuses one: the curves stay as they were.
    throw EModelError("The file \"" + file.string() + "\", line " +
                      std::to_string(std::max<std::size_t>(lines.size(), 1)) +
                      ": the file holds no data point; expected a title line, then lines of "
                      "x, R, dR separated by tabs, commas or blanks");
  }
  const std::size_t n = rows.size();
  Particles = "neutrons";
  Polarisation = "non polarised";
  AbscissaUnits = "nm-1";
  TimeOfFlight = false;
  // Every line carries its dR.
  HasErrorBars = true;
  // The other channels keep what they held before: they are no data of the file.
  HeldChannels = kChannelR;
  Theta.resize(n);
  Qz.resize(n);
  Abscissa.resize(n);
  R.resize(n);
  DR.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const Row& row = rows[n - 1 - j];
    Abscissa[j] = 20.0 * row.x;
    Qz[j] = 20.0 * row.x * 1e9;
    Theta[j] = std::asin(20.0 * row.x * 1e9 * p.CentralLambda / 4.0 / kPi);
    R[j] = row.r;
    DR[j] = row.dr;
  }
}

void TDataReflectivity::StoreMeasuredAsSpectrum() const {
  if (Polarisation != "non polarised") return;
  CheckChannelLengths(*this, {&R});
  const int n = static_cast<int>(Abscissa.size());
  const int slot = AllocateSpectrum(Spectres1D, "Rexp", n, 1, 1);
  spectre* s = Spectres1D.Slot(slot);
  if (slot < 0 || s == nullptr) {
    throw ERangeError(std::string(kRangeCheckError) +
                      ": the store of 1D spectra is full, \"Rexp\" cannot be stored");
  }
  for (int i = 0; i < n; ++i) {
    s->Points(i, 0, 0).X = Abscissa[i];
    s->Points(i, 0, 0).Value = R[i];
  }
}

void TDataReflectivity::PasteFromClipboard(TExperimentalParameters& p, const std::string& text) {
  const auto noData = [](const std::string& why) {
    return ERangeError(std::string(kRangeCheckError) + ": the clipboard holds no data" + why);
  };
  if (text.size() < 2) throw noData("");
  // The text is read once, line by line, and only the points taken are kept:
  // a huge clipboard costs what its points cost. A line that is empty or holds
  // only blanks and tabs is no point, wherever it stands (text copied from an
  // editor often ends in an empty line); so is a line whose first field does
  // not begin like a number (a header, a note).
  const TColumnLayout& layout = LayoutOf(Polarisation);
  struct Row {
    double f[kMaxClipboardFields] = {};
  };
  std::vector<Row> rows;
  std::size_t lastFields = 0;
  std::vector<std::string_view> fields;
  std::string field;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const textlines::LineSpan span = textlines::LineAt(text, start);
    const std::string_view line(text.data() + start, span.stop - start);
    start = span.next;
    ++number;
    if (textlines::IsBlankLine(line)) continue;
    reflfiles::SplitPastedLine(line, fields);
    if (!IsEmptyField(fields[0]) && !BeginsLikeNumber(fields[0])) continue;
    if (fields.size() > static_cast<std::size_t>(kMaxClipboardFields)) {
      throw ERangeError(std::string(kRangeCheckError) + ": line " + std::to_string(number) +
                        " of the clipboard text holds more than 9 fields");
    }
    const int columns = FilledColumns(fields);
    if (columns < layout.plain) {
      throw EModelError("The clipboard text, line " + std::to_string(number) + ": " +
                        std::to_string(columns) + " column(s), expected " + layout.text +
                        " for the mode \"" + Polarisation + "\"");
    }
    if (rows.size() >= static_cast<std::size_t>(kMaxClipboardRows)) {
      throw ERangeError(std::string(kRangeCheckError) +
                        ": the clipboard text holds more than 5000 rows");
    }
    Row& row = rows.emplace_back();
    for (std::size_t q = 0; q < fields.size(); ++q) {
      if (IsEmptyField(fields[q])) continue;  // an empty field reads 0
      field.assign(fields[q]);
      if (!numtext::TryParseDouble(field, row.f[q]) || !std::isfinite(row.f[q])) {
        throw EModelError("The clipboard text, line " + std::to_string(number) + ", field " +
                          std::to_string(q + 1) + ": \"" +
                          CutForMessage(std::string(TrimBlanks(fields[q]))) +
                          "\" is not a number (a number is written with a decimal point; "
                          "fields are separated by tabs, commas or blanks)");
      }
    }
    lastFields = fields.size();
  }
  if (rows.empty()) {
    // Blank lines only, or headers and notes only.
    throw noData(text.find_first_not_of(" \t\r\n") != std::string::npos
                     ? ": no line of it begins with a number"
                     : "");
  }

  TDataReflectivity c = *this;
  TExperimentalParameters pp = p;
  // The last line that is a point decides whether the points carry errors,
  // and so whether the curves have error bars. Every vector starts from
  // zeros: without error columns each point's error is 0, and nothing of the
  // curves held before stays under the pasted points.
  const bool errors = static_cast<int>(lastFields) >= FieldsWithErrors(c.Polarisation);
  auto vectors = ReadVectors(c);
  for (std::vector<double>* v : vectors) v->assign(rows.size(), 0.0);
  for (std::size_t k = 0; k < rows.size(); ++k)
    StorePoint(c, pp.CentralLambda, k, rows[k].f, errors);
  c.HasErrorBars = errors;
  if (!errors) pp.Weighting = "linear";
  c.HeldChannels = ModeChannels(c.Polarisation);
  *this = std::move(c);
  p = std::move(pp);
}

std::string TDataReflectivity::CopyCurvesToClipboard() const {
  const auto channels = OutputChannels(*this);
  CheckChannelLengths(*this, channels);
  std::string text;
  text.reserve(Abscissa.size() * (12 + 12 * channels.size()) + 2);
  for (std::size_t i = 0; i < Abscissa.size(); ++i) {
    text += numtext::FieldF(Abscissa[i], 11, 9);
    for (const std::vector<double>* v : channels) {
      text += '\t';
      text += numtext::FieldF((*v)[i], 11, 9);
    }
    text += "\r\n";
  }
  return text;
}
