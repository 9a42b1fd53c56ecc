// Files that the graph windows' text readers must refuse (a binary file and
// a page of prose) and what such a refusal may not change: the stores.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "spectra/Spectrum.h"

namespace refused {

// Bytes of a binary file: a text-looking start, then NUL and other control
// bytes mixed with digits, as a detector image or an archive would hold.
inline std::string BinaryBytes() {
  std::string b = "12 34\n";
  for (int n = 0; n < 600; ++n) {
    b += static_cast<char>((n * 37) % 256);
    if (n % 50 == 49) b += '\n';
  }
  return b;
}

// A page of prose: words, punctuation and blank lines, not one number.
inline std::string ProseText() {
  std::string t;
  for (int n = 0; n < 20; ++n)
    t += "The sample was cooled slowly, then the beam was opened again.\n"
         "Nothing else happened during the night shift\n\n";
  return t;
}

// Names and sizes of every spectrum of the three stores.
using Snapshot = std::vector<std::tuple<int, std::string, int, int, int>>;

inline Snapshot Stores() {
  Snapshot out;
  int store = 1;
  for (spectlist* l : {&Spectres1D, &Spectres2D, &Spectres3D}) {
    for (int slot = 0; slot <= spectlist::kSlots; ++slot)
      if (const spectre* s = l->Slot(slot)) out.emplace_back(store, s->Name, s->Nx, s->Ny, s->Nz);
    ++store;
  }
  return out;
}

// A message fit to be shown: it names the file and a line and holds no
// control byte.
inline void ExpectRefusalMessage(const std::string& message, const std::string& file,
                                 const std::string& what) {
  EXPECT_NE(message.find(file), std::string::npos) << what << ": " << message;
  EXPECT_NE(message.find("line "), std::string::npos) << what << ": " << message;
  for (unsigned char c : message) EXPECT_GE(c, 0x20) << what << ": " << message;
  EXPECT_EQ(message.find('\x7F'), std::string::npos) << what << ": " << message;
}

}  // namespace refused
