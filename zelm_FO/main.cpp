// zelm_FO: the console diffuse-scattering calculation, started without
// arguments in the folder that holds its input "mult.ent".
#include "zelm_FO/ZelmMult.h"

int main() { return zelm::ZELM_MULT(); }
