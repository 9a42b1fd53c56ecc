// The console calculation program: reads "mult.ent" from the current folder,
// echoes it into "zelm_mult.read", writes the specular curve "ref.out", the
// sixteen high-resolution maps, the resolution-convoluted maps and the four
// "refdiff_reso_*.out" sums, and finally " finished" into "handshake.txt".
#pragma once

#include <istream>

#include "diffuse/KernelModel.h"

namespace zelm {

// Reads a "mult.ent" from `in` into km (whose constants are set) as the run
// does, without writing an echo; a stop raises KernelStop.
void ReadMultEnt(std::istream& in, KernelModel& km);

// Runs the whole calculation in the current folder. Returns the process exit
// code: 0 after a complete run; 1 after a stop, whose one-line message then
// ends the echo file and is written to standard error ("handshake.txt" is not
// touched).
int ZELM_MULT();

}  // namespace zelm
