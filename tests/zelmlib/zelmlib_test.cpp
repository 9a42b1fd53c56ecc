#include "zelmlib/zelmlib.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diffuse/KernelModel.h"
#include "platform/NumberText.h"
#include "zelmlib/LectureParametres.h"

namespace fs = std::filesystem;

namespace {

struct Layer {
  double t, nb, nbi, nmag, phi, dphi;
};

// One model, packed as the parameter array or written as "mult.ent".
struct Model {
  double slits[5] = {1.0, 0.5, 20.0, 1450.0, 200.0};
  double polIn[3] = {0.95, 0, 0};
  double polOut[3] = {0.9, 0, 0};
  double lambda = 4.3;
  double angles[4] = {0.0, 40.0, 0.0, 40.0};
  double nnI = 20, nnF = 20;
  std::vector<Layer> top;
  std::vector<Layer> cell = {{200.0, 8.0, 0.002, 4.6, 90.01, 20.0},
                             {50.0, 3.5, 0.001, 0.0, 90.01, 20.0}};
  double nRep = 1;
  std::vector<Layer> below;
  double substrate[5] = {2.07, 0.0, 0.0, 90.01, 20.0};
  double domain = 1.0, magRep = 2, rms = 5.0, corr = 500.0, roughRep = 1;
  double cal[4] = {1.0, 1.0, 1.0, 1.0};

  std::vector<double> Pack() const {
    std::vector<double> p;
    p.insert(p.end(), slits, slits + 5);
    p.insert(p.end(), polIn, polIn + 3);
    p.insert(p.end(), polOut, polOut + 3);
    p.push_back(lambda);
    p.insert(p.end(), angles, angles + 4);
    p.push_back(nnI);
    p.push_back(nnF);
    const auto layers = [&](const std::vector<Layer>& ls) {
      for (const Layer& l : ls) p.insert(p.end(), {l.t, l.nb, l.nbi, l.nmag, l.phi, l.dphi});
    };
    p.push_back(static_cast<double>(top.size()));
    layers(top);
    p.push_back(static_cast<double>(cell.size()));
    layers(cell);
    p.push_back(nRep);
    p.push_back(static_cast<double>(below.size()));
    layers(below);
    p.insert(p.end(), substrate, substrate + 5);
    p.insert(p.end(), {domain, magRep, rms, corr, roughRep});
    p.insert(p.end(), cal, cal + 4);
    p.insert(p.end(), {3.0, 3.0, 10.0, 10.0});  // resolution, not read by the library
    p.resize(1000, 0.0);
    return p;
  }

  std::vector<std::string> MultEnt() const {
    const auto num = [](double v) {
      char buf[64];
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr) + "\tvalue";
    };
    const auto count = [](double v) { return std::to_string(static_cast<long long>(v)); };
    std::vector<std::string> l;
    for (double v : slits) l.push_back(num(v));
    l.push_back("");
    for (double v : polIn) l.push_back(num(v));
    l.push_back("");
    for (double v : polOut) l.push_back(num(v));
    l.push_back("");
    l.push_back(num(lambda));
    for (double v : angles) l.push_back(num(v));
    l.push_back(count(nnI));
    l.push_back(count(nnF));
    const auto layers = [&](const std::vector<Layer>& ls) {
      for (const Layer& x : ls) {
        l.push_back("");
        for (double v : {x.t, x.nb, x.nbi, x.nmag, x.phi, x.dphi}) l.push_back(num(v));
      }
    };
    l.push_back("");
    l.push_back(count(static_cast<double>(top.size())));
    layers(top);
    l.push_back("");
    l.push_back(count(static_cast<double>(cell.size())));
    layers(cell);
    l.push_back("");
    l.push_back(count(nRep));
    l.push_back("");
    l.push_back(count(static_cast<double>(below.size())));
    layers(below);
    l.push_back("");
    for (double v : substrate) l.push_back(num(v));
    l.push_back("");
    l.push_back(num(domain));
    l.push_back(count(magRep));
    l.push_back("");
    l.push_back(num(rms));
    l.push_back(num(corr));
    l.push_back(count(roughRep));
    l.push_back("");
    for (double v : cal) l.push_back(num(v));
    l.push_back("");
    l.insert(l.end(), {"3.0", "3.0", "10", "10"});
    return l;
  }
};

using Map = std::vector<double>;
Map NewMap(double fill = 777.0) { return Map(200 * 200, fill); }

// A film whose absorption is -0 on a substrate of the same density whose
// absorption is +0. Below the edge the two waves decay in opposite
// directions, so the step between them has a singular matrix: the kernel
// stops at the first angle below the edge.
Model SingularStack() {
  Model m;
  m.cell = {{100.0, 20.0, -0.0, 0.0, 90.01, 0.0}};
  m.substrate[0] = 20.0;
  m.substrate[1] = 0.0;
  m.angles[0] = 2.0;  // the fixed incidence angle of the wavelength map
  return m;
}

constexpr const char* kSingular = "temp_d not inversible in cal_x";

std::vector<std::string> ThirdColumn(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> values;
  std::string line;
  while (std::getline(in, line)) values.push_back(line.substr(30, 20));
  return values;
}

std::string Printed(double v) { return numtext::FortranF(v, 20, 15); }

}  // namespace

TEST(Zelmlib, ExportsOnlyTheFiveCalculationsAndTheStopHandler) {
  FILE* pipe = popen("nm -D --defined-only '" ZELMLIB_SO "'", "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::string address, type, name;
    if (in >> address >> type >> name) names.insert(name);
  }
  pclose(pipe);
  EXPECT_EQ(names, (std::set<std::string>{"zelm1d_nonpol", "zelm1d_pol", "zelm_nonpol",
                                          "zelm_nonpol_tof", "zelm_pol", "zelm_set_stop_handler"}));
}

TEST(Zelmlib, MapsWriteOnlyTheGridPositions) {
  Model m;
  m.nnI = 3;
  m.nnF = 2;
  const auto params = m.Pack();
  const std::set<std::size_t> grid = {0, 1, 2, 200, 201, 202};
  for (int variant = 0; variant < 2; ++variant) {
    Map map = NewMap();
    if (variant == 0)
      zelm_nonpol(params.data(), map.data());
    else
      zelm_nonpol_tof(params.data(), 3.0, 5.0, map.data());
    for (std::size_t k = 0; k < map.size(); ++k) {
      if (grid.count(k))
        EXPECT_NE(map[k], 777.0) << variant << " " << k;
      else
        ASSERT_EQ(map[k], 777.0) << variant << " " << k;
    }
  }
}

TEST(Zelmlib, MapsAgreeWithTheConsoleProgram) {
  const Model m;
  const fs::path dir =
      fs::temp_directory_path() / ("zelmlib_test_console_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ofstream out(dir / "mult.ent", std::ios::binary);
    for (const std::string& l : m.MultEnt()) out << l << "\r\n";
  }
  const std::string cmd = "cd '" + dir.string() + "' && '" ZELM_FO_EXE "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  const auto params = m.Pack();
  Map rough = NewMap();
  zelm_nonpol(params.data(), rough.data());
  std::vector<Map> pol(13, NewMap());
  std::vector<double*> p;
  for (Map& x : pol) p.push_back(x.data());
  zelm_pol(params.data(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11],
           p[12]);

  const auto roughFile = ThirdColumn(dir / "diff_rough_pp.out");
  const auto totalFile = ThirdColumn(dir / "diff_pp.out");
  const auto xxFile = ThirdColumn(dir / "diff_magxx_mp.out");
  const auto yyFile = ThirdColumn(dir / "diff_magyy_pm.out");
  ASSERT_EQ(roughFile.size(), 400u);
  for (int f = 1; f <= 20; ++f) {
    for (int i = 1; i <= 20; ++i) {
      const std::size_t line = static_cast<std::size_t>((f - 1) * 20 + (i - 1));
      const std::size_t at = static_cast<std::size_t>((f - 1) * 200 + (i - 1));
      ASSERT_EQ(Printed(rough[at]), roughFile[line]) << i << " " << f;
      EXPECT_EQ(Printed(pol[0][at]), roughFile[line]);
      EXPECT_EQ(Printed(pol[9][at]), totalFile[line]);
      EXPECT_EQ(Printed(pol[4][at]), xxFile[line]);
      EXPECT_EQ(Printed(pol[7][at]), yyFile[line]);
    }
  }
  fs::remove_all(dir);
}

TEST(Zelmlib, ListsWriteNValuesAndAgree) {
  const auto params = Model().Pack();
  std::vector<double> ai(1000, 0.0), af(1000, 0.0);
  ai[0] = 4.0, af[0] = 8.0;
  ai[1] = 12.0, af[1] = 6.0;
  std::vector<double> nonpol(1000, 777.0);
  zelm1d_nonpol(params.data(), 2, ai.data(), af.data(), nonpol.data());
  EXPECT_NE(nonpol[0], 777.0);
  EXPECT_NE(nonpol[1], 777.0);
  EXPECT_TRUE(std::all_of(nonpol.begin() + 2, nonpol.end(), [](double v) { return v == 777.0; }));

  std::vector<std::vector<double>> pol(13, std::vector<double>(1000, 777.0));
  std::vector<double*> p;
  for (auto& x : pol) p.push_back(x.data());
  zelm1d_pol(params.data(), 2, ai.data(), af.data(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
             p[8], p[9], p[10], p[11], p[12]);
  EXPECT_EQ(pol[0][0], nonpol[0]);
  EXPECT_EQ(pol[0][1], nonpol[1]);
  for (const auto& x : pol) EXPECT_EQ(x[2], 777.0);
  // The total is the logarithm of the summed intensities.
  for (int k = 0; k < 2; ++k) {
    const double sum = std::pow(10.0, pol[5][static_cast<std::size_t>(k)]) +
                       std::pow(10.0, pol[1][static_cast<std::size_t>(k)]) +
                       std::pow(10.0, pol[0][static_cast<std::size_t>(k)]);
    EXPECT_NEAR(pol[9][static_cast<std::size_t>(k)], std::log10(sum), 1e-9);
  }

  // The list gives the map's value at the same angles (grid point 2, 4 mrad; 4, 8 mrad).
  Map map = NewMap();
  zelm_nonpol(params.data(), map.data());
  EXPECT_NEAR(map[3 * 200 + 1], nonpol[0], 1e-12);

  // n <= 0 writes nothing.
  std::vector<double> untouched(1000, 777.0);
  zelm1d_nonpol(params.data(), 0, ai.data(), af.data(), untouched.data());
  zelm1d_nonpol(params.data(), -5, ai.data(), af.data(), untouched.data());
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](double v) { return v == 777.0; }));
}

TEST(Zelmlib, WavelengthMapTakesItsWavelengthsFromTheArguments) {
  Model m;
  m.nnI = 5;
  m.nnF = 4;
  m.angles[0] = 3.0;
  Map a = NewMap(), b = NewMap();
  zelm_nonpol_tof(m.Pack().data(), 3.0, 6.0, a.data());
  m.lambda = 9.9;
  zelm_nonpol_tof(m.Pack().data(), 3.0, 6.0, b.data());
  EXPECT_EQ(a, b);
  EXPECT_NE(a[0], a[4]);

  // The incidence angle is alphai_min itself: 0 gives intensity 0 everywhere.
  m.angles[0] = 0.0;
  zelm_nonpol_tof(m.Pack().data(), 3.0, 6.0, a.data());
  for (int f = 0; f < 4; ++f)
    for (int j = 0; j < 5; ++j) EXPECT_EQ(a[static_cast<std::size_t>(f * 200 + j)], -10.0);
}

TEST(Zelmlib, EarlierCallsLeaveNothingBehind) {
  Model small;
  small.nnI = small.nnF = 6;
  small.cell.push_back({30.0, 6.0, 0.0, 2.0, 45.0, 10.0});
  Model large = small;
  for (int k = 0; k < 7; ++k) large.top.push_back({20.0 + k, 5.0, 0.01, 1.0 + k, 30.0, 15.0});
  Map first = NewMap(), other = NewMap(), again = NewMap();
  zelm_nonpol(small.Pack().data(), first.data());
  zelm_nonpol(large.Pack().data(), other.data());
  zelm_nonpol(small.Pack().data(), again.data());
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
}

TEST(Zelmlib, SameMapsOnOneThreadAndOnMany) {
  Model m;
  m.nnI = 15;
  m.nnF = 9;
  const auto params = m.Pack();
  const auto run = [&](int threads) {
    omp_set_num_threads(threads);
    std::vector<Map> maps(13, NewMap());
    std::vector<double*> p;
    for (Map& x : maps) p.push_back(x.data());
    zelm_pol(params.data(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10],
             p[11], p[12]);
    return maps;
  };
  const auto single = run(1);
  const auto many = run(4);
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_TRUE(single == many);
}

namespace {

void RecordStop(const char* message, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(message);
}

// The 1 + 13 result blocks an export may write, each filled with 777.
struct Buffers {
  std::vector<Map> maps = std::vector<Map>(13, NewMap());
  std::vector<std::vector<double>> lists =
      std::vector<std::vector<double>>(13, std::vector<double>(1000, 777.0));
  std::vector<double> angles = std::vector<double>(1000, 5.0);
  bool Untouched() const {
    for (const Map& m : maps)
      if (m != NewMap()) return false;
    for (const auto& l : lists)
      if (l != std::vector<double>(1000, 777.0)) return false;
    return true;
  }
};

enum class Export { Map1d, Pol1d, Map2d, Pol2d, Tof };

void Call(Export e, const std::vector<double>& params, Buffers& b, int n = 20) {
  const double* a = b.angles.data();
  auto& m = b.maps;
  auto& l = b.lists;
  switch (e) {
    case Export::Map1d:
      zelm1d_nonpol(params.data(), n, a, a, l[0].data());
      break;
    case Export::Pol1d:
      zelm1d_pol(params.data(), n, a, a, l[0].data(), l[1].data(), l[2].data(), l[3].data(),
                 l[4].data(), l[5].data(), l[6].data(), l[7].data(), l[8].data(), l[9].data(),
                 l[10].data(), l[11].data(), l[12].data());
      break;
    case Export::Map2d:
      zelm_nonpol(params.data(), m[0].data());
      break;
    case Export::Pol2d:
      zelm_pol(params.data(), m[0].data(), m[1].data(), m[2].data(), m[3].data(), m[4].data(),
               m[5].data(), m[6].data(), m[7].data(), m[8].data(), m[9].data(), m[10].data(),
               m[11].data(), m[12].data());
      break;
    case Export::Tof:
      zelm_nonpol_tof(params.data(), 3.0, 5.0, m[0].data());
      break;
  }
}

}  // namespace

// Si under 3.5 um of magnetic Ni and 100 A of Ti at 4.3 A: below the critical
// angle the up-going waves grow by exp(700) and more through the Ni layer.
// Every value of the polarised map from 0.5 to 5 mrad (where the depth
// integrals used to overflow into NaN) is finite, and the listed pairs give
// the base-10 logarithms of an independent calculation in long double.
namespace {

// The base-10 logarithms of the library's outputs at one angle pair (mrad).
struct ReferencePair {
  double ai, af, rough, xxPP, yyMP, totalPP, totalPM;
};

// The map of every output over the model's grids is finite, and the list of
// the given pairs gives their values.
void ExpectFiniteMapsAndListValues(const std::vector<double>& params, int nnI, int nnF,
                                   const std::vector<ReferencePair>& pairs) {
  Buffers b;
  Call(Export::Pol2d, params, b);
  for (std::size_t q = 0; q < 13; ++q)
    for (int f = 0; f < nnF; ++f)
      for (int i = 0; i < nnI; ++i)
        ASSERT_TRUE(std::isfinite(b.maps[q][static_cast<std::size_t>(f * 200 + i)]))
            << "map " << q << " at " << i << ", " << f;

  Buffers list;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    list.angles[k] = pairs[k].ai;
    list.angles[500 + k] = pairs[k].af;
  }
  auto& l = list.lists;
  zelm1d_pol(params.data(), static_cast<int>(pairs.size()), list.angles.data(),
             list.angles.data() + 500, l[0].data(), l[1].data(), l[2].data(), l[3].data(),
             l[4].data(), l[5].data(), l[6].data(), l[7].data(), l[8].data(), l[9].data(),
             l[10].data(), l[11].data(), l[12].data());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(l[0][k], pairs[k].rough, 1e-9);
    EXPECT_NEAR(l[1][k], pairs[k].xxPP, 1e-9);
    EXPECT_NEAR(l[8][k], pairs[k].yyMP, 1e-9);
    EXPECT_NEAR(l[9][k], pairs[k].totalPP, 1e-9);
    EXPECT_NEAR(l[11][k], pairs[k].totalPM, 1e-9);
  }
}

// Ni of thickness d (A) at the in-plane angle phi over 100 A of Ti, the
// efficiencies on the y components, where the magnetic terms project.
Model ThickNi(double d, double phi) {
  Model m;
  m.polIn[0] = 0.0;
  m.polIn[1] = 0.95;
  m.polOut[0] = 0.0;
  m.polOut[1] = 0.9;
  m.cell = {{d, 9.41, 0.0, 1.4, phi, 20.0}, {100.0, -1.95, 0.0, 0.0, 90.01, 20.0}};
  return m;
}

}  // namespace

TEST(Zelmlib, ThickLayerGivesFiniteResultsThatAgreeWithTheReference) {
  Model m = ThickNi(35000.0, 90.01);
  m.angles[1] = m.angles[3] = 5.0;
  m.nnI = m.nnF = 10;
  ExpectFiniteMapsAndListValues(
      m.Pack(), 10, 10,
      {
          {0.5, 0.5, -8.542981357462, -9.726256116008, -10.0, -8.512982397004, -8.581498532690},
          {2.0, 4.5, -5.431526165218, -6.505707741865, -8.346553929310, -5.393471472862,
           -5.364040814673},
          {5.0, 1.0, -5.942207677630, -7.015916564299, -8.846307672930, -5.904089392840,
           -5.887405787731},
          {3.0, 3.0, -5.431190249794, -6.537579163518, -8.381271012319, -5.395687297120,
           -5.398677333150},
      });
}

// 20 um of Ni magnetised along x (0.01 degrees, as the window sends Phi 0):
// the depth integrals split the waves by the field along y, the amplitudes by
// the whole field, so at an incidence angle of 7 mrad, between the film's two
// critical angles, the up-going wave grows by exp(400) in the integrals and
// crosses the film undamped in the amplitudes. With exit angles up to 5 mrad
// every value lies far inside the range, and the maps used to hold NaN at 7
// mrad. Reference values from the formulas evaluated with 60 digits.
TEST(Zelmlib, TwentyMicrometresMagnetisedAlongXGiveFiniteResultsThatAgreeWithTheReference) {
  Model m = ThickNi(200000.0, 0.01);
  m.angles[1] = 20.0;
  m.angles[3] = 5.0;
  m.nnI = 40;
  m.nnF = 10;
  ExpectFiniteMapsAndListValues(m.Pack(), 40, 10,
                                {
                                    {7.0, 0.5, -6.254597278195, -5.382717115786, -6.866485546456,
                                     -5.268663534551, -4.375456193025},
                                    {7.0, 3.0, -4.698525900472, -3.734871090702, -5.202193104989,
                                     -3.631963739907, -2.747400610413},
                                    {2.0, 4.5, -5.432292097446, -4.856561181325, -6.452171332712,
                                     -4.687778817585, -3.748199876311},
                                    {12.0, 1.0, -6.189015961432, -5.653013906041, -7.400399494859,
                                     -5.464388175246, -4.462548455299},
                                });
}

// A caller that installs a stop handler gets every stop (of the unpacking, of
// the exports' checks and of the kernel, also from inside its parallel loops)
// as a message, and its process goes on: the export writes nothing, and the
// next call computes as if the stopped one had never been made.
TEST(Zelmlib, WithAStopHandlerAStopEndsOnlyTheCall) {
  Model tooMany, tooWide, tooDeep, magRep;
  tooMany.nnI = 501;
  tooWide.nnF = 201;
  tooDeep.top.assign(1, {5.0, 1.0, 0.0, 0.0, 90.0, 0.0});
  magRep.magRep = 1e10;
  auto deep = tooDeep.Pack();
  deep[18] = 251;
  const struct {
    const char* name;
    Export call;
    std::vector<double> params;
    int n;
    const char* message;
  } cases[] = {
      {"501 points", Export::Map2d, tooMany.Pack(), 20, "nn_i or nn_f > max_alpha"},
      {"201 points on a map", Export::Pol2d, tooWide.Pack(), 20,
       "nn_i or nn_f > 200: a map holds at most 200 x 200 points"},
      {"1001 angle pairs", Export::Pol1d, Model().Pack(), 1001,
       "n > 1000: a list holds at most 1000 angle pairs"},
      {"251 layers", Export::Tof, deep, 20, "nlay > maxlay"},
      {"replication 1e10", Export::Map1d, magRep.Pack(), 20, "mag_replication out of range"},
      {"singular list", Export::Map1d, SingularStack().Pack(), 20, kSingular},
      {"singular polarised list", Export::Pol1d, SingularStack().Pack(), 20, kSingular},
      {"singular map", Export::Map2d, SingularStack().Pack(), 20, kSingular},
      {"singular polarised map", Export::Pol2d, SingularStack().Pack(), 20, kSingular},
      {"singular wavelength map", Export::Tof, SingularStack().Pack(), 20, kSingular},
  };
  Buffers before;
  Call(Export::Pol2d, Model().Pack(), before);

  std::vector<std::string> stops;
  zelm_set_stop_handler(&RecordStop, &stops);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stops.clear();
    Buffers b;
    Call(c.call, c.params, b, c.n);
    EXPECT_EQ(stops, std::vector<std::string>{c.message});
    EXPECT_TRUE(b.Untouched());
  }
  Buffers after;
  stops.clear();
  Call(Export::Pol2d, Model().Pack(), after);
  zelm_set_stop_handler(nullptr, nullptr);
  EXPECT_TRUE(stops.empty());
  EXPECT_TRUE(after.maps == before.maps);
}

TEST(LectureParametres, CountsAreTruncatedTowardZero) {
  struct Case {
    double stored;
    int count;
  };
  const Case cases[] = {{3.0, 3}, {2.9999999, 2}, {500.5, 500}, {-0.5, 0}, {1.999, 1}};
  for (const Case& c : cases) {
    Model m;
    m.nnI = c.stored;
    auto km = std::make_unique<zelm::KernelModel>();
    const auto params = m.Pack();
    zelm::LECTURE_PARAMETRES(*km, params.data());
    EXPECT_EQ(km->nn_i, c.count) << c.stored;
  }
  // A layer count of 1.9999 takes one layer: the next slot is n_cell.
  Model m;
  m.cell.clear();
  auto params = m.Pack();
  params[18] = 1.9999;  // n_top with one layer of six values
  for (int k = 0; k < 6; ++k) params[static_cast<std::size_t>(19 + k)] = 10.0 + k;
  params[25] = 0;     // n_cell
  params[26] = 1;     // n_rep
  params[27] = 0;     // n_below
  params[28] = 12.0;  // substrate nb_re
  auto km = std::make_unique<zelm::KernelModel>();
  zelm::LECTURE_PARAMETRES(*km, params.data());
  EXPECT_EQ(km->n_top, 1);
  EXPECT_EQ(km->nlay, 1);
  EXPECT_EQ(km->thickness[1], 10.0);
  EXPECT_DOUBLE_EQ(km->nb_re[2], 12.0e-6);  // substrate from slot 29
}

TEST(LectureParametres, ReplicatedCellAndUnusedSlots) {
  Model m;
  m.top = {{10.0, 1.0, 0.0, 0.0, 90.0, 0.0}};
  m.cell = {{20.0, 2.0, 0.0, 1.0, 90.0, 23.5}, {30.0, 3.0, 0.1, 0.0, 45.0, 0.0}};
  m.nRep = 3;
  auto params = m.Pack();
  // 36 + 6 x 3 slots are used; the rest must not be read.
  std::fill(params.begin() + 54, params.end(), std::nan(""));
  auto km = std::make_unique<zelm::KernelModel>();
  zelm::LECTURE_PARAMETRES(*km, params.data());
  EXPECT_EQ(km->nlay, 7);
  const double pi = km->pi;
  for (int j : {4, 6}) {
    EXPECT_EQ(km->thickness[j], 20.0);
    EXPECT_EQ(km->np_mag[j], 1.0e-6);
    EXPECT_EQ(km->sigma_phi[j], pi * 23.5 / 180 / 2.35);
  }
  for (int j : {5, 7}) {
    EXPECT_EQ(km->nb_im[j], 0.1 * 1e-6);
    EXPECT_EQ(km->delta_phi[j], pi * 45.0 / 180);
  }
  EXPECT_DOUBLE_EQ(km->nb_re[8], 2.07e-6);
  EXPECT_EQ(km->thickness[8], 0.0);
  EXPECT_EQ(km->domain_size, 1.0e4);
  EXPECT_EQ(km->mag_replication, 2);
  EXPECT_EQ(km->rough_replication, 1);
  EXPECT_EQ(km->cal_rough, 1.0);
  EXPECT_EQ(km->alphai_max, 0.04);
  EXPECT_EQ(km->nb_re[0], 0.0);
}

TEST(LectureParametres, Stops) {
  struct Case {
    const char* name;
    void (*change)(std::vector<double>&);
    const char* message;
  };
  const Case cases[] = {
      {"501 points", [](std::vector<double>& p) { p[16] = 501; }, "nn_i or nn_f > max_alpha"},
      {"too many layers on top", [](std::vector<double>& p) { p[18] = 251; }, "nlay > maxlay"},
      {"negative layer count", [](std::vector<double>& p) { p[18] = -1; },
       "n_top < 0: the number of layers on top must not be negative"},
      {"count not a number", [](std::vector<double>& p) { p[17] = std::nan(""); },
       "nn_f is not a finite number"},
      {"infinite count", [](std::vector<double>& p) { p[16] = INFINITY; },
       "nn_i is not a finite number"},
      {"more than 1000 slots",
       [](std::vector<double>& p) {
         p[18] = 100;  // 100 layers on top, then 100 in the cell
         p[19 + 600] = 100;
       },
       "slot > 1000: the model needs more than the 1000 parameter values"},
  };
  for (const Case& c : cases) {
    auto params = Model().Pack();
    c.change(params);
    auto km = std::make_unique<zelm::KernelModel>();
    try {
      zelm::LECTURE_PARAMETRES(*km, params.data());
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const zelm::KernelStop& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(ZelmlibDeathTest, StopsEndTheCallingProcessWithTheirMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Model m;
  m.nnI = 501;
  const auto tooMany = m.Pack();
  Map map = NewMap();
  EXPECT_EXIT(zelm_nonpol(tooMany.data(), map.data()), ::testing::ExitedWithCode(1),
              "^nn_i or nn_f > max_alpha\n$");
  m.nnI = 201;
  const auto tooBig = m.Pack();
  EXPECT_EXIT(zelm_nonpol(tooBig.data(), map.data()), ::testing::ExitedWithCode(1),
              "nn_i or nn_f > 200: a map holds at most 200 x 200 points");
  const auto params = Model().Pack();
  std::vector<double> list(1000, 1.0);
  EXPECT_EXIT(zelm1d_nonpol(params.data(), 1001, list.data(), list.data(), list.data()),
              ::testing::ExitedWithCode(1), "n > 1000: a list holds at most 1000 angle pairs");
  // A kernel stop too, from inside the parallel loop over the map.
  EXPECT_EXIT(zelm_nonpol(SingularStack().Pack().data(), map.data()), ::testing::ExitedWithCode(1),
              "^temp_d not inversible in cal_x\n$");
  // And again once a handler was installed and taken back.
  std::vector<std::string> stops;
  zelm_set_stop_handler(&RecordStop, &stops);
  zelm_set_stop_handler(nullptr, nullptr);
  EXPECT_EXIT(zelm_nonpol(tooMany.data(), map.data()), ::testing::ExitedWithCode(1),
              "^nn_i or nn_f > max_alpha\n$");
}

TEST(LectureParametres, LayerLimitStopsBeforeTheLayersACountAdds) {
  const Layer top{5.0, 1.0, 0.0, 0.0, 90.0, 0.0};
  const Layer cell{7.0, 2.0, 0.0, 1.0, 90.0, 0.0};
  struct Case {
    const char* name;
    Model model;
    std::size_t countSlot;  // 0-based slot of the count that stops
    double count;
    int firstUnstored;  // first layer index the count would add
    const char* message;
  };
  Model onTop;  // 100 layers on top, n_cell in slot 620
  onTop.top.assign(100, top);
  onTop.cell.clear();
  Model cells = onTop;  // ... and a cell of 10 layers, n_rep in slot 681
  cells.cell.assign(10, cell);
  Model repeated;  // a cell of 10 layers repeated 24 times, n_below in slot 82
  repeated.cell.assign(10, cell);
  repeated.nRep = 24;
  const Case cases[] = {
      {"n_top + n_cell = 251", onTop, 619, 151, 101, "nlay > maxlay"},
      {"n_top + n_rep x n_cell = 260", cells, 680, 16, 111, "nlay > maxlay"},
      {"nlay = 251", repeated, 81, 11, 241, "nlay > maxlay"},
      {"negative number of cells", cells, 680, -2, 111,
       "n_rep < 0: the number of cells must not be negative"},
  };
  for (const Case& c : cases) {
    auto params = c.model.Pack();
    params[c.countSlot] = c.count;
    auto km = std::make_unique<zelm::KernelModel>();
    try {
      zelm::LECTURE_PARAMETRES(*km, params.data());
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const zelm::KernelStop& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    EXPECT_NE(km->thickness[c.firstUnstored - 1], 0.0) << c.name;
    EXPECT_EQ(km->thickness[c.firstUnstored], 0.0) << c.name;
  }
}
