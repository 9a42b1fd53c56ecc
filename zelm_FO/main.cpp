// zelm_FO: the console diffuse-scattering calculation, started without
// arguments in the folder that holds its input "mult.ent".
#include "platform/ThreadLimit.h"
#include "zelm_FO/ZelmMult.h"

int main() {
  // Before any thread starts, as the desktop program does: under an
  // address-space limit the threads reserve little of it, and the OpenMP
  // team fits in it with the stack size the user set.
  threadlimit::PrepareThreads();
  return zelm::ZELM_MULT();
}
