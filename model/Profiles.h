// TProfiles: up to three depth profiles, each replacing one layer of the model
// by a run of sublayers whose value of one parameter goes from a first to a
// last value along a shape ("linear", "smooth" or "cos").
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

class CellTable;
class TMultiLayer;

class TProfiles {
 public:
  // The per-slot arrays are indexed by the slot number 1 to 3; element 0 is
  // unused.
  int32_t Count = 0;
  std::array<bool, 4> Active{};
  std::array<int32_t, 4> Row{};  // the profiles table's row of the slot
  std::array<std::string, 4> Name;
  std::array<int32_t, 4> Layer{};
  std::array<std::string, 4> Parameter;
  std::array<std::string, 4> Shape;
  std::array<int32_t, 4> SublayerCount{};
  std::array<double, 4> Value1{};  // table units
  std::array<double, 4> Value2{};  // table units
  std::array<double, 4> Weight{};
  std::array<int32_t, 4> FirstSublayer{};  // set by the profile generation
  std::array<int32_t, 4> LastSublayer{};
  std::bitset<256> ProfiledLayers;

  // Reads the definitions from the profiles table: rows 1 to 3, "Y" in column 1
  // marks a row in use; marked rows take the slots 1, 2, 3 in order. A cell
  // that cannot be read raises ECellConversion, a layer outside 0..255
  // ERangeError; the definitions then stay as they were.
  void ReadFromGrid(const CellTable& grid);
};

// Re-interpolates the sublayers FirstSublayer .. FirstSublayer + SublayerCount
// - 1 of the "cos" profile in slot (1 to 3) along half a cosine period between
// the values of the first and the last sublayer, and recomputes the
// potentials that depend on the parameter. Other shapes are left alone. A slot
// outside 1..3 or a sublayer outside the model raises ERangeError and changes
// nothing.
void ApplyCosProfile(TMultiLayer& multilayer, int slot, const TProfiles& profiles);
