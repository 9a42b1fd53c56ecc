// Writes the default fit file that the simulation window opens at its first
// start: the header rows of the seven tables, every keyword row of the
// parameter sheet and a small default model (a nickel film on silicon,
// polarised neutrons of 0.43 nm). Run by the build.
#include <exception>
#include <iostream>

#include "model/FitWorkbook.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_default_fit_file <output file>\n";
    return 2;
  }
  try {
    WriteDefaultFitFile(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "make_default_fit_file: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
