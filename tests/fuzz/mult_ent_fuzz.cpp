// "mult.ent" through the console program's reader, with every check the run
// makes before it calculates.
#include <memory>
#include <sstream>
#include <string>

#include "diffuse/KernelModel.h"
#include "tests/fuzz/FuzzTarget.h"
#include "zelm_FO/ZelmMult.h"

VELTRANE_FUZZ_TARGET(mult_ent) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  auto km = std::make_unique<zelm::KernelModel>();
  zelm::SetKernelConstants(*km);
  fuzz::Expect([&] { zelm::ReadMultEnt(in, *km); });
  return 0;
}
