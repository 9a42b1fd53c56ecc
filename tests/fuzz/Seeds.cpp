// fuzz_seeds OUT: writes a small seed corpus for every fuzz target into
// OUT/<target>/, made by the program's own writers where it has one (spectrum
// files, NeXus, workbooks, data files, the fit tables, settings) and from the
// tree's test files or short hand-made texts for formats it only reads.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/SimSettingsFile.h"
#include "model/DataReflectivity.h"
#include "model/FitWorkbook.h"
#include "platform/Settings.h"
#include "platform/workbook/Workbook.h"
#include "script/core/ScriptInterpreter.h"
#include "spectra/AsciiTables.h"
#include "spectra/DetectorImages.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/Transfer.h"
#include "tests/fuzz/FuzzTarget.h"

namespace fs = std::filesystem;

namespace {

// The root of every corpus, taken from the command line before the first Seed call; Seed builds
// each target's folder under it.
fs::path gOut;

// The whole file as raw bytes; a file that cannot be opened gives an empty string, so such a seed
// holds only its selector byte.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the seed as OUT/target/name, creating the folder on first use; a second seed of the same
// name replaces the first.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(gOut / target);
  std::ofstream(gOut / target / name, std::ios::binary | std::ios::trunc) << bytes;
}

// One byte of value n, put in front of the seeds of targets that serve several formats; for
// example, both OVF texts start with Selector(9).
std::string Selector(int n) { return std::string(1, static_cast<char>(n)); }

// An nx by ny by 1 spectrum with X = 0.1·i, Y = 0.2·j and values counted from 1 in i-major order:
// in a 4×3 sample, point i=1, j=2 holds 1 + 1·3 + 2 = 6. Every monitor is 1, and the condition T
// is 300.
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

// A file of the program's writer as bytes.
template <typename Writer>
std::string Written(const fs::path& file, Writer write) {
  // The writer is given the path as a string, and the file it leaves there is then read back
  // whole.
  write(file.string());
  return Bytes(file);
}

// The table as tab-separated lines.
std::string Tsv(const CellTable& t) {
  std::string out;
  // Cells are addressed column first; each row ends in '\n', even the last, and an empty table
  // gives an empty string.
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

// A single argument, the output folder, is required; any other count prints the usage and exits
// with 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
    return 2;
  }
  // Installed before any writer runs, so that no writer shows a dialog or touches the user's
  // settings.
  fuzz::QuietServices();
  gOut = argv[1];
  // Intermediate files go into the process's scratch folder, which is removed at exit; only the
  // seeds under OUT remain.
  const fs::path work = fuzz::ScratchFolder();
  // The tree's test files are read from this compile-time source folder, so these seeds depend on
  // that tree.
  const fs::path source = VELTRANE_SOURCE_DIR;

  // Spectrum files.
  spectre s = Sample(4, 3);
  // The bytes are read from the path that SaveSpectrumSpe returns, not from the one passed in.
  Seed("spectrum_files", "spe", Selector(0) + Bytes(SaveSpectrumSpe(s, (work / "s").string())));
  // Only TypeX changes between the two SPE seeds.
  s.TypeX = "raw";
  Seed("spectrum_files", "raw", Selector(0) + Bytes(SaveSpectrumSpe(s, (work / "r").string())));
  SaveSpectrumBinary(Sample(3, 2), (work / "b.2D").string());
  Seed("spectrum_files", "binary", Selector(1) + Bytes(work / "b.2D"));

  // Detector images and scans.
  SaveDetectorImage128(Sample(128, 128), (work / "i.xy").string());
  const std::string image = Bytes(work / "i.xy");
  Seed("images_scans", "image128", Selector(0) + image);
  // The 64 seed is a prefix of the 128 image's bytes; graph_readers reuses the same cut.
  Seed("images_scans", "image64", Selector(1) + image.substr(0, 8548));
  Seed("images_scans", "uxd", Selector(2) + Bytes(source / "tests/spectra/data/scan.uxd"));
  Seed("images_scans", "w62", Selector(3) + Bytes(source / "tests/spectra/data/scan.dat"));

  // Map importers (formats of other programs: short texts of their layouts).
  std::string pol;
  // Four blocks of three points, each closed by a line "&".
  for (int b = 0; b < 4; ++b) pol += "0.1 1\n0.2 2\n0.3 3\n&\n";
  // Nine lines of "x y value" over x in 1..3 and y in 2..4, shared by the calc3 and matlab seeds.
  const std::string three = "1 2 -1\n2 2 0\n3 2 1\n1 3 -1\n2 3 0\n3 3 1\n1 4 0\n2 4 0\n3 4 0\n";
  Seed("map_importers", "polarised", Selector(0) + pol);
  Seed("map_importers", "calc3", Selector(4) + three);
  Seed("map_importers", "matlab", Selector(5) + three);
  Seed("map_importers", "freexyz", Selector(6) + "c\n0 1 3\n0 1 2\n1 2 5\n3.000000005 0 7\n");
  Seed("map_importers", "threecol",
       Selector(7) + "c\n3\n2\n0 0 1\n1 0 2\n2 0 3\n0 5 4\n1 5 5\n2 5 6\n");
  Seed("map_importers", "ovf", Selector(9) + Bytes(source / "tests/spectra/data/field.ovf"));
  Seed("map_importers", "ovf2",
       Selector(9) +
           "# OOMMF OVF 2.0\n# Begin: Header\n# xmin: 0\n# ymin: 1e-08 ## lower edge\n"
           "# valuedim: 3\n#  X Nodes : 2\n# ynodes: 2\n# xstepsize: 5e-09\n"
           "# ystepsize: 4e-09\n# End: Header\n# begin: data text\n1 0 0\n## row 2\n0 1 0\n"
           "3 4 0\n  # note\n0 0 1\n   # end: data text\n");
  Seed("map_importers", "surfer", Selector(11) + Bytes(source / "tests/spectra/data/grid.grd"));
  // The parts are cut by 0xFF bytes; the literal is split after each "\xff" so that a following
  // digit is not read as part of the hex escape.
  Seed("map_importers", "smoothed",
       Selector(12) +
           "1\n2\n3\n\xff-1\n1\n\xff"
           "0\n1\n2\n-1\n-2\n3\n");

  // NeXus files.
  SaveSpectrumNeXus(Sample(5, 1), (work / "one.nxs").string());
  SaveSpectrumNeXus(Sample(4, 3), (work / "two.nxs").string());
  SaveSpectrumHdf(Sample(3, 2), (work / "top.hdf").string());
  // Both NeXus readers get the same three seeds; "lab" is two.nxs again under selector 1.
  for (const char* target : {"nexus_direct", "nexus_checked"}) {
    Seed(target, "one", Selector(0) + Bytes(work / "one.nxs"));
    Seed(target, "two", Selector(0) + Bytes(work / "two.nxs"));
    Seed(target, "lab", Selector(1) + Bytes(work / "two.nxs"));
  }
  // The seeds are small HDF5 files; the top-level one only for the direct target.
  Seed("nexus_direct", "top", Selector(0) + Bytes(work / "top.hdf"));

  // Workbooks: the default fit file, its stream, and a small book.
  WriteDefaultFitFile(work / "fit.xls");
  // The fit file is given to selector 1; selector 0 below gets a bare workbook stream.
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
  // Uses the same selector as the data-file seed, with header lines in front of the values.
  Seed("data_files", "tof", Selector(0) + "# TimeOfFlight = true\n# Abscisses = nm-1\n0.5\t1\n");

  // The fit tables as text: the layer table, the parameter sheet, the
  // profiles, the wavelength and the angle spectrum tables.
  TFitTableSet set;
  MakeDefaultFitTables(set.Tables());
  // The tables are joined by lines "##"; the "spectra" seed keeps the first three and replaces the
  // wavelength and angle tables with short hand-made ones that have a blank header row.
  const std::string sheets =
      Tsv(set.MultiLayerGrid) + "##\n" + Tsv(set.ParametersGrid) + "##\n" + Tsv(set.ProfilesGrid);
  Seed("parameter_sheet", "default",
       sheets + "##\n" + Tsv(set.LambdaSpectrumGrid) + "##\n" + Tsv(set.ThetaSpectrumGrid));
  Seed("parameter_sheet", "spectra",
       sheets + "##\n\t\t\n1\t0.5\t0.2\n2\t0.6\t0.8\n##\n\t\t\n1\t0.1\t1\n");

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
  // Scripts, and the command names as a dictionary for the fuzzer.
  Seed("script", "spectra",
       "addspectre[1,\"R\",5,1,1];\r\naddpoint1D[R,10,1,4];\r\nscalMult1D[R,2,\"S\"];\r\n"
       "Smooth1D[S,3,\"T\"];\r\nsaveToASCII1D[T,\"t.txt\",\"c\"];\r\n");
  Seed("script", "map",
       "addspectre[2,\"M\",4,3,1];\r\nSmooth2D[M,3,\"N\"];\r\nadd2D[M,N,\"P\"];\r\n"
       "SaveSpectre2D[P,\"p.2D\"];\r\nopenspectre[2,\"p.2D\",\"Q\"];\r\n");
  Seed("script", "control",
       "x=1;\r\nLA:\r\nx=x+1;\r\nif x<5 then goto LA;\r\nsetString[@s,\"a\"];\r\n"
       "setTab[@t,2,1,2,3];\r\naddcomment[\"x: \",x];\r\n");
  {
    // A libFuzzer dictionary: one quoted entry per line. The "\\x0d\\x0a" written here reaches the
    // file as the text \x0d\x0a, which the dictionary syntax reads as CR LF.
    std::ofstream dict(gOut / "script.dict", std::ios::trunc);
    for (const ScriptCommandEntry& entry : ScriptCommandTable())
      dict << '"' << entry.Name << "[\"\n";
    // Entries in the dictionary's own quoting.
    for (const char* word : {"if ", " then ", "goto ", "inc=", "@", ";\\x0d\\x0a", "\\\"", "LA:"})
      dict << '"' << word << "\"\n";
  }

  // The graph windows' readers.
  Seed("graph_readers", "headered", Selector(0) + "curve\n3\n0.1 1\n0.2 2\n0.3 3\n");
  Seed("graph_readers", "dot00", Selector(1) + "curve\n0.1 1\n0.2 2\n");
  Seed("graph_readers", "listing",
       Selector(2) + "PSD_counter_1 = 12\"\nPSD_counter_2 = 7\"\nOutput file: 'mcstas.sci'\n");
  Seed("graph_readers", "contour_listing",
       Selector(3) + "PSD_counter_1 = 12\"\nPSD_counter_2 = 7\"\nOutput file: 'mcstas.sci'\n");
  Seed("graph_readers", "four_columns", Selector(4) + "0 0 0 1\n1 0 0 2\n0 1 0 3\n1 1 0 4\n");
  Seed("graph_readers", "image128", Selector(5) + image);
  Seed("graph_readers", "image64", Selector(6) + image.substr(0, 8548));
  Seed("graph_readers", "binary2d", Selector(7) + Bytes(work / "b.2D"));
  {
    spectre cube = Sample(2, 2);
    // Reallocated as 2×2×2 so that the binary writer produces a three-dimensional file.
    cube.Allocate(2, 2, 2);
    SaveSpectrumBinary(cube, (work / "c.3D").string());
  }
  Seed("graph_readers", "binary3d", Selector(8) + Bytes(work / "c.3D"));
  Seed("graph_readers", "hadas",
       Selector(9) +
           "1\n2\n3\n\xff"
           "1\n1\n2\n\xff"
           "5\n6\n7\n\xff"
           "0.1\n0.1\n0.2\n");
  Seed("graph_readers", "orvik", Selector(10) + "1 1 5 0.1\n2 1 6 0.1\n\n3 2 7 0.2\n");

  // The simulation window's files.
  Seed("simulation_files", "distribution", Selector(0) + Selector(1) + "lambda\n0.5\t1\n0.6,2\n");
  Seed("simulation_files", "pnr_result",
       Selector(1) + Selector(0) + "1.5\n10\n3.5\n0\n1\n90\n0\n0.3\n2\n0\n0\n0\n0\n0.2\n");
  Seed("simulation_files", "ref_curves",
       Selector(2) + Selector(2) +
           "0.1 1\n0.2 0.5\n\xff"
           "0.1 1\n0.2 0.4\n\xff"
           "0.1 0\n0.2 0\n\xff"
           "0.1 0\n0.2 0\n");
  {
    TSimDialogStates dialogs;
    dialogs.DataFileOpen = {work.string(), "data.dat"};
    dialogs.FitFileOpen = {work.string(), "fit.xls"};
    Seed("simulation_files", "settings",
         Selector(3) + Selector(0) + Written(work / "Veltrane.par", [&](const std::string& f) {
           WriteSimSettingsFile(f, dialogs);
         }));
  }
  Seed("simulation_files", "material",
       Selector(4) + Selector(0) + "Nickel\n9.14\n10.3\n\n28 8048\n-0.5 8048\n0.6\n");
  Seed("simulation_files", "form_factors",
       Selector(5) + Selector(100) + "E f1 f2\n10 1 2\n1000 3 4\n30000 5 6\n");

  // Saves into existing files: the program's own NeXus and HDF files, and a
  // damaged one.
  for (int kind = 0; kind < 4; ++kind) {
    // Bit 0 of kind picks HDF over NeXus and bit 1 picks a 4×3 sample over 4×1; kind 3 is thus a
    // 2D HDF file. The selector byte equals kind, and the files are w0 to w3.
    const bool hdf = kind & 1, twoD = kind & 2;
    const spectre sample = Sample(4, twoD ? 3 : 1);
    const std::string file = (work / ("w" + std::to_string(kind))).string();
    hdf ? SaveSpectrumHdf(sample, file) : SaveSpectrumNeXus(sample, file);
    Seed("nexus_write", "own" + std::to_string(kind), Selector(kind) + Bytes(file));
  }
  // The first byte of the nexus_checked regression input is dropped and replaced by Selector(0).
  Seed("nexus_write", "damaged",
       Selector(0) +
           Bytes(source / "tests/fuzz/regressions/nexus_checked/hdf5_signature_then_garbage")
               .substr(1));

  // The checker's reports: a read of each layout, a refusal, and the
  // announcement of its work.
  {
    // A one-dimensional read of three points, then changed below into a 3×2 map with a monitor.
    TNexusRead read;
    read.nx = 3;
    read.x = {0.1, 0.2, 0.3};
    read.values = {1, -2, 3.5e-7};
    read.typeX = "deg";
    TNexusCheckReport report;
    report.loaded = true;
    report.data = NexusReadText(read);
    Seed("nexus_transfer", "read", Selector(0) + NexusCheckReportText(report));
    read.twoD = true;
    read.ny = 2;
    read.y = {5, 6};
    read.values = {1, 2, 3, 4, 5, 6};
    // The backslash and newline in the unit are there to exercise the report's escaping.
    read.typeY = "mm\\\n";
    read.hasMonitor = true;
    read.monitor = -7;
    report.data = NexusReadText(read);
    report.messages = {{MsgKind::Information, "Types do not match"}};
    Seed("nexus_transfer", "lab",
         Selector(0) + NexusCheckWorkText(12) + NexusCheckReportText(report));
    // Reset to a default report, so the refusal carries only its message and no data.
    report = TNexusCheckReport{};
    report.messages = {{MsgKind::Error, "Cannot open file x:\nline\\"}};
    Seed("nexus_transfer", "refused", Selector(0) + NexusCheckReportText(report));
    Seed("nexus_transfer", "work", Selector(1) + NexusCheckWorkText(150000));
    // Dictionary entries for the transfer text, in the same quoting as script.dict.
    std::ofstream dict(gOut / "nexus_transfer.dict", std::ios::trunc);
    for (const char* word :
         {"message error ", "message information ", "data ", "end loaded\\x0a", "end refused\\x0a",
          "nexus-read\\x0a", "work ", "\\\\n", "0x1p+0\\x0a"})
      dict << '"' << word << "\"\n";
  }

  // Printed only after every seed and both dictionaries have been written.
  std::printf("fuzz_seeds: corpora written into %s\n", gOut.string().c_str());
  return 0;
}
