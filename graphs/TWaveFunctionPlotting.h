// TWaveFunctionPlotting: the wave-packet simulator "WaveFunctionPlotting", a
// child window of the frame. Its tabs hold the packet (directions, wave
// numbers, spin echo, phase), the interface, the grid, the domains and the
// times; its menus compute maps, cuts and reflectivities into the spectrum
// stores (the models are in graphs/core/WavePacket.h) and turn a series of
// maps into an animated GIF through the first contour window. While an action
// computes, the other actions are held and STOP stays active.
#pragma once

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "graphs/core/WavePacket.h"

class QAction;
class QMenuBar;
class QMovie;
class QTemporaryDir;

namespace Ui {
class TWaveFunctionPlotting;
}

class TWaveFunctionPlotting : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TWaveFunctionPlotting(QWidget* owner = nullptr);
  ~TWaveFunctionPlotting() override;

  // The creation handler: minimised, at (0, 0), 335 x 287.
  void FormCreate();

  Ui::TWaveFunctionPlotting* ui = nullptr;
  QMenuBar* MainMenu = nullptr;
  QAction* STOP1 = nullptr;
  // Set by STOP; cleared when a map starts; read after each column.
  bool WaveStopRequested = false;
  // The boxes as the models read them.
  wavepacket::TWavePacketBoxes Boxes() const;

  // Handlers of the menus and buttons.
  void PlotinvacuuAtT0Click();
  void PlotInVacuumVsTClick();
  void TransverseClick();
  void PacketreflectionondioptreatT01Click();
  void ReflectionVsTimenonpolarised1Click();
  void transvercoherenceonlymagneticClick();
  void Plotinvacuummagnetic1Click();
  void PolarisedNeutronsWithSFbuttonClick();
  void OnDomainesUPDOWNClick();
  void OnRandomDomainsButtonClick();
  void Planewave1Click();
  void FiniteSizeTransversecoherenceOnlyClick();
  void SFreflectivityanalytic1Click();
  void CutInVacuumClick();
  void CutAfterreflectionondioptre1Click();
  void CutafterreflectiononmagneticdomainsUPDO1Click();
  void GenerateUPDOWNpatternButtonClick();
  void GeneraterandomPatternButtonClick();
  void STOP1Click();
  void Animate1Click();
  void Save1Click();
  void Anime1Click();
  void deltaBoxKeyDown();
  void NeutronSpeedLabelClick();

  // The picture the contour window draws of a stored map (its chooser set to
  // the name, the spectrum loaded and drawn, the drawing copied); set by the
  // contour window. False when there is no contour window.
  static std::function<bool(const std::string& name, QImage& picture)>& ContourFramePicture();
  // The animated GIF the last "Animate" made (empty before).
  std::filesystem::path AnimationFile() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  // The menu titles in the window's font while they fit in the bar's width,
  // otherwise in the largest smaller font that shows them all.
  void FitMenuTitles();
  // Runs an action: parameters and samples first (unless `plain`), the other
  // actions held, status "Idle" and the actions back at the end, also after an
  // error (which is shown once); `redraw` asks every graph window to redraw.
  void RunAction(const std::function<void(const wavepacket::WavePacketParameters&,
                                          const wavepacket::TDistributions&)>& action,
                 bool redraw, bool needTimes = false);
  // The per-column hook: progress, pending events, STOP.
  wavepacket::TColumnCallback ColumnHook();
  void StartMap(long long total);
  void RedrawAllGraphs();
  long long AnimationFrames() const;

  QMovie* movie_ = nullptr;
  std::unique_ptr<QTemporaryDir> movieDir_;
  std::filesystem::path animation_;
  bool running_ = false;
  int menuFitWidth_ = -1;  // the bar's width the titles were last fitted to
};

extern TWaveFunctionPlotting* WaveFunctionPlotting;
