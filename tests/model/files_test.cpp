// Curve files, ".00" files and the clipboard text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/ReflectivityFiles.h"
#include "platform/NumberText.h"
#include "platform/Services.h"
#include "platform/TextLines.h"
#include "spectra/CurveTextFiles.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    dir = fs::temp_directory_path() /
          ("model_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    auto service = std::make_unique<RecordingMessageService>();
    messages = service.get();
    SetMessageService(std::move(service));
    p.CentralLambda = 0.5e-9;
    p.Weighting = "log";
  }
  ~FilesTest() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path file = dir / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
  RecordingMessageService* messages = nullptr;
  TExperimentalParameters p;
};

TEST_F(FilesTest, SavedFileReadsBack) {
  TDataReflectivity a;
  a.Comment = "Ni on glass";
  a.Particles = "neutrons";
  a.Polarisation = "non polarised";
  a.AbscissaUnits = "deg";
  a.TimeOfFlight = true;
  a.Abscissa = {0.1, 0.25, 1.5};
  a.R = {0.999999998, 0.5, 1.25e-7};
  const fs::path file = dir / "curve.dat";
  a.SaveDataFile(file);
  EXPECT_EQ(Read(file),
            "# Comment = Ni on glass\r\n# Particles = neutrons\r\n# Polarisation = non "
            "polarised\r\n# Abscisses = deg\r\n# TimeOfFlight = true\r\n0.1\t0.999999998\r\n"
            "0.25\t0.5\r\n1.5\t1.25E-7\r\n");

  TDataReflectivity b;
  b.LoadDataFile(p, file);
  EXPECT_EQ(b.Comment, "Ni on glass");
  EXPECT_EQ(p.DataComment, "Ni on glass");
  EXPECT_EQ(b.Particles, "neutrons");
  EXPECT_EQ(p.Polarisation, "non polarised");
  EXPECT_TRUE(b.TimeOfFlight);
  EXPECT_EQ(b.Abscissa, a.Abscissa);
  EXPECT_EQ(b.R, a.R);
  EXPECT_FALSE(b.HasErrorBars);
  EXPECT_EQ(p.Weighting, "linear");
  EXPECT_DOUBLE_EQ(b.Theta[1], 0.25 * kPi / 180);
  EXPECT_DOUBLE_EQ(b.Qz[1], 4 * kPi / 0.5e-9 * std::sin(0.25 * kPi / 180));
  EXPECT_EQ(b.Rup.size(), 3u);  // every read vector is cut alike
  EXPECT_TRUE(messages->texts.empty());
}

TEST_F(FilesTest, ChannelLayoutsByMode) {
  // Spin-flip with errors: one flip column serves both flip channels.
  const fs::path sf = Write("sf.dat",
                            "# Polarisation = with spin-flip\n# Abscisses = nm-1\n"
                            "0.1\t0.9\t0.01\t0.8\t0.02\t0.1\t0.001\n");
  TDataReflectivity c;
  c.LoadDataFile(p, sf);
  EXPECT_TRUE(c.HasErrorBars);
  EXPECT_EQ(c.Ruu[0], 0.9);
  EXPECT_EQ(c.DRdd[0], 0.02);
  EXPECT_EQ(c.Rud[0], 0.1);
  EXPECT_EQ(c.Rdu[0], 0.1);
  EXPECT_EQ(c.DRdu[0], 0.001);
  EXPECT_EQ(c.Qz[0], 1e8);
  EXPECT_EQ(p.Weighting, "log");  // a line with errors keeps the weighting

  const fs::path hf = Write("hf.dat",
                            "# Polarisation = with SF high field\r\n"
                            "0.2,0.9,0.8,0.3,0.4\r\n");
  c.LoadDataFile(p, hf);
  EXPECT_FALSE(c.HasErrorBars);
  EXPECT_EQ(c.Rud[0], 0.3);  // the +- column
  EXPECT_EQ(c.Rdu[0], 0.4);
}

// Each reader records the channels its file or text fills; the others, sized
// to the point count with zeros (or kept from an earlier read), hold no value.
// The record goes with the curves through a copy and a range cut.
TEST_F(FilesTest, EachReaderRecordsTheChannelsItFilled) {
  const char* const names[] = {"R", "Rup", "Rdo", "Ruu", "Rdd", "Rud", "Rdu"};
  struct Case {
    const char* mode;
    const char* line;  // one point after the header
    std::vector<std::string> held;
  } cases[] = {
      {"non polarised", "0.5\t0.9\t0.01", {"R"}},
      {"polarised", "0.5\t0.9\t0.8", {"Rup", "Rdo"}},
      {"with spin-flip", "0.5\t0.9\t0.8\t0.1", {"Ruu", "Rdd", "Rud", "Rdu"}},
      {"with SF high field", "0.5\t0.9\t0.8\t0.1\t0.2", {"Ruu", "Rdd", "Rud", "Rdu"}},
  };
  auto expectHeld = [&](const TDataReflectivity& c, const std::vector<std::string>& held) {
    for (const char* name : names) {
      const bool is = std::find(held.begin(), held.end(), name) != held.end();
      EXPECT_EQ(c.HeldValues(name), is ? c.Abscissa.size() : 0u) << name;
    }
  };
  TDataReflectivity c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    const std::string text = std::string(k.line) + "\r\n0.7" + (k.line + 3) + "\r\n";
    c.LoadDataFile(p, Write("data.txt", std::string("# Polarisation = ") + k.mode +
                                            "\r\n# Abscisses = deg\r\n" + text));
    ASSERT_EQ(c.Abscissa.size(), 2u);
    EXPECT_EQ(c.R.size(), 2u);  // every channel is sized to the points
    EXPECT_EQ(c.HeldChannels, TDataReflectivity::ModeChannels(k.mode));
    expectHeld(c, k.held);
    TDataReflectivity cut;
    cut.CopyFrom(c);
    cut.RestrictToRange(0.6, 1);
    ASSERT_EQ(cut.Abscissa.size(), 1u);
    expectHeld(cut, k.held);

    TDataReflectivity pasted = c;
    pasted.Polarisation = k.mode;
    pasted.PasteFromClipboard(p, text);
    expectHeld(pasted, k.held);

    // A ".00" file after it holds R alone.
    TDataReflectivity haldu = c;
    haldu.LoadHalduFile(p, Write("run.00", "title\r\n0.01 0.9 0.05\r\n0.02 0.5 0.03\r\n"));
    expectHeld(haldu, {"R"});
  }
}

TEST_F(FilesTest, HeaderRules) {
  const fs::path file = Write("h.dat",
                              "#Polarisation=polarised\n"  // key includes "=..." : ignored
                              "# Particles = Neutrons\n"   // wrong case: message
                              "#\tTIMEOFFLIGHT = TRUE\n"
                              "# abscisses = degrees\n"
                              "# Comment =   with trailing  \n"
                              "0.1\t0.9\t\n"  // trailing tab: an error of 0
                              "\n"
                              "0\t5\n"  // abscissa 0 skipped
                              "0.2\t0.7\t0.07\n");
  TDataReflectivity c;
  c.Polarisation = "non polarised";
  c.AbscissaUnits = "deg";
  p.Polarisation = "non polarised";
  p.Particles = "xrays";
  c.LoadDataFile(p, file);
  EXPECT_EQ(c.Polarisation, "non polarised");
  EXPECT_EQ(p.Particles, "xrays");
  EXPECT_TRUE(c.TimeOfFlight);
  EXPECT_TRUE(p.TimeOfFlight);
  EXPECT_EQ(c.Comment, "with trailing  ");
  ASSERT_EQ(messages->texts.size(), 2u);
  EXPECT_EQ(messages->texts[0], "Particles type not recognized, choose <neutrons> or <xrays>");
  EXPECT_EQ(messages->texts[1], "Abscisses type not recognized, choose <deg> or <nm-1>");
  EXPECT_EQ(messages->kinds[0], MsgKind::Information);
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(c.DR, (std::vector<double>{0, 0.07}));
  EXPECT_TRUE(c.HasErrorBars);
}

TEST_F(FilesTest, BadFilesRaiseAndKeepTheCurves) {
  TDataReflectivity c;
  c.Polarisation = "non polarised";
  c.AbscissaUnits = "deg";
  c.Abscissa = {1, 2};
  c.R = {3, 4};
  const fs::path eleven = Write("eleven.dat", "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\n");
  EXPECT_THROW(c.LoadDataFile(p, eleven), ERangeError);
  std::string many;
  for (int i = 1; i <= 5001; ++i) many += std::to_string(i) + "\t0.5\r\n";
  const fs::path big = Write("big.dat", "# Comment = big\r\n" + many);
  EXPECT_THROW(c.LoadDataFile(p, big), ERangeError);
  EXPECT_THROW(c.LoadDataFile(p, dir / "missing.dat"), EModelError);
  EXPECT_EQ(c.Abscissa, (std::vector<double>{1, 2}));
  EXPECT_EQ(c.R, (std::vector<double>{3, 4}));
  EXPECT_EQ(c.Comment, "");
  EXPECT_EQ(p.Weighting, "log");
  // 5000 points are fine.
  many.clear();
  for (int i = 1; i <= 5000; ++i) many += std::to_string(i) + "\t0.5\n";
  c.LoadDataFile(p, Write("max.dat", many));
  EXPECT_EQ(c.Abscissa.size(), 5000u);
}

// The limits of the data files are said plainly, with the file and the line.
TEST_F(FilesTest, LimitMessagesNameTheFileAndTheLine) {
  std::string points = "# Comment = big\r\n";
  for (int i = 1; i <= 5001; ++i) points += std::to_string(i) + "\t0.5\r\n";
  std::string halduLines = "header\n";
  for (int i = 1; i <= 1001; ++i) halduLines += "0.01 0.5 0.1\n";
  const struct {
    const char* name;
    std::string bytes;
    bool haldu;
    std::string message;  // after the quoted file name
  } cases[] = {
      {"eleven.dat", "0.1\t1\n0.2\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\n", false,
       "\", line 2: 11 fields (at most 10 on a line"},
      {"big.dat", points, false, "\", line 5002: more than 5000 points (at most 5000)"},
      {"big.00", halduLines, true, "\", line 1002: more than 1000 data lines (at most 1000)"},
  };
  for (const auto& k : cases) {
    TDataReflectivity c;
    c.Polarisation = "non polarised";
    c.AbscissaUnits = "deg";
    const fs::path file = Write(k.name, k.bytes);
    try {
      if (k.haldu) {
        c.LoadHalduFile(p, file);
      } else {
        c.LoadDataFile(p, file);
      }
      ADD_FAILURE() << k.name;
    } catch (const ERangeError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"" + file.string() + k.message), std::string::npos) << text;
      EXPECT_EQ(text.find("Range check"), std::string::npos) << text;
      EXPECT_EQ(text.find("Indx"), std::string::npos) << text;
    }
  }
}

// A text that is no data file is refused for the number of fields of its
// first long line, in words that speak of fields; a line of at most ten fields
// is read, a field that is not a number reading as 0 without a word.
TEST_F(FilesTest, ALineIsRefusedForItsFieldsAndShorterLinesAreRead) {
  const fs::path prose =
      Write("notes.txt",
            "Neutron reflectometry measures the reflected intensity as a function of the "
            "momentum transfer\r\nperpendicular to the surface of the film.\r\n");
  TDataReflectivity c;
  c.Polarisation = "non polarised";
  c.AbscissaUnits = "deg";
  c.Abscissa = {1, 2};
  c.R = {3, 4};
  p.Polarisation = "non polarised";
  p.AbscissaUnits = "deg";
  try {
    c.LoadDataFile(p, prose);
    ADD_FAILURE() << "read without error";
  } catch (const ERangeError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("\"" + prose.string() + "\", line 1: 13 fields"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("number"), std::string::npos) << text;
  }
  EXPECT_EQ(c.Abscissa, (std::vector<double>{1, 2}));
  EXPECT_EQ(c.R, (std::vector<double>{3, 4}));

  c.LoadDataFile(p, Write("titled.txt",
                          "Reflectivity of the nickel film on glass\r\n0.1\t0.9\tn/a\r\n"
                          "0.2,0.5,0.02\r\n0.3\tlow\r\n"));
  EXPECT_TRUE(messages->texts.empty());
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(c.R, (std::vector<double>{0.9, 0.5, 0}));
  EXPECT_EQ(c.DR[0], 0);
  EXPECT_EQ(c.DR[1], 0.02);
  // Ten fields are the most a line holds.
  c.LoadDataFile(p, Write("ten.txt", "0.1\t0.9\t0.01\t1\t2\t3\t4\t5\t6\t7\r\n"));
  EXPECT_EQ(c.R, (std::vector<double>{0.9}));
}

TEST_F(FilesTest, BlankSeparatedAndHeaderlessFilesRead) {
  // Columns aligned by blanks; a first file without header takes the window's
  // mode and unit (held by p).
  const fs::path blanks = Write("blanks.txt", "  0.1  0.9 0.01\r\n0.2 0.5   0.02\r\n\r\n");
  TDataReflectivity c;
  p.Polarisation = "non polarised";
  p.AbscissaUnits = "deg";
  c.LoadDataFile(p, blanks);
  EXPECT_EQ(c.Polarisation, "non polarised");
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(c.R, (std::vector<double>{0.9, 0.5}));
  EXPECT_EQ(c.DR, (std::vector<double>{0.01, 0.02}));
  EXPECT_TRUE(c.HasErrorBars);
  EXPECT_DOUBLE_EQ(c.Theta[0], 0.1 * kPi / 180);

  TDataReflectivity d;
  d.LoadDataFile(p, Write("tabs.txt", "0.1\t0.9\n0.2\t0.5\n"));
  EXPECT_EQ(d.R, (std::vector<double>{0.9, 0.5}));
  EXPECT_FALSE(d.HasErrorBars);

  // A header-less file whose columns fit one layout only is read in the mode
  // the window shows.
  TDataReflectivity sf;
  p.Polarisation = "with spin-flip";
  p.AbscissaUnits = "nm-1";
  sf.LoadDataFile(p, Write("sf.txt", "0.1\t0.9\t0.8\t0.1\n"));
  EXPECT_EQ(sf.Polarisation, "with spin-flip");
  EXPECT_EQ(sf.Rud, (std::vector<double>{0.1}));
  EXPECT_EQ(sf.Qz, (std::vector<double>{1e8}));

  // After a polarised file, "non polarised" chosen in the window reads
  // theta R dR as such.
  sf.Polarisation = "polarised";
  p.Polarisation = "non polarised";
  sf.LoadDataFile(p, Write("trdr.txt", "0.1 0.9 0.01\n"));
  EXPECT_EQ(sf.Polarisation, "non polarised");
  EXPECT_EQ(sf.R, (std::vector<double>{0.9}));
  EXPECT_EQ(sf.DR, (std::vector<double>{0.01}));
}

// LF, CR LF and a lone CR (old Macintosh editors) each end a line: a file
// with or without a header gives every point, the error bars none.
TEST_F(FilesTest, EveryKindOfLineEndEndsALine) {
  std::vector<std::pair<double, double>> five = {
      {0.1, 0.99}, {0.2, 0.9}, {0.3, 0.7}, {0.4, 0.5}, {0.5, 0.3}};
  std::vector<std::pair<double, double>> twelve;
  for (int k = 1; k <= 12; ++k) twelve.emplace_back(k / 20.0, k / 100.0);
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    for (const auto* points : {&five, &twelve}) {
      for (const bool header : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << (end == "\r"   ? "CR"
                         : end == "\n" ? "LF"
                                       : "CR LF")
                     << ", " << points->size() << " points" << (header ? ", header" : ""));
        std::string text;
        if (header) text = "# Polarisation = non polarised" + end + "# Abscisses = deg" + end;
        std::vector<double> x, r;
        for (const auto& [px, pr] : *points) {
          text += numtext::General(px) + "\t" + numtext::General(pr) + end;
          x.push_back(px);
          r.push_back(pr);
        }
        TDataReflectivity c;
        p.Polarisation = "non polarised";
        p.AbscissaUnits = "deg";
        c.LoadDataFile(p, Write("ends.txt", text));
        EXPECT_EQ(c.Abscissa, x);
        EXPECT_EQ(c.R, r);
        EXPECT_FALSE(c.HasErrorBars);
      }
    }
  }
}

// A UTF-8 byte-order mark before the first line is no part of it: a first
// data line keeps its point, a first header line its setting.
TEST_F(FilesTest, AByteOrderMarkIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  TDataReflectivity c;
  p.Polarisation = "non polarised";
  p.AbscissaUnits = "deg";
  c.LoadDataFile(p, Write("data_first.txt", bom + "0.1\t0.9\r\n0.2\t0.5\r\n0.3\t0.2\r\n"));
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(c.R, (std::vector<double>{0.9, 0.5, 0.2}));
  c.LoadDataFile(
      p, Write("header_first.txt", bom + "# Polarisation = polarised\r\n# Abscisses = nm-1\r\n"
                                         "0.1\t0.9\t0.8\r\n"));
  EXPECT_TRUE(messages->texts.empty());
  EXPECT_EQ(c.Polarisation, "polarised");
  EXPECT_EQ(p.AbscissaUnits, "nm-1");
  EXPECT_EQ(c.Rdo, (std::vector<double>{0.8}));
}

TEST_F(FilesTest, FilesThatCannotBeReadRightAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* curvesMode;  // the mode an earlier file left ("" for none)
    const char* windowMode;  // p.Polarisation
    const char* line;        // the line the message names
    const char* says;
  };
  const Case cases[] = {
      {"empty.txt", "", "", "non polarised", "line 1", "no data point"},
      {"only_header.txt", "# Comment = c\r\n\r\n", "", "non polarised", "line 2", "no data point"},
      {"zero_abscissae.txt", "0\t1\n0\t2\n", "non polarised", "non polarised", "line 2",
       "no data point"},
      {"data.gz", std::string("\x1f\x8b\x08\0\0\0\0\0", 8) + "\x03\xab", "", "non polarised",
       "line 1", "gzip"},
      // The byte would make the line read as an abscissa of 0, skipped.
      {"control_byte.txt",
       "0.1\t0.9\r\n\x1A"
       "0.2\t0.5\r\n0.3\t0.1\r\n",
       "non polarised", "non polarised", "line 2", "(it holds the control byte 0x1A)"},
      {"nul.txt", std::string("0.1\t0.9\n0.2\0\t0.5\n", 17), "non polarised", "non polarised",
       "line 2", "(it holds the control byte 0x00)"},
      {"no_mode.txt", "0.1\t0.9\n", "", "", "line 1", "# Polarisation"},
      {"one_column.txt", "0.1\t0.9\n0.2\n", "non polarised", "non polarised", "line 2",
       "1 column(s)"},
      {"short_polarised.txt", "# Polarisation = polarised\n0.1\t0.9\t\n", "", "", "line 2",
       "x, Rup, Rdo"},
      // theta R dR read after a polarised file: dR would become the spin-down curve.
      {"theta_r_dr.txt", "0.1\t0.9\t0.01\n", "polarised", "polarised", "line 1",
       "\"non polarised\""},
      {"five_columns.txt", "0.1 0.9 0.01 0.8 0.02\n", "with SF high field", "with SF high field",
       "line 1", "\"polarised\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TDataReflectivity c;
    c.Polarisation = k.curvesMode;
    c.AbscissaUnits = "deg";
    c.Comment = "before";
    c.Abscissa = {1, 2};
    c.R = {3, 4};
    p.Polarisation = k.windowMode;
    p.AbscissaUnits = "deg";
    p.DataComment = "before";
    const fs::path file = Write(k.name, k.bytes);
    try {
      c.LoadDataFile(p, file);
      ADD_FAILURE() << "read without error";
    } catch (const EModelError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(file.string()), std::string::npos) << text;
      EXPECT_NE(text.find(k.line), std::string::npos) << text;
      EXPECT_NE(text.find(k.says), std::string::npos) << text;
    }
    EXPECT_EQ(c.Polarisation, k.curvesMode);
    EXPECT_EQ(c.Comment, "before");
    EXPECT_EQ(c.Abscissa, (std::vector<double>{1, 2}));
    EXPECT_EQ(c.R, (std::vector<double>{3, 4}));
    EXPECT_EQ(p.DataComment, "before");
    EXPECT_EQ(p.Weighting, "log");
  }
}

// A ".00" file with no data point after its title is refused as a data file
// without one is: the message names the file, the curves stay as they were.
TEST_F(FilesTest, HalduFileWithoutADataPointIsRefused) {
  const struct {
    const char* name;
    const char* bytes;
    const char* line;
  } cases[] = {
      {"title.00", "HALDU run 17\r\n", "line 1"},
      {"title_no_end.00", "HALDU run 17", "line 1"},
      {"empty.00", "", "line 1"},
      {"blank_lines.00", "HALDU run 17\r\n \t\r\n\r\n", "line 3"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TDataReflectivity c;
    c.Abscissa = {1, 2};
    c.R = {3, 4};
    c.Polarisation = "polarised";
    const fs::path file = Write(k.name, k.bytes);
    try {
      c.LoadHalduFile(p, file);
      ADD_FAILURE() << "read without error";
    } catch (const EModelError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"" + file.string() + "\", " + k.line + ":"), std::string::npos) << text;
      EXPECT_NE(text.find("no data point"), std::string::npos) << text;
    }
    EXPECT_EQ(c.Abscissa, (std::vector<double>{1, 2}));
    EXPECT_EQ(c.R, (std::vector<double>{3, 4}));
    EXPECT_EQ(c.Polarisation, "polarised");
  }
}

// Every data line of a ".00" file begins with three numbers x, R, dR: a line
// of words, a header line or a line of fewer numbers is refused, naming the
// file and the line, and the curves stay as they were. Blank lines are
// skipped, and what follows the third number is not read.
TEST_F(FilesTest, HalduLineWithoutThreeNumbersIsRefused) {
  const struct {
    const char* what;
    const char* data;  // after the title line
    const char* line;
  } refused[] = {
      {"words", "0.01 0.9 0.05\r\nend of data\r\n0.02 0.5 0.03\r\n", "line 3"},
      {"header", "x R dR\r\n0.01 0.9 0.05\r\n", "line 2"},
      {"header after a blank line", "\r\n# Polarisation = non polarised\r\n0.01 0.9 0.05\r\n",
       "line 3"},
      {"two numbers", "0.01 0.9 0.05\r\n0.02 0.5\r\n", "line 3"},
      {"one number", "0.01\r\n", "line 2"},
      {"a word for dR", "0.01 0.9 n/a\r\n", "line 2"},
      {"a word after x", "0.01s 0.9 0.05\r\n", "line 2"},
      {"an empty field", "0.01,,0.9,0.05\r\n", "line 2"},
      {"two commas among blanks", "0.01 , , 0.9 0.05\r\n", "line 2"},
      {"a leading comma", ",0.01 0.9 0.05\r\n", "line 2"},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.what);
    TDataReflectivity c;
    c.Abscissa = {1, 2};
    c.R = {3, 4};
    c.DR = {5, 6};
    c.Polarisation = "polarised";
    const fs::path file = Write("words.00", std::string("HALDU run 17\r\n") + k.data);
    try {
      c.LoadHalduFile(p, file);
      ADD_FAILURE() << "read without error";
    } catch (const EModelError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"" + file.string() + "\", " + k.line + ":"), std::string::npos) << text;
      EXPECT_NE(text.find("three numbers x, R, dR"), std::string::npos) << text;
    }
    EXPECT_EQ(c.Abscissa, (std::vector<double>{1, 2}));
    EXPECT_EQ(c.R, (std::vector<double>{3, 4}));
    EXPECT_EQ(c.DR, (std::vector<double>{5, 6}));
    EXPECT_EQ(c.Polarisation, "polarised");
  }

  // Fields are separated by any run of blanks and tabs holding at most one
  // comma; blanks and tabs before the first field are skipped. Numbers
  // separated by commas alone are read as written, whole numbers among them.
  const struct {
    const char* what;
    const char* line;
    double x, r, dr;
  } read[] = {
      {"a blank and a tab", "0.01 \t0.9 \t0.05", 0.01, 0.9, 0.05},
      {"a leading tab", "\t0.01 0.9 0.05", 0.01, 0.9, 0.05},
      {"a blank before each comma", "0.01 ,0.9 ,0.05", 0.01, 0.9, 0.05},
      {"a comma among tabs and blanks", "0.01\t, 0.9 \t,\t0.05", 0.01, 0.9, 0.05},
      {"a tab and a blank before the first field", " \t 0.01\t\t0.9   0.05 ", 0.01, 0.9, 0.05},
      {"commas, R and dR whole", "0.3,0,0", 0.3, 0, 0},
      {"commas, every number whole", "2,1,0", 2, 1, 0},
      {"commas, 1 2 3", "1,2,3", 1, 2, 3},
      {"commas, R 1 and dR with an exponent", "0.001,1,1e-05", 0.001, 1, 1e-05},
      {"commas, R 1 and dR with a capital exponent", "0.02,1,3E-2", 0.02, 1, 3e-2},
      {"commas, dR 0", "0.01,1,0", 0.01, 1, 0},
      {"a comma and a blank after each number", "0.3, 0, 0", 0.3, 0, 0},
      {"commas, then a note with a comma", "0.001,1,1e-05 slit 1,5 mm", 0.001, 1, 1e-05},
  };
  // The curve window's "Read From .00" takes the same x and R from each line.
  for (const auto& k : read) {
    SCOPED_TRACE(k.what);
    const fs::path file = Write("fields.00", std::string("HALDU run 17\r\n") + k.line + "\r\n");
    TDataReflectivity c;
    try {
      c.LoadHalduFile(p, file);
    } catch (const EModelError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(c.Abscissa.size(), 1u);
    EXPECT_DOUBLE_EQ(c.Abscissa[0], 20 * k.x);
    EXPECT_EQ(c.R, (std::vector<double>{k.r}));
    EXPECT_EQ(c.DR, (std::vector<double>{k.dr}));
    try {
      const TCurveTable t = ReadDot00CurveTable(file.string());
      EXPECT_EQ(t.X, (std::vector<double>{k.x}));
      EXPECT_EQ(t.Value, (std::vector<double>{k.r}));
    } catch (const ESpectrumError& e) {
      ADD_FAILURE() << e.what();
    }
  }

  // Empty lines and lines of blanks and tabs, before, between and after the
  // points, are skipped by both readers.
  const fs::path notes = Write("notes.00",
                               "HALDU run 17\r\n\r\n 0.01  0.9  0.05 first point\r\n  \t \r\n"
                               "0.02,0.5,0.03,7\r\n\r\n0.03\t0.1\t0.01cps\r\n\t\r\n"
                               "-0.04 +1e-2 2E-3\r\n\r\n \r\n");
  TDataReflectivity c;
  c.LoadHalduFile(p, notes);
  EXPECT_EQ(c.R, (std::vector<double>{1e-2, 0.1, 0.5, 0.9}));
  EXPECT_EQ(c.DR, (std::vector<double>{2e-3, 0.01, 0.03, 0.05}));
  EXPECT_DOUBLE_EQ(c.Abscissa[0], -0.8);
  const TCurveTable t = ReadDot00CurveTable(notes.string());
  EXPECT_EQ(t.X, (std::vector<double>{0.01, 0.02, 0.03, -0.04}));
  EXPECT_EQ(t.Value, (std::vector<double>{0.9, 0.5, 0.1, 1e-2}));
}

// A ".00" file writes its numbers with a decimal point and may separate them
// with commas: a number written with a decimal comma would split in two
// ("0,01 0,9 0,05" read as x 0, R 1, dR 0), so its line is refused, naming
// the file, the line and the number, and the curves stay as they were. Commas
// between numbers with a point ("0.02,0.5,0.03,7") still separate them.
TEST_F(FilesTest, HalduLineWithADecimalCommaIsRefused) {
  const struct {
    const char* what;
    const char* line;
    const char* number;
  } refused[] = {
      {"every number", "0,01 0,9 0,05", "0,01"},
      {"tabs between", "0,01\t0,9\t0,05", "0,01"},
      {"R only", "0.01 0,9 0.05", "0,9"},
      {"dR only, then a note", "0.01 0.9 0,05 first point", "0,05"},
      {"with an exponent", "0.01 0.9 5,1E-3", "5,1E-3"},
      {"x with an exponent", "5,1E-3 0.9 0.05", "5,1E-3"},
      {"x, then points", "0,5 0.9 0.05", "0,5"},
      {"a comma and a blank after x", "0,01, 0.9 0.05", "0,01"},
      {"a sign and commas between", "-0,01, 0,9, 0,05", "-0,01"},
      {"dR followed by its unit", "0.01\t0.9\t1,5cps", "1,5cps"},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(k.what);
    TDataReflectivity c;
    c.Abscissa = {1, 2};
    c.R = {3, 4};
    c.DR = {5, 6};
    const fs::path file =
        Write("comma.00", std::string("HALDU run 17\r\n0.02 0.5 0.03\r\n") + k.line + "\r\n");
    try {
      c.LoadHalduFile(p, file);
      ADD_FAILURE() << "read without error";
    } catch (const EModelError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"" + file.string() + "\", line 3:"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string(k.number) + " is written with a decimal comma; the numbers "
                                                  "of a .00 file have a decimal point"),
                std::string::npos)
          << text;
    }
    EXPECT_EQ(c.Abscissa, (std::vector<double>{1, 2}));
    EXPECT_EQ(c.R, (std::vector<double>{3, 4}));
    EXPECT_EQ(c.DR, (std::vector<double>{5, 6}));
    // The curve window's reader refuses the line alike.
    try {
      ReadDot00CurveTable(file.string());
      ADD_FAILURE() << "read without error by the curve reader";
    } catch (const ESpectrumError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("\"" + file.string() + "\", line 3:"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string(k.number) + " is written with a decimal comma"),
                std::string::npos)
          << text;
    }
  }

  // Commas between numbers alone separate them, whole numbers included; a
  // comma in the note after dR is not read.
  TDataReflectivity c;
  c.LoadHalduFile(p, Write("points.00",
                           "HALDU run 17\r\n0.01,0.9,0.05,7\r\n0.02,1,0.03\r\n"
                           "0.03 0.1 0.01 slit 1,5 mm\r\n"));
  EXPECT_EQ(c.R, (std::vector<double>{0.1, 1, 0.9}));
  EXPECT_EQ(c.DR, (std::vector<double>{0.01, 0.03, 0.05}));
}

TEST_F(FilesTest, HalduFileIsStoredLastLineFirst) {
  const fs::path file = Write("run.00",
                              "HALDU run 17\r\n0.01 0.9 0.01\r\n0.02,0.5,0.02\r\n"
                              "0.03\t0.1\t0.03\r\n");
  TDataReflectivity c;
  c.Comment = "kept";
  c.HasErrorBars = true;
  p.CentralLambda = 0.5e-9;
  c.LoadHalduFile(p, file);
  EXPECT_EQ(c.Particles, "neutrons");
  EXPECT_EQ(c.Polarisation, "non polarised");
  EXPECT_EQ(c.AbscissaUnits, "nm-1");
  EXPECT_FALSE(c.TimeOfFlight);
  ASSERT_EQ(c.Abscissa.size(), 3u);
  EXPECT_NEAR(c.Abscissa[0], 0.6, 1e-15);
  EXPECT_NEAR(c.Abscissa[1], 0.4, 1e-15);
  EXPECT_NEAR(c.Abscissa[2], 0.2, 1e-15);
  EXPECT_EQ(c.R, (std::vector<double>{0.1, 0.5, 0.9}));
  EXPECT_EQ(c.DR, (std::vector<double>{0.03, 0.02, 0.01}));
  EXPECT_DOUBLE_EQ(c.Qz[2], 0.2e9);
  EXPECT_DOUBLE_EQ(c.Theta[2], std::asin(20 * 0.01 * 1e9 * 0.5e-9 / 4 / kPi));
  EXPECT_EQ(c.Comment, "kept");
  EXPECT_TRUE(c.HasErrorBars);

  // The first line is a title the reader never looks at, whatever bytes it
  // holds; the data lines may end with a lone CR.
  TDataReflectivity t;
  t.LoadHalduFile(p, Write("title.00", std::string("\x1B[1mHALDU\0run\x07\r", 15) +
                                           "0.01 0.9 0.01\r0.02 0.5 0.02\r"));
  EXPECT_EQ(t.R, (std::vector<double>{0.5, 0.9}));

  std::string many = "header\n";
  for (int i = 1; i <= 1001; ++i) many += "0.01 0.5 0.1\n";
  EXPECT_THROW(c.LoadHalduFile(p, Write("big.00", many)), ERangeError);
  EXPECT_EQ(c.Abscissa.size(), 3u);
  // A control byte in a data line would read as x = 0: the file is refused.
  try {
    c.LoadHalduFile(p, Write("eof.00",
                             "HALDU\r\n0.01 0.9 0.01\r\n\x1A"
                             "0.02 0.5 0.02\r\n"));
    ADD_FAILURE() << "read without error";
  } catch (const EModelError& e) {
    EXPECT_NE(std::string(e.what()).find("line 3: this is not a text file (it holds the control "
                                         "byte 0x1A)"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(c.Abscissa.size(), 3u);
}

TEST_F(FilesTest, MeasuredCurveAsSpectrum) {
  Spectres1D.Clear();
  TDataReflectivity c;
  c.Polarisation = "non polarised";
  c.Abscissa = {0.1, 0.2};
  c.R = {0.9, 0.4};
  c.StoreMeasuredAsSpectrum();
  const spectre* s = GetSpectrum(Spectres1D, "Rexp");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 2);
  EXPECT_EQ(s->Points(1, 0, 0).X, 0.2);
  EXPECT_EQ(s->Points(1, 0, 0).Value, 0.4);
  Spectres1D.Clear();
}

TEST(Clipboard, CopiedRowsAreFixedWidthFields) {
  TDataReflectivity c;
  c.Polarisation = "non polarised";
  c.Abscissa = {0.1, 12.5};
  c.R = {0.999999998, 1e-10};
  EXPECT_EQ(c.CopyCurvesToClipboard(), "0.100000000\t0.999999998\r\n12.500000000\t0.000000000\r\n");
  c.Polarisation = "with SF high field";
  c.Ruu = {1, 2};
  c.Rdd = {3, 4};
  c.Rud = {5, 6};
  c.Rdu = {7, 8};
  const std::string text = c.CopyCurvesToClipboard();
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "0.100000000\t1.000000000\t3.000000000\t5.000000000\t7.000000000");
  // No size limit: 3000 rows of a non-polarised curve.
  c.Polarisation = "non polarised";
  c.Abscissa.assign(3000, 0.5);
  c.R.assign(3000, 0.25);
  EXPECT_EQ(c.CopyCurvesToClipboard().size(), 3000u * 25u);
}

// Pasted lines are split as the data-file reader splits a file's lines: at
// tabs, else at commas, else at runs of blanks; headers and notes are no
// points. Each text must read as the same lines read from a data file in the
// same mode, and as its points written tab-separated.
TEST_F(FilesTest, PastedLinesSplitAsTheDataFileReaderSplitsThem) {
  const struct {
    const char* what;
    const char* mode;
    const char* text;
    const char* tabs;  // the same points, tab-separated
    const char* weighting;
  } cases[] = {
      {"blank-separated", "non polarised", "0.3 0.5 0.01\r\n0.5  0.02 0.01\r\n",
       "0.3\t0.5\t0.01\r\n0.5\t0.02\t0.01\r\n", "log"},
      {"blanks at the ends", "non polarised", "0.3 0.5 0.01 \r\n  0.5 0.02 0.01  \r\n",
       "0.3\t0.5\t0.01\r\n0.5\t0.02\t0.01\r\n", "log"},
      {"comma-separated", "non polarised", "0.3,0.5,0.01\n0.5, 0.02 ,0.01\n",
       "0.3\t0.5\t0.01\n0.5\t0.02\t0.01\n", "log"},
      {"a header row", "non polarised", "theta\tR\tdR\r\n0.3\t0.5\t0.01\r\n0.5\t0.02\t0.01\r\n",
       "0.3\t0.5\t0.01\r\n0.5\t0.02\t0.01\r\n", "log"},
      {"a header of blank-separated words", "non polarised",
       "theta  R  dR\r\n0.3 0.5 0.01\r\n0.5 0.02 0.01", "0.3\t0.5\t0.01\r\n0.5\t0.02\t0.01", "log"},
      {"comments and a note row last", "non polarised",
       "# run 12\r\n0.3\t0.5\t0.01\r\n-\t-\r\n0.5\t0.02\t0.01\r\nmeasured on 12 May\r\n",
       "0.3\t0.5\t0.01\r\n0.5\t0.02\t0.01\r\n", "log"},
      {"number forms", "non polarised", "3e-1\t+0.5\t 0.01 \r\n.5\t2E-2\t1e-2\r\n",
       "0.3\t0.5\t0.01\r\n0.5\t0.02\t0.01\r\n", "log"},
      {"an empty field", "non polarised", "0.3\t\t0.01\r\n0.5\t0.02\t0.01\r\n",
       "0.3\t0\t0.01\r\n0.5\t0.02\t0.01\r\n", "log"},
      {"no error columns, blanks", "non polarised", "0.3 0.5\n0.5 0.02\n", "0.3\t0.5\n0.5\t0.02\n",
       "linear"},
      {"polarised, blanks", "polarised",
       "x Rup dRup Rdo dRdo\n0.3 0.5 0.01 0.4 0.02\n0.5 0.2 0.01 0.1 0.02\n",
       "0.3\t0.5\t0.01\t0.4\t0.02\n0.5\t0.2\t0.01\t0.1\t0.02\n", "log"},
      {"with spin-flip, commas", "with spin-flip", "0.3,0.5,0.4,0.1\n0.5,0.2,0.1,0.01\n",
       "0.3\t0.5\t0.4\t0.1\n0.5\t0.2\t0.1\t0.01\n", "linear"},
  };
  const auto vectors = [](const TDataReflectivity& d) {
    return std::vector<std::vector<double>>{d.Abscissa, d.Theta, d.Qz,   d.R,   d.DR,  d.Rup,
                                            d.DRup,     d.Rdo,   d.DRdo, d.Ruu, d.Rdd, d.Rud};
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TDataReflectivity before;
    before.Polarisation = k.mode;
    before.AbscissaUnits = "deg";
    TExperimentalParameters pp = p, pt = p, pf = p;
    pf.Polarisation = k.mode;
    pf.AbscissaUnits = "deg";
    TDataReflectivity pasted = before, tabs = before, file = before;
    pasted.PasteFromClipboard(pp, k.text);
    tabs.PasteFromClipboard(pt, k.tabs);
    file.LoadDataFile(
        pf, Write("pasted.dat", std::string("# Polarisation = ") + k.mode + "\r\n" + k.text));
    ASSERT_EQ(pasted.Abscissa.size(), 2u);
    EXPECT_EQ(pasted.Abscissa, (std::vector<double>{0.3, 0.5}));
    EXPECT_EQ(vectors(pasted), vectors(tabs));
    EXPECT_EQ(vectors(pasted), vectors(file));
    EXPECT_EQ(pp.Weighting, k.weighting);
    EXPECT_EQ(pf.Weighting, k.weighting);
    // Error columns give error bars, as they do to the file.
    EXPECT_EQ(pasted.HasErrorBars, std::string(k.weighting) == "log");
    EXPECT_EQ(pasted.HasErrorBars, file.HasErrorBars);
  }
  // A row whose abscissa is empty or a written 0 stays a point.
  TDataReflectivity c;
  c.Polarisation = "non polarised";
  c.AbscissaUnits = "deg";
  c.PasteFromClipboard(p, "\t0.5\t0.01\r\n0 0.4 0.02\r\n");
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0, 0}));
  EXPECT_EQ(c.R, (std::vector<double>{0.5, 0.4}));
  EXPECT_EQ(c.DR, (std::vector<double>{0.01, 0.02}));
}

// A field that begins like a number but is none, a word where a number is
// due, a non-finite value or too few columns refuses the paste, naming the
// line; the curves and the weighting stay as they were.
TEST_F(FilesTest, PasteRefusesWhatIsNoNumberAndKeepsTheCurves) {
  const struct {
    const char* mode;
    const char* text;
    const char* where;  // the words the message must hold
  } cases[] = {
      {"non polarised", "2theta\tR\tdR\r\n0.3\t0.5\t0.01",
       "The clipboard text, line 1, field 1: \"2theta\""},
      {"non polarised", "0,3\t0,5\t0,01\r\n", "The clipboard text, line 1, field 1: \"0,3\""},
      {"non polarised", "0.3\t0.5\t0.01\r\n\r\n0.5\t0.5abc\t0.01",
       "The clipboard text, line 3, field 2: \"0.5abc\""},
      {"non polarised", "0.3 0,5 0,01", "The clipboard text, line 1, field 1: \"0.3 0\""},
      {"non polarised", "0.3\tnan\t0.01", "field 2: \"nan\""},
      {"non polarised", "0.3\t0.5\tinf", "field 3: \"inf\""},
      {"non polarised", "0.3\t-\t0.01", "field 2: \"-\""},
      {"non polarised", "0.3 - 0.01", "field 2: \"-\""},
      {"non polarised", "0.3\t1e400", "field 2: \"1e400\""},
      {"non polarised", "0.3\r\n0.5\r\n",
       "The clipboard text, line 1: 1 column(s), expected x, R [, dR] for the mode \"non "
       "polarised\""},
      {"non polarised", "0.3\t0.5\r\n0.4\t\t\r\n", "The clipboard text, line 2: 1 column(s)"},
      {"polarised", "0.3 0.5\n", "The clipboard text, line 1: 2 column(s), expected x, Rup, Rdo"},
      {"non polarised", "theta\tR\r\nmeasured on 12 May\r\n",
       "the clipboard holds no data: no line of it begins with a number"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(textlines::EscapeLineEnds(k.text));
    TDataReflectivity c;
    c.Polarisation = k.mode;
    c.AbscissaUnits = "deg";
    TExperimentalParameters pp = p;
    c.PasteFromClipboard(pp,
                         std::string(k.mode) == "polarised" ? "0.1\t0.9\t0.8\r\n" : "0.1\t0.9\r\n");
    const TDataReflectivity kept = c;
    ASSERT_EQ(pp.Weighting, "linear");
    pp.Weighting = "log";
    try {
      c.PasteFromClipboard(pp, k.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(k.where), std::string::npos) << e.what();
    }
    EXPECT_EQ(c.Abscissa, kept.Abscissa);
    EXPECT_EQ(c.R, kept.R);
    EXPECT_EQ(c.Rup, kept.Rup);
    EXPECT_EQ(c.DR, kept.DR);
    EXPECT_EQ(pp.Weighting, "log");
  }
  // The read stops at the 5001st row: a fault after it is never reached.
  TDataReflectivity c;
  c.Polarisation = "non polarised";
  c.AbscissaUnits = "deg";
  std::string many;
  for (int i = 0; i < 5001; ++i) many += "0.1 0.2\n\n";
  try {
    c.PasteFromClipboard(p, many + "0,3\t1\n");
    ADD_FAILURE() << "accepted";
  } catch (const ERangeError& e) {
    EXPECT_NE(std::string(e.what()).find("more than 5000 rows"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(c.Abscissa.empty());
}

// The data's error columns decide the error bars, whatever the curves held
// before: a data file or a paste with error columns, and a ".00" file (whose
// lines always carry dR), mark the curves with error bars; a data file or a
// paste without them does not, and every point's dR is 0, so no error of an
// earlier data set stays under a new point. Data without error columns weight
// the fit "linear"; the others keep the weighting.
TEST_F(FilesTest, TheDataErrorColumnsDecideTheErrorBars) {
  const struct Source {
    const char* what;
    char kind;  // 'f' data file, 'p' paste, 'h' ".00" file
    const char* text;
    bool bars;
    std::vector<double> dR;  // by point, in the order held
  } sources[] = {
      {"a data file of three columns",
       'f',
       "0.1\t0.9\t0.05\r\n0.2\t0.5\t0.04\r\n0.3\t0.1\t0.03\r\n",
       true,
       {0.05, 0.04, 0.03}},
      {"a data file of two columns", 'f', "0.1\t0.9\r\n0.2\t0.5\r\n", false, {0, 0}},
      {"a paste of three columns",
       'p',
       "0.3\t0.5\t0.01\n0.4\t0.2\t0.005\n0.5\t0.1\t0.001\n",
       true,
       {0.01, 0.005, 0.001}},
      {"a paste of two columns",
       'p',
       "0.5 0.01\n0.6 0.02\n0.7 0.03\n0.8 0.04\n",
       false,
       {0, 0, 0, 0}},
      {"a .00 file", 'h', "HALDU run 3\r\n0.01 0.9 0.05\r\n0.02 0.5 0.03\r\n", true, {0.03, 0.05}},
  };
  const auto read = [&](TDataReflectivity& c, TExperimentalParameters& pp, const Source& s) {
    if (s.kind == 'f') {
      c.LoadDataFile(pp, Write("data.txt", std::string("# Polarisation = non polarised\r\n"
                                                       "# Abscisses = deg\r\n") +
                                               s.text));
    } else if (s.kind == 'p') {
      c.PasteFromClipboard(pp, s.text);
    } else {
      c.LoadHalduFile(pp, Write("run.00", s.text));
    }
  };
  for (const Source& before : sources) {
    for (const Source& after : sources) {
      SCOPED_TRACE(std::string(after.what) + " after " + before.what);
      TDataReflectivity c;
      c.Polarisation = "non polarised";
      c.AbscissaUnits = "deg";
      TExperimentalParameters pp = p;
      read(c, pp, before);
      ASSERT_EQ(c.HasErrorBars, before.bars);
      ASSERT_EQ(c.DR, before.dR);
      pp.Weighting = "log";
      read(c, pp, after);
      EXPECT_EQ(c.HasErrorBars, after.bars);
      EXPECT_EQ(c.DR, after.dR);
      EXPECT_EQ(c.R.size(), after.dR.size());
      EXPECT_EQ(pp.Weighting, after.kind == 'h' || after.bars ? "log" : "linear");
    }
  }

  // In every mode: points pasted without error columns after points with
  // them carry no error in any channel.
  const struct {
    const char* mode;
    const char* withErrors;
    const char* plain;
  } modes[] = {
      {"polarised", "0.1\t0.9\t0.01\t0.8\t0.02\n0.2\t0.5\t0.01\t0.4\t0.02\n",
       "0.1 0.9 0.8\n0.2 0.5 0.4\n0.3 0.1 0.05\n"},
      {"with spin-flip", "0.1,0.9,0.01,0.8,0.02,0.1,0.003\n",
       "0.1,0.9,0.8,0.1\n0.2,0.5,0.4,0.05\n"},
      {"with SF high field", "0.1\t0.9\t0.01\t0.8\t0.02\t0.1\t0.003\t0.2\t0.004\n",
       "0.1\t0.9\t0.8\t0.1\t0.2\n0.2\t0.5\t0.4\t0.05\t0.1\n"},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    TDataReflectivity c;
    c.Polarisation = m.mode;
    c.AbscissaUnits = "deg";
    TExperimentalParameters pp = p;
    c.PasteFromClipboard(pp, m.withErrors);
    ASSERT_TRUE(c.HasErrorBars);
    c.PasteFromClipboard(pp, m.plain);
    EXPECT_FALSE(c.HasErrorBars);
    const std::size_t n = c.Abscissa.size();
    for (const std::vector<double>* e :
         {&c.DR, &c.DRup, &c.DRdo, &c.DRuu, &c.DRdd, &c.DRud, &c.DRdu}) {
      EXPECT_EQ(*e, std::vector<double>(n, 0.0));
    }
    c.PasteFromClipboard(pp, m.withErrors);
    EXPECT_TRUE(c.HasErrorBars);
  }
}

// A pasted line of more than nine fields is refused however long it is: its
// split stops at the tenth field, so a line of a hundred thousand fields
// gives ten, whatever separates them. Lines of at most ten fields split
// whole. The data file's reader, which shares the split at runs of blanks,
// still refuses an eleventh field and reads ten.
TEST_F(FilesTest, APastedLineIsSplitNoFurtherThanItsTenthField) {
  for (const std::string separator : {"\t", ",", " ", "   "}) {
    SCOPED_TRACE(textlines::EscapeLineEnds("\"" + separator + "\""));
    std::string line;
    for (int i = 1; i <= 100000; ++i) line += std::to_string(i) + separator;
    std::vector<std::string_view> fields;
    reflfiles::SplitPastedLine(line, fields);
    ASSERT_EQ(fields.size(), 10u);
    for (std::size_t k = 0; k < fields.size(); ++k) EXPECT_EQ(fields[k], std::to_string(k + 1));

    TDataReflectivity c;
    c.Polarisation = "non polarised";
    c.AbscissaUnits = "deg";
    c.PasteFromClipboard(p, "0.1\t0.9\r\n");
    try {
      c.PasteFromClipboard(p, "0.3\t0.5\r\n" + line + "\r\n0.4\t0.2\r\n");
      ADD_FAILURE() << "accepted";
    } catch (const ERangeError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Range check error: line 2 of the clipboard text holds more than 9 fields");
    }
    EXPECT_EQ(c.Abscissa, (std::vector<double>{0.1}));
    EXPECT_EQ(c.R, (std::vector<double>{0.9}));
  }
  const struct {
    const char* line;
    std::vector<std::string_view> fields;
  } whole[] = {
      {"1\t2\t3\t4\t5\t6\t7\t8\t9", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"1\t2\t3\t4\t5\t6\t7\t8\t9\t", {"1", "2", "3", "4", "5", "6", "7", "8", "9", ""}},
      {"1,2,3,4,5,6,7,8,9,10", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {" 1 2  3 4 5 6 7 8 9  ", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"1 2 3 4 5 6 7 8 9 10 ", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"   ", {""}},
  };
  for (const auto& k : whole) {
    SCOPED_TRACE(textlines::EscapeLineEnds(k.line));
    std::vector<std::string_view> fields;
    reflfiles::SplitPastedLine(k.line, fields);
    EXPECT_EQ(fields, k.fields);
  }

  const char* const eleven[] = {"0.1\t0.9\t0.01\t1\t2\t3\t4\t5\t6\t7\t8",
                                "0.1,0.9,0.01,1,2,3,4,5,6,7,8", "0.1 0.9 0.01 1 2 3 4 5 6 7 8"};
  for (const char* text : eleven) {
    SCOPED_TRACE(text);
    TDataReflectivity c;
    TExperimentalParameters pp = p;
    pp.Polarisation = "non polarised";
    pp.AbscissaUnits = "deg";
    const fs::path file = Write("eleven.txt", std::string(text) + "\r\n");
    try {
      c.LoadDataFile(pp, file);
      ADD_FAILURE() << "read without error";
    } catch (const ERangeError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + file.string() + "\", line 1: 11 fields"),
                std::string::npos)
          << e.what();
    }
    std::string ten(text);
    ten.resize(ten.size() - 2);
    c.LoadDataFile(pp, Write("ten.txt", ten + "\r\n"));
    EXPECT_EQ(c.R, (std::vector<double>{0.9}));
    EXPECT_EQ(c.DR, (std::vector<double>{0.01}));
  }
}

class PasteTest : public ::testing::Test {
 protected:
  PasteTest() {
    c.Polarisation = "non polarised";
    c.AbscissaUnits = "deg";
    p.CentralLambda = 0.5e-9;
    p.Weighting = "log";
  }
  TDataReflectivity c;
  TExperimentalParameters p;
};

TEST_F(PasteTest, RowsOfAbscissaAndChannel) {
  c.PasteFromClipboard(p, "0.1\t0.9\r\n0\t0.8\r\n0.3\t0.7\r\n");
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.1, 0, 0.3}));  // abscissa 0 stays
  EXPECT_EQ(c.R, (std::vector<double>{0.9, 0.8, 0.7}));
  EXPECT_EQ(p.Weighting, "linear");
  EXPECT_DOUBLE_EQ(c.Theta[2], 0.3 * kPi / 180);
  // A lone CR ends a row as CR LF and LF do.
  c.PasteFromClipboard(p, "0.1\t0.9\r0.2\t0.8\r0.3\t0.7");
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(c.R, (std::vector<double>{0.9, 0.8, 0.7}));
}

TEST_F(PasteTest, LastRowDecidesErrorColumnsAndLfIsARowEnd) {
  c.Polarisation = "polarised";
  c.PasteFromClipboard(p, "0.1\t0.9\t0.8\n0.2\t0.7\t0.07\t0.6\t0.06\n");
  EXPECT_EQ(c.Rup, (std::vector<double>{0.9, 0.7}));
  EXPECT_EQ(c.DRup, (std::vector<double>{0.8, 0.07}));
  EXPECT_EQ(c.Rdo[1], 0.6);
  EXPECT_EQ(p.Weighting, "log");
  // A last row without its line end is read too.
  c.PasteFromClipboard(p, "0.5\t0.4\t0.3");
  EXPECT_EQ(c.Rup, (std::vector<double>{0.4}));
  EXPECT_EQ(c.Rdo, (std::vector<double>{0.3}));
}

// A line that is empty or holds only blanks and tabs is no point, wherever it
// stands and whatever line ends the text uses: each text reads as the same
// text without those lines, and the last line that holds something decides
// the error columns (and so the weighting).
TEST_F(PasteTest, BlankLinesAreNoPoints) {
  const struct {
    const char* what;
    const char* mode;
    std::string text;  // '~' stands for the line end
  } cases[] = {
      {"one empty line at the end", "non polarised", "0.3\t0.5\t0.07~0.5\t0.02\t0.07~~"},
      {"two empty lines at the end", "non polarised", "0.3\t0.5\t0.07~0.5\t0.02\t0.07~~~"},
      {"an empty line between rows", "non polarised", "0.3\t0.5\t0.03~~0.5\t0.02\t0.03~"},
      {"an empty line first", "non polarised", "~0.3\t0.5\t0.03~0.5\t0.02\t0.03"},
      {"a line of blanks and tabs", "non polarised", "0.3\t0.5\t0.03~ \t ~0.5\t0.02\t0.03~\t~"},
      {"no error columns, empty last line", "non polarised", "0.3\t0.5~0.5\t0.02~~"},
      {"polarised, empty lines", "polarised",
       "~0.1\t0.9\t0.8\t0.09\t0.08~~0.2\t0.7\t0.6\t0.07\t0.06~  ~"},
  };
  const auto vectors = [](const TDataReflectivity& d) {
    return std::vector<std::vector<double>>{d.Abscissa, d.Theta, d.Qz,  d.R,   d.DR,
                                            d.Rup,      d.DRup,  d.Rdo, d.DRdo};
  };
  for (const auto& k : cases) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
      SCOPED_TRACE(std::string(k.what) + (end[0] == '\n' ? ", LF" : end[1] ? ", CR LF" : ", CR"));
      // The reference keeps the rows and drops the blank lines.
      std::string text, kept;
      for (std::size_t from = 0;;) {
        const std::size_t tilde = k.text.find('~', from);
        const std::string line = k.text.substr(from, tilde - from);
        const std::string lineEnd = tilde == std::string::npos ? "" : end;
        text += line + lineEnd;
        if (line.find_first_not_of(" \t") != std::string::npos) kept += line + lineEnd;
        if (tilde == std::string::npos) break;
        from = tilde + 1;
      }
      // Each paste follows an earlier one of other error bars.
      TDataReflectivity blank = c, plain = c;
      blank.Polarisation = plain.Polarisation = k.mode;
      TExperimentalParameters pb = p, pp = p;
      const std::string before = std::string(k.mode) == "polarised"
                                     ? "0.3\t0.5\t0.01\t0.4\t0.01\r\n"
                                     : "0.3\t0.5\t0.01\r\n0.5\t0.02\t0.01\r\n";
      blank.PasteFromClipboard(pb, before);
      plain.PasteFromClipboard(pp, before);
      blank.PasteFromClipboard(pb, text);
      plain.PasteFromClipboard(pp, kept);
      EXPECT_EQ(vectors(blank), vectors(plain));
      EXPECT_EQ(pb.Weighting, pp.Weighting);
      ASSERT_EQ(blank.Abscissa.size(), 2u);
      if (std::string(k.mode) == "polarised") {
        EXPECT_EQ(blank.Rup, (std::vector<double>{0.9, 0.7}));
        EXPECT_EQ(blank.DRdo, (std::vector<double>{0.08, 0.06}));
        EXPECT_EQ(pb.Weighting, "log");
      } else {
        EXPECT_EQ(blank.Abscissa, (std::vector<double>{0.3, 0.5}));
        EXPECT_EQ(blank.R, (std::vector<double>{0.5, 0.02}));
        const bool errors =
            k.text.find("0.03") != std::string::npos || k.text.find("0.07") != std::string::npos;
        EXPECT_EQ(pb.Weighting, errors ? "log" : "linear");
        if (errors) {
          EXPECT_EQ(blank.DR[1], k.text.find("0.07") != std::string::npos ? 0.07 : 0.03);
        }
      }
    }
  }
  // A header line is no point either.
  c.PasteFromClipboard(p, "x\tR\tdR\r\n0.3\t0.5\t0.01\r\n\r\n");
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.3}));
  EXPECT_EQ(c.DR, (std::vector<double>{0.01}));
  // A text of blank lines only holds no data, as a text of one character;
  // the curves and the weighting stay as they were.
  for (const std::string text : {"\r\n\r\n", "\n\n", "\r\r\r", " \t\r\n", "\t\t"}) {
    SCOPED_TRACE(textlines::EscapeLineEnds(text));
    try {
      c.PasteFromClipboard(p, text);
      ADD_FAILURE() << "accepted";
    } catch (const ERangeError& e) {
      EXPECT_NE(std::string(e.what()).find("the clipboard holds no data"), std::string::npos);
    }
    EXPECT_EQ(c.Abscissa, (std::vector<double>{0.3}));
    EXPECT_EQ(p.Weighting, "log");
  }
  // The row limit counts the rows kept: 5000 rows with an empty line after
  // each are read.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "0.1\t0.2\t0.01\r\n\r\n";
  c.PasteFromClipboard(p, many);
  EXPECT_EQ(c.Abscissa.size(), 5000u);
  EXPECT_THROW(c.PasteFromClipboard(p, many + "0.1\t0.2\t0.01\r\n"), ERangeError);
  EXPECT_EQ(c.Abscissa.size(), 5000u);
}

TEST_F(PasteTest, BadTextRaisesAndKeepsTheCurves) {
  c.PasteFromClipboard(p, "0.1\t0.9\r\n");
  EXPECT_THROW(c.PasteFromClipboard(p, "1"), ERangeError);
  EXPECT_THROW(c.PasteFromClipboard(p, "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\r\n"), ERangeError);
  std::string many;
  for (int i = 0; i < 5001; ++i) many += "0.1\t0.2\r\n";
  EXPECT_THROW(c.PasteFromClipboard(p, many), ERangeError);
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.1}));
  EXPECT_EQ(c.R, (std::vector<double>{0.9}));
  c.PasteFromClipboard(p, "1\t2\t3\t4\t5\t6\t7\t8\t9\r\n");  // nine fields are fine
  EXPECT_EQ(c.DR, (std::vector<double>{3}));
}

}  // namespace
