// fuzz_seeds OUT: writes a small seed corpus for every fuzz target into
// OUT/<target>/, made by the program's own writers where it has one (spectrum
// files, NeXus, workbooks, data files, the fit tables, settings) and from the
// tree's test files or short hand-made texts for formats it only reads.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/DataReflectivity.h"
#include "model/FitWorkbook.h"
#include "platform/Settings.h"
#include "platform/workbook/Workbook.h"
#include "spectra/AsciiTables.h"
#include "spectra/DetectorImages.h"
#include "spectra/NexusFiles.h"
#include "spectra/SpectrumFiles.h"
#include "tests/fuzz/FuzzTarget.h"

namespace fs = std::filesystem;

namespace {

fs::path gOut;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(gOut / target);
  std::ofstream(gOut / target / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Selector(int n) { return std::string(1, static_cast<char>(n)); }

spectre Sample(int nx, int ny) {
  spectre s;
  s.Name = "sample";
  s.Comment = "seed";
  s.TypeX = "deg";
  s.TypeY = "deg";
  s.Allocate(nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = s.Points(i, j, 0);
      p.X = 0.1 * i;
      p.Y = 0.2 * j;
      p.Value = 1.0 + i * ny + j;
      p.Monitor = 1;
    }
  SetSpectrumExpCond(s, "T", 300);
  return s;
}

// The table as tab-separated lines.
std::string Tsv(const CellTable& t) {
  std::string out;
  for (int r = 0; r < t.RowCount(); ++r) {
    for (int c = 0; c < t.ColCount(); ++c) {
      if (c > 0) out += '\t';
      out += t.Cell(c, r);
    }
    out += '\n';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
    return 2;
  }
  fuzz::QuietServices();
  gOut = argv[1];
  const fs::path work = fuzz::ScratchFolder();
  const fs::path source = VELTRANE_SOURCE_DIR;

  // Spectrum files.
  spectre s = Sample(4, 3);
  Seed("spectrum_files", "spe", Selector(0) + Bytes(SaveSpectrumSpe(s, (work / "s").string())));
  s.TypeX = "raw";
  Seed("spectrum_files", "raw", Selector(0) + Bytes(SaveSpectrumSpe(s, (work / "r").string())));
  SaveSpectrumBinary(Sample(3, 2), (work / "b.2D").string());
  Seed("spectrum_files", "binary", Selector(1) + Bytes(work / "b.2D"));

  // Detector images and scans.
  SaveDetectorImage128(Sample(128, 128), (work / "i.xy").string());
  const std::string image = Bytes(work / "i.xy");
  Seed("images_scans", "image128", Selector(0) + image);
  Seed("images_scans", "image64", Selector(1) + image.substr(0, 8548));
  Seed("images_scans", "uxd", Selector(2) + Bytes(source / "tests/spectra/data/scan.uxd"));
  Seed("images_scans", "w62", Selector(3) + Bytes(source / "tests/spectra/data/scan.dat"));

  // Map importers (formats of other programs: short texts of their layouts).
  std::string pol;
  for (int b = 0; b < 4; ++b) pol += "0.1 1\n0.2 2\n0.3 3\n&\n";
  const std::string three = "1 2 -1\n2 2 0\n3 2 1\n1 3 -1\n2 3 0\n3 3 1\n1 4 0\n2 4 0\n3 4 0\n";
  Seed("map_importers", "polarised", Selector(0) + pol);
  Seed("map_importers", "calc3", Selector(4) + three);
  Seed("map_importers", "matlab", Selector(5) + three);
  Seed("map_importers", "freexyz", Selector(6) + "c\n0 1 3\n0 1 2\n1 2 5\n3.000000005 0 7\n");
  Seed("map_importers", "threecol",
       Selector(7) + "c\n3\n2\n0 0 1\n1 0 2\n2 0 3\n0 5 4\n1 5 5\n2 5 6\n");
  Seed("map_importers", "ovf", Selector(9) + Bytes(source / "tests/spectra/data/field.ovf"));
  Seed("map_importers", "surfer", Selector(11) + Bytes(source / "tests/spectra/data/grid.grd"));
  Seed("map_importers", "smoothed",
       Selector(12) +
           "1\n2\n3\n\xff-1\n1\n\xff"
           "0\n1\n2\n-1\n-2\n3\n");

  // NeXus files.
  SaveSpectrumNeXus(Sample(5, 1), (work / "one.nxs").string());
  SaveSpectrumNeXus(Sample(4, 3), (work / "two.nxs").string());
  SaveSpectrumHdf(Sample(3, 2), (work / "top.hdf").string());
  for (const char* target : {"nexus_direct", "nexus_checked"}) {
    Seed(target, "one", Selector(0) + Bytes(work / "one.nxs"));
    Seed(target, "two", Selector(0) + Bytes(work / "two.nxs"));
    Seed(target, "lab", Selector(1) + Bytes(work / "two.nxs"));
  }
  // The seeds are small HDF5 files; the top-level one only for the direct target.
  Seed("nexus_direct", "top", Selector(0) + Bytes(work / "top.hdf"));

  // Workbooks: the default fit file, its stream, and a small book.
  WriteDefaultFitFile(work / "fit.xls");
  Seed("workbook", "fitfile", Selector(1) + Bytes(work / "fit.xls"));
  workbook::Workbook book;
  workbook::Sheet& sheet = book.AddSheet("Sheet1");
  sheet.SetText(0, 0, "text");
  sheet.SetNumber(1, 0, 2.5);
  sheet.SetInteger(2, 1, 42);
  Seed("workbook", "stream", Selector(0) + workbook::WorkbookStream(book));

  // Data files, HALDU files and clipboard text.
  TDataReflectivity curves;
  curves.Polarisation = "non polarised";
  curves.Particles = "neutrons";
  curves.AbscissaUnits = "deg";
  curves.Abscissa = {0.1, 0.2, 0.3, 0.4};
  curves.R = {1.0, 0.5, 0.1, 0.01};
  curves.DR = {0.01, 0.01, 0.001, 0.0001};
  curves.SaveDataFile(work / "data.dat");
  Seed("data_files", "datafile", Selector(0) + Bytes(work / "data.dat"));
  Seed("data_files", "haldu", Selector(1) + "HALDU\n0.01 1 0.1\n0.02 0.5 0.05\n0.03 0.1 0.01\n");
  Seed("data_files", "clipboard", Selector(2) + "0.1\t1\t0.1\r\n0.2\t0.5\t0.05\r\n");
  Seed("data_files", "tof", Selector(0) + "# TimeOfFlight = true\n# Abscisses = nm-1\n0.5\t1\n");

  // The fit tables as text.
  TFitTableSet set;
  MakeDefaultFitTables(set.Tables());
  Seed("parameter_sheet", "default",
       Tsv(set.MultiLayerGrid) + "##\n" + Tsv(set.ParametersGrid) + "##\n" + Tsv(set.ProfilesGrid));

  // Formulas and spectrum expressions.
  Seed("formula", "parser", Selector(0) + "sin(X)*2+3^2-sqrt(abs(X))/(1+X)");
  Seed("formula", "edit1d", Selector(1) + "C=A+B*2");
  Seed("formula", "edit2d", Selector(2) + "C=sqrt(abs(A))-B/long");

  // Settings and logbook.
  {
    IniSettings settings(work / "settings.ini");
    settings.WriteString("Veltrane", "logFile", "manip");
    settings.WriteString("Any", "value", "1.5");
    settings.WriteString("Any", "name=with\\escapes", "two\nlines");
  }
  Seed("settings_logbook", "ini", Selector(0) + Bytes(work / "settings.ini"));
  Seed("settings_logbook", "logbook",
       Selector(1) + "12/12/2026 10:00:00\r\nouverture de /tmp/x.txt\r\nsauvegarde sous a.spe\r\n");

  // The console program's input as the main program writes it.
  Seed("mult_ent", "two_layers", Bytes(source / "tests/zelm_FO/data/mult_2layers.ent"));

  // Spectrum operations: sizes and kernels of both routes.
  Seed("spectrum_ops", "small", std::string("\x08\x06\x03\x03\x01\x02", 6));
  Seed("spectrum_ops", "long_kernel", std::string("\x11\x0c\x24\x0a\x07\x09", 6));
  Seed("spectrum_ops", "wide", std::string("\x05\xff\x0c\x28\x03\x04", 6));
  std::printf("fuzz_seeds: corpora written into %s\n", gOut.string().c_str());
  return 0;
}
