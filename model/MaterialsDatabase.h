// The materials database beside the program: "dataBase/<name>.txt" holds one
// material (description, atomic density, nuclear scattering length, a line
// kept for information, the X-ray form factor f and its absorptive part f'
// each with the photon energy it holds at, and the magnetic moment), and
// "dataBase/formFactors/<name>.nff" the tabulated form factors f1, f2 against
// photon energy. Names are looked up without regard to case and are always
// plain base names: a name holding a path separator finds nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// A table or material file that exists but cannot be read.
class EMaterialsDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folder of the database: ProgramFolder()/dataBase.
std::filesystem::path MaterialsDatabaseFolder();

// The file `name` + `extension` in `folder`, matched without regard to ASCII
// case; nothing when the name is empty, holds "/", "\" or a NUL, is "." or
// "..", or no such regular file exists.
std::optional<std::filesystem::path> FindDatabaseFile(const std::filesystem::path& folder,
                                                      const std::string& name,
                                                      const std::string& extension);

// A line that is exactly one number: optional leading blanks, optional sign,
// a decimal number with "." as separator, an optional exponent, and nothing
// after it (not even a blank).
bool ParseStrictNumberLine(const std::string& line, double& value);

// The value and photon energy (eV) of a form-factor line of a material file.
struct TFormFactorLine {
  bool Readable = false;  // false: a token that is not a number
  double Value = 0;       // a missing value reads 0
  double Energy = 0;
};

// Reads the first two blank- or tab-separated numbers of a line that ends the
// file: missing ones read 0, a token that is not a number makes the line
// unreadable.
TFormFactorLine ParseFormFactorLine(const std::string& line);

// The seven lines of a material file as read. Missing lines are empty.
struct TMaterialRecord {
  std::string Description;
  std::optional<double> Density;  // 1e28 atoms per m^3
  std::optional<double> Bn;       // fm
  TFormFactorLine F;              // f and its energy
  TFormFactorLine Fi;             // f' and its energy
  std::optional<double> Moment;   // Bohr magnetons per atom
};

// Reads a material file (LF or CR LF lines, Windows-1252 text). Lines 1 to 4
// and 7 are read whole; the two numbers of lines 5 and 6 are read as a text
// file's numbers (blanks, tabs and line ends before a number are skipped, the
// end of the file reads 0), each followed by dropping the rest of its line.
// Throws EMaterialsDatabaseError when it cannot be opened.
TMaterialRecord ReadMaterialFile(const std::filesystem::path& file);

// Interpolates f1 and f2 at the photon energy `energy` (eV) in a form-factor
// table: the first line is skipped, then rows "energy f1 f2" in rising order
// of energy, each read as three numbers of a text file and the rest of its
// line dropped. Between two rows the straight line between them; at a
// tabulated energy that row's values. Nothing at or below the first row's
// energy, above the last one, or in an empty table. Throws
// EMaterialsDatabaseError when the file cannot be opened or a number read
// before the result is not a number.
struct TFormFactors {
  double F1 = 0;
  double F2 = 0;
};
std::optional<TFormFactors> ReadFormFactors(const std::filesystem::path& table, double energy);
