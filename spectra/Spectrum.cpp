#include "spectra/Spectrum.h"

#include <algorithm>

spectlist Spectres1D;
spectlist Spectres2D;
spectlist Spectres3D;

void spectre::Allocate(int nx, int ny, int nz) {
  Nx = std::max(nx, 0);
  Ny = std::max(ny, 0);
  Nz = std::max(nz, 0);
  Points.resize(Nx, Ny, Nz);
}

void spectlist::Clear() {
  for (auto& s : slots_) s.reset();
}

int spectlist::Count() const {
  int n = 0;
  for (const auto& s : slots_) n += s ? 1 : 0;
  return n;
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameSpectrumName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

int FindSpectrumByName(const spectlist& store, const std::string& name) {
  for (int n = 1; n <= spectlist::kSlots; ++n) {
    const spectre* s = store.Slot(n);
    if (s && SameSpectrumName(s->Name, name)) return n;
  }
  return -1;
}

spectre* GetSpectrum(const spectlist& store, const std::string& name) {
  return store.Slot(FindSpectrumByName(store, name));
}

int AllocateSpectrum(spectlist& store, const std::string& name, int Nx, int Ny, int Nz) {
  FreeSpectrumSlot(store, FindSpectrumByName(store, name));
  for (int n = 1; n <= spectlist::kSlots; ++n) {
    auto& slot = store.slots_[n - 1];
    if (slot) continue;
    slot = std::make_unique<spectre>();
    slot->Name = name;
    slot->Allocate(Nx, Ny, Nz);
    slot->NbExpCond = 0;
    ResetSpectrumPoints(*slot);
    return n;
  }
  return -1;
}

void FreeSpectrumSlot(spectlist& store, int slot) {
  if (slot < 1 || slot > spectlist::kSlots) return;
  store.slots_[slot - 1].reset();
}

bool StoreSpectrumCopy(spectlist& store, const spectre& s) {
  // Storing the very object the store owns would free it before it is read.
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (store.Slot(n) == &s) return false;
  const int slot = AllocateSpectrum(store, s.Name, s.Nx, s.Ny, s.Nz);
  if (slot < 1) return false;
  spectre& d = *store.Slot(slot);
  d.Comment = s.Comment;
  d.TypeX = s.TypeX;
  d.TypeY = s.TypeY;
  d.TypeZ = s.TypeZ;
  d.FillI = s.FillI;
  d.FillJ = s.FillJ;
  d.FillK = s.FillK;
  d.MonitorCount = s.MonitorCount;
  d.NbExpCond = s.NbExpCond;
  if (s.Points.size() == d.Points.size()) d.Points.raw() = s.Points.raw();
  if (s.NbExpCond > 0) d.ExpCond = s.ExpCond;
  return true;
}

void DeleteSpectrum(spectlist& store, const std::string& name) {
  FreeSpectrumSlot(store, FindSpectrumByName(store, name));
}

void ClearSpectrum(spectlist& store, const std::string& name) {
  if (spectre* s = GetSpectrum(store, name)) ResetSpectrumPoints(*s);
}

void AddPoint(spectlist& store, const std::string& name, double X, double Y, double Z,
              double Value, double Monitor) {
  spectre* s = GetSpectrum(store, name);
  if (!s) return;
  bool write = false;
  if (s->FillI < s->Nx - 1) {
    ++s->FillI;
    write = true;
  } else {
    ++s->FillJ;
    if (s->FillJ < s->Ny - 1) {
      s->FillI = 0;
      write = true;
    }
  }
  if (write && s->Points.contains(s->FillI, s->FillJ, s->FillK)) {
    TSpectrumPoint& p = s->Points(s->FillI, s->FillJ, s->FillK);
    p.X = X;
    p.Y = Y;
    p.Z = Z;
    p.Value = Value;
    p.Monitor = Monitor;
  }
}

void ResetSpectrumPoints(spectre& s) {
  for (int i = 0; i < s.Nx; ++i)
    for (int j = 0; j < s.Ny; ++j)
      for (int k = 0; k < s.Nz; ++k) {
        TSpectrumPoint& p = s.Points(i, j, k);
        p.X = i;
        p.Y = j;
        p.Z = k;
        p.Value = 0.0;
        p.Monitor = 1.0;
      }
  s.FillI = s.FillJ = s.FillK = 0;
}

void SetSpectrumExpCond(spectre& s, const std::string& name, double value) {
  int found = -1;
  const int n = std::min<int>(s.NbExpCond, static_cast<int>(s.ExpCond.size()));
  for (int i = 0; i < n; ++i)
    if (s.ExpCond[i].Name == name) found = i;
  if (found < 0) {
    s.ExpCond.resize(n);
    s.ExpCond.push_back(TExpCond{name.substr(0, 20), 0.0});
    s.NbExpCond = n + 1;
    found = n;
  }
  s.ExpCond[found].Value = value;
}

bool GetSpectrumExpCond(const spectre& s, const std::string& name, double& value) {
  bool found = false;
  const int n = std::min<int>(s.NbExpCond, static_cast<int>(s.ExpCond.size()));
  for (int i = 0; i < n; ++i)
    if (s.ExpCond[i].Name == name) {
      value = s.ExpCond[i].Value;
      found = true;
    }
  return found;
}

void GetValueRange(const spectre& s, double& min, double& max) {
  if (s.Points.size() == 0) {
    min = max = 0.0;
    return;
  }
  min = max = s.Points(0, 0, 0).Value;
  for (int i = 0; i < s.Nx; ++i)
    for (int j = 0; j < s.Ny; ++j) {
      const double v = s.Points(i, j, 0).Value;
      if (v < min) min = v;
      if (v > max) max = v;
    }
}

double SumSpectrum(const spectre& s) {
  double sum = 0.0;
  for (const TSpectrumPoint& p : s.Points.raw()) sum += p.Value;
  return sum;
}

void CopySpectrum(const spectre& src, spectre& dst) {
  if (&src == &dst) return;
  dst = src;
}
