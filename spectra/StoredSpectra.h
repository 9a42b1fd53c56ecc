// Which spectra a command stored, told to the frame's status line, so that a
// user finds results that no window shows by itself.
#pragma once

#include <cstdint>
#include <string>

#include "spectra/Spectrum.h"

// "1D: a, b; 2D: c": the spectra stored since `since` (a LastStoreStamp()) and
// still in their stores, store by store (1D, 2D, 3D), each store's names in
// the order they were stored; "" when there are none. A store with more than
// kListedSpectra new spectra lists the first of them and how many there are.
inline constexpr int kListedSpectra = 10;
std::string StoredSpectraSince(uint64_t since);

// Where the names go (the frame).
class IStoredSpectraDisplay {
 public:
  virtual ~IStoredSpectraDisplay() = default;
  virtual void ShowStoredSpectra(const std::string& summary) = 0;
};
// The frame sets itself at its creation and nullptr when it goes.
void SetStoredSpectraDisplay(IStoredSpectraDisplay* display);
IStoredSpectraDisplay* StoredSpectraDisplay();

// A refusal or error that the running command shows on the frame's status
// line (the command being the outermost report alive): the names of what the
// command stored follow it on that line instead of replacing it
// ("<text>; stored 1D: C1H, C1V"). Without a report alive it is not kept.
void NoteCommandNotice(const std::string& text);

// Made at the start of a command: when the command ends, also by an error,
// the display is told which spectra it stored, if it stored any, after the
// notice the command showed, if it showed one. Reports made while another is
// alive belong to the same command.
class TStoredSpectraReport {
 public:
  TStoredSpectraReport();
  ~TStoredSpectraReport();
  TStoredSpectraReport(const TStoredSpectraReport&) = delete;
  TStoredSpectraReport& operator=(const TStoredSpectraReport&) = delete;

 private:
  uint64_t since_;
};
