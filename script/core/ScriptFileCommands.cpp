// File commands; Spectrum building commands; Smoothing commands; Store arithmetic commands on the
// 1D store.
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "script/core/ScriptHandlers.h"
#include "script/core/ScriptStoreArithmetic.h"
#include "spectra/AsciiTables.h"
#include "spectra/DetectorImages.h"
#include "spectra/FileHelpers.h"
#include "spectra/MapImporters.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/SpectrumSmoothing.h"
#include "spectra/nexus/NexusFiles.h"

namespace {

spectlist* StoreOfDimension(int dimension) {
  switch (dimension) {
    case 1:
      return &Spectres1D;
    case 2:
      return &Spectres2D;
    case 3:
      return &Spectres3D;
    default:
      return nullptr;
  }
}

// The file commands round their dimension (halves to even).
spectlist* StoreByRoundedDimension(long double dimension) {
  const long double r = std::nearbyint(dimension);
  if (r == 1.0L || r == 2.0L || r == 3.0L) return StoreOfDimension(static_cast<int>(r));
  return nullptr;
}

// The building commands take exactly 1, 2 or 3.
spectlist* StoreByExactDimension(long double dimension) {
  if (dimension == 1.0L || dimension == 2.0L || dimension == 3.0L)
    return StoreOfDimension(static_cast<int>(dimension));
  return nullptr;
}

std::string PathText(const std::string& name) { return paths::FromNativeName(name).string(); }

void LogOpenFailure(const ScriptCall& call, const std::string& file) {
  call.Host().AppendLogLine("!! echec ouverture : " + file + " n existe pas");
}

// Reads a file into a new spectrum of nx x ny x nz reset points and stores it
// under `name` (replacing one of that name) only when the read succeeded; a
// read that fails or raises leaves the store as it was.
void ReadIntoNewSpectrum(const ScriptCall& call, spectlist& store, const std::string& name,
                         const std::string& file, int nx, int ny, int nz,
                         const std::function<bool(spectre&)>& read) {
  call.RequireRoom(store, {name});
  spectre s;
  s.Name = name;
  s.Allocate(nx, ny, nz);
  ResetSpectrumPoints(s);
  bool ok = false;
  ForwardSpectrumErrors(call, [&] { ok = read(s); });
  if (!ok) throw EScriptCommandError(call.Command() + " : lecture impossible de " + file);
  StoreNewSpectrum(store, std::move(s));
}

// openspectre, openNeXuS, openNeXuSQNL: [dimension, file, spectrum].
int OpenByDimension(ScriptCall& call,
                    const std::function<bool(spectre&, const std::string&)>& read) {
  call.RunWithTimerOff([&] {
    spectlist* store = StoreByRoundedDimension(call.Number(1));
    if (store == nullptr) return;
    const std::string& file = call.Text(2);
    const std::string path = PathText(file);
    if (!IsFileReadable(path)) {
      LogOpenFailure(call, file);
      return;
    }
    ReadIntoNewSpectrum(call, *store, call.Text(3), file, 1, 1, 1,
                        [&](spectre& s) { return read(s, path); });
  });
  return 0;
}

// Keeps the messages shown while it lives instead of showing them (a question
// still reaches the user), and puts the message service back when it ends.
class TKeptMessages {
 public:
  TKeptMessages() { previous_ = ExchangeMessageService(std::make_unique<TKeeper>(*this)); }
  TKeptMessages(const TKeptMessages&) = delete;
  TKeptMessages& operator=(const TKeptMessages&) = delete;
  ~TKeptMessages() { ExchangeMessageService(std::move(previous_)); }
  // Shows the messages kept, in their order, through the service put back.
  static void Show(const std::vector<std::pair<MsgKind, std::string>>& messages) {
    for (const auto& [kind, text] : messages) Messages().Show(kind, text);
  }
  std::vector<std::pair<MsgKind, std::string>> kept;

 private:
  class TKeeper : public IMessageService {
   public:
    explicit TKeeper(TKeptMessages& owner) : owner_(owner) {}
    MsgButton Show(MsgKind kind, const std::string& text, const std::string& caption) override {
      if (kind == MsgKind::Confirmation) return owner_.previous_->Show(kind, text, caption);
      owner_.kept.emplace_back(kind, text);
      return MsgButton::Ok;
    }

   private:
    TKeptMessages& owner_;
  };
  std::unique_ptr<IMessageService> previous_;
};

// openNeXuS, openNeXuSQNL: OpenByDimension with a NeXus reader, which tells
// why it refuses a file in a message; a refused read halts the script with
// that message as the command's one error (naming the file and why), not
// with a second box beside the reader's.
int OpenNexus(ScriptCall& call, bool (*load)(spectre&, const std::string&, NexusSource)) {
  return OpenByDimension(call, [&](spectre& s, const std::string& path) {
    bool ok = false;
    std::vector<std::pair<MsgKind, std::string>> said;
    {
      TKeptMessages messages;
      ok = load(s, path, NexusSource::Outside);
      said = std::move(messages.kept);
    }
    if (ok || said.empty()) {
      TKeptMessages::Show(said);
      return ok;
    }
    std::string why;
    for (const auto& [kind, text] : said) why += (why.empty() ? "" : "; ") + text;
    throw EScriptCommandError(call.Command() + " : " + why);
  });
}

// SaveSpectre1D/2D/3D and SaveSpectre: the named spectrum as a binary spectrum file.
void SaveBinary(ScriptCall& call, spectlist* store, int nameAt, int fileAt) {
  call.RunWithTimerOff([&] {
    if (store == nullptr) return;
    const spectre* s = GetSpectrum(*store, call.Text(nameAt));
    if (s == nullptr) return;
    const std::string path = PathText(call.Text(fileAt));
    ForwardSpectrumErrors(call, [&] { SaveSpectrumBinary(*s, path); });
  });
}

// saveToASCII1D/2D/3D: [spectrum, file, comment texts 3 to 10]. The spectrum
// keeps the comment it was written with; a failed write gives it back its old one.
void SaveAscii(ScriptCall& call, spectlist& store,
               void (*save)(const spectre&, const std::string&)) {
  call.RunWithTimerOff([&] {
    spectre* s = GetSpectrum(store, call.Text(1));
    if (s == nullptr) return;
    const std::string path = PathText(call.Text(2));
    std::string previous = call.JoinedTexts(3, 10);
    s->Comment.swap(previous);
    try {
      ForwardSpectrumErrors(call, [&] { save(*s, path); });
    } catch (...) {
      s->Comment.swap(previous);
      throw;
    }
  });
}

// The box width of the smoothing commands: number 2 rounded, a positive odd number.
int SmoothingWidth(const ScriptCall& call) {
  const int w = call.Count(2, "largeur");
  if (w % 2 == 0)
    call.Refuse(2, "largeur", numtext::General(static_cast<double>(call.Number(2))) + " (pair)");
  return w;
}

using SmoothingOperation = bool (*)(spectlist&, const std::string&, int, const std::string&);

// Smooth1D and Smooth2D[source, width, result]. A missing source, a result
// that replaces its source and a full store are told in the logbook; the
// script goes on.
int Smooth(ScriptCall& call, spectlist& store, SmoothingOperation smooth) {
  const int w = SmoothingWidth(call);
  const std::string& source = call.Text(1);
  const std::string& result = call.Text(3);
  IScriptHost& host = call.Host();
  if (FindSpectrumByName(store, source) < 1) {
    host.AppendLogLine("!! echec " + call.Command() + " : " + source + " non trouvé");
    return 0;
  }
  if (SameSpectrumName(source, result))
    host.AppendLogLine(call.Command() + " : " + source + " remplacé par son lissage");
  bool stored = false;
  ForwardSpectrumErrors(call, [&] { stored = smooth(store, source, w, result); });
  if (!stored)
    host.AppendLogLine("!! echec " + call.Command() + " : plus de place pour le spectre " + result);
  return 0;
}

}  // namespace

// File commands.

// readspectre2D[file, spectrum]: a ".spe" or ".raw" file into the spectrum of
// Spectres2D, which is created with 1 x 1 x 1 points when missing.
int cmdReadspectre2D(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const std::string& file = call.Text(1);
    const std::string& name = call.Text(2);
    spectre* s = call.Find2D(2);
    if (s == nullptr) {
      call.RequireRoom(Spectres2D, {name});
      AllocateSpectrum(Spectres2D, name, 1, 1, 1);
      s = call.Find2D(2);
    }
    const std::string path = PathText(file);
    if (!IsFileReadable(path)) {
      LogOpenFailure(call, file);
      return;
    }
    ForwardSpectrumErrors(call, [&] { LoadSpectrumSpe(*s, path); });
    call.Host().AppendLogLine("ouverture de : " + file + " dans : " + name);
  });
  return 0;
}

int cmdLectureFichierHADAS(ScriptCall&) { return 0; }

// readHADASglatt[file, spectrum]: the smoothed map's ".x", ".y" and ".logz"
// files named after the file without its extension.
int cmdReadHADASglatt(ScriptCall& call) {
  const std::string path = PathText(call.Text(1));
  call.RequireRoom(Spectres2D, {call.Text(2)});
  ForwardSpectrumErrors(call, [&] { ReadHadasSmoothed(path, call.Text(2)); });
  return 0;
}

int cmdOpenspectre(ScriptCall& call) {
  return OpenByDimension(call, [](spectre& s, const std::string& path) {
    LoadSpectrumBinary(s, path);
    return true;
  });
}

int cmdOpenNeXuS(ScriptCall& call) { return OpenNexus(call, &LoadSpectrumNeXus); }

int cmdOpenNeXuSQNL(ScriptCall& call) { return OpenNexus(call, &LoadSpectrumNeXusLab); }

// SaveSpectre[dimension, spectrum, file].
int cmdSaveSpectre(ScriptCall& call) {
  SaveBinary(call, StoreByRoundedDimension(call.Number(1)), 2, 3);
  return 0;
}

// SaveSpectre1D/2D/3D[spectrum, file].
int cmdSaveSpectre1D(ScriptCall& call) {
  SaveBinary(call, &Spectres1D, 1, 2);
  return 0;
}
int cmdSaveSpectre2D(ScriptCall& call) {
  SaveBinary(call, &Spectres2D, 1, 2);
  return 0;
}
int cmdSaveSpectre3D(ScriptCall& call) {
  SaveBinary(call, &Spectres3D, 1, 2);
  return 0;
}

// openKEVO[prefix, run, spectrum]: the 128 x 128 detector image prefix +
// "XY" + the last four characters of "000" + run + ".dat".
int cmdOpenKEVO(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const std::string run = "000" + numtext::General(static_cast<double>(call.Number(2)));
    const std::string file = call.Text(1) + "XY" + run.substr(run.size() - 4) + ".dat";
    const std::string path = PathText(file);
    if (!IsFileReadable(path)) {
      LogOpenFailure(call, file);
      return;
    }
    ReadIntoNewSpectrum(call, Spectres2D, call.Text(3), file, 128, 128, 1, [&](spectre& s) {
      TDetectorImageHeader header;
      return LoadDetectorImage128(s, path, header);
    });
  });
  return 0;
}

int cmdSaveToASCII1D(ScriptCall& call) {
  SaveAscii(call, Spectres1D, SaveSpectrumAscii1D);
  return 0;
}
int cmdSaveToASCII2D(ScriptCall& call) {
  SaveAscii(call, Spectres2D, SaveSpectrumAscii2D);
  return 0;
}
int cmdSaveToASCII3D(ScriptCall& call) {
  SaveAscii(call, Spectres3D, SaveSpectrumAscii3D);
  return 0;
}

int cmdReadLAMPD17(ScriptCall&) { return 0; }

// Spectrum building commands.

// SetExpCond[dimension, spectrum, name, value].
int cmdSetExpCond(ScriptCall& call) {
  spectlist* store = StoreByExactDimension(call.Number(1));
  if (store == nullptr) return 0;
  if (spectre* s = GetSpectrum(*store, call.Text(2)))
    SetSpectrumExpCond(*s, call.Text(3), static_cast<double>(call.Number(4)));
  return 0;
}

// SetComment[dimension, spectrum, texts 3 to 10].
int cmdSetComment(ScriptCall& call) {
  spectlist* store = StoreByExactDimension(call.Number(1));
  if (store == nullptr) return 0;
  if (spectre* s = GetSpectrum(*store, call.Text(2))) s->Comment = call.JoinedTexts(3, 10);
  return 0;
}

// addpt[dimension, spectrum, X, Y, Z, Value, Monitor]: the next point of the fill sequence.
int cmdAddpt(ScriptCall& call) {
  spectlist* store = StoreByExactDimension(call.Number(1));
  if (store == nullptr) return 0;
  AddPoint(*store, call.Text(2), static_cast<double>(call.Number(3)),
           static_cast<double>(call.Number(4)), static_cast<double>(call.Number(5)),
           static_cast<double>(call.Number(6)), static_cast<double>(call.Number(7)));
  return 0;
}

// addpoint1D[spectrum, X, Value, Monitor].
int cmdAddpoint1D(ScriptCall& call) {
  AddPoint(Spectres1D, call.Text(1), static_cast<double>(call.Number(2)), 0.0, 0.0,
           static_cast<double>(call.Number(3)), static_cast<double>(call.Number(4)));
  return 0;
}

// clearspectre[dimension, spectrum]: every point reset, the fill position back to the start.
int cmdClearspectre(ScriptCall& call) {
  spectlist* store = StoreByExactDimension(call.Number(1));
  if (store == nullptr) return 0;
  ClearSpectrum(*store, call.Text(2));
  return 0;
}

// addspectre[dimension, spectrum, Nx, Ny, Nz]: a new spectrum of reset
// points replacing one of that name. Sizes are rounded; 0 makes an empty
// spectrum.
int cmdAddspectre(ScriptCall& call) {
  spectlist* store = StoreByExactDimension(call.Number(1));
  if (store == nullptr) return 0;
  const int nx = call.Index(3, "Nx");
  const int ny = call.Index(4, "Ny");
  const int nz = call.Index(5, "Nz");
  call.RequireRoom(*store, {call.Text(2)});
  try {
    AllocateSpectrum(*store, call.Text(2), nx, ny, nz);
  } catch (const ESpectrumTooLarge& e) {
    throw EScriptCommandError(call.Command() + " : " + TooManyPointsText(nx, ny, nz, e.Limit()));
  } catch (const std::bad_alloc&) {
    throw EScriptCommandError(call.Command() + " : " + OutOfMemoryText(nx, ny, nz));
  }
  return 0;
}

// Smoothing commands.

// Smooth1D[source, width, result] in Spectres1D.
int cmdSmooth1D(ScriptCall& call) { return Smooth(call, Spectres1D, SmoothSpectrum1D); }

// Smooth2D[source, width, result] in Spectres2D.
int cmdSmooth2D(ScriptCall& call) { return Smooth(call, Spectres2D, SmoothSpectrum2D); }

// Store arithmetic commands on the 1D store.

int cmdDelSpectre1D(ScriptCall& call) { return StoreDelete(call, Spectres1D); }
int cmdAddSpectre1D(ScriptCall& call) { return StoreAdd(call, Spectres1D); }
int cmdSubSpectre1D(ScriptCall& call) { return StoreSubtract(call, Spectres1D); }
int cmdMultSpectre1D(ScriptCall& call) { return StoreMultiply(call, Spectres1D); }
int cmdDivSpectre1D(ScriptCall& call) { return StoreDivide(call, Spectres1D); }
int cmdScalAddSpectre1D(ScriptCall& call) { return StoreScalarAdd(call, Spectres1D); }
int cmdScalSubSpectre1D(ScriptCall& call) { return StoreScalarSubtract(call, Spectres1D); }
int cmdScalMultSpectre1D(ScriptCall& call) { return StoreScalarMultiply(call, Spectres1D); }
int cmdScalDivSpectre1D(ScriptCall& call) { return StoreScalarDivide(call, Spectres1D); }
