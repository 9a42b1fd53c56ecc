// TSimZelmPage: the simulation window's diffuse-scattering and detector-map
// commands with their controls: on the tab "ZELM" the outside programs (the
// console program zelm_FO, the outside zelm, zelm_noncoll and pnr programs,
// their handshakes and result files) and the five calls of the calculation
// library; the menu "ZELM"; the time-of-flight and Zeeman maps of the menu
// "Calculation" with the tab "Zeeman"; the "My interest" entries that show
// hidden tabs; File > "Open .00 Data File (HALDU)". The window owns one; the
// handlers keep their names.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class IZelmLibrary;
class ProcessRunner;
class QAction;
class QPushButton;
class QTimer;
class TEditReal;
class TVeltraneWindow;
struct TZelmControls;
struct TZeemanBoxes;

class TSimZelmPage : public QObject {
  Q_OBJECT
 public:
  explicit TSimZelmPage(TVeltraneWindow& window);

  // --- Controls ---
  QPushButton* StartPNRbutton = nullptr;     // "PNR"
  QPushButton* StopPNRbutton = nullptr;      // "STOP"
  QPushButton* StartZELMButton = nullptr;    // "ZELM"
  QPushButton* ZELMnoncollButton = nullptr;  // "Non coll."
  QPushButton* Button1 = nullptr;            // "ZELMmod"
  TEditReal* ChiBox = nullptr;
  QPushButton* ZELM1Dnonpol_Button = nullptr;  // "1D" "unpolarized"
  QPushButton* ZELM1Dpol_Button = nullptr;     // "1D" "polarized"
  QPushButton* ZELMnonpolButton = nullptr;     // "2D" "unpolarized"
  QPushButton* ZELMpolButton = nullptr;        // "2D" "polarized"
  QPushButton* TOF2Dbutton = nullptr;          // "2D" "TOF"
  TEditReal* LminBox = nullptr;
  TEditReal* LstepBox = nullptr;
  TEditReal* LmaxBox = nullptr;
  TEditReal* TfMinBox = nullptr;
  TEditReal* TfStepBox = nullptr;
  TEditReal* TfMaxBox = nullptr;
  TEditReal* TinBox = nullptr;
  QAction* Open00DataFileHALDU1 = nullptr;
  QAction* CalculateTOF2D = nullptr;
  QAction* CalculateTOF2DZeeman1 = nullptr;
  QAction* CalculateTiTf2DZeeman1 = nullptr;
  QAction* Zeeman1 = nullptr;
  QAction* Profiles1 = nullptr;
  QAction* Multifits1 = nullptr;
  QTimer* PNRtimer = nullptr;
  QTimer* ZELMTimer = nullptr;
  ProcessRunner* JvCreateProcess1 = nullptr;

  // The job last started through the process component: "PNR_simul",
  // "PNR_fit", "ZELM_simul", "ZELMnoncoll_simul" or "ZELMmod_simul".
  std::string ExternalJobTag;
  // The library the five calls go to (tests record the calls).
  IZelmLibrary* Library = nullptr;
  // Shows a map in the contour window (chooser refilled, its text set, the
  // spectrum loaded); unset while there is no contour window to show it.
  std::function<void(const std::string& name)> ShowInContourWindow;

  // --- Handlers ---
  void StartPNRbuttonClick();
  void StopPNRbuttonClick();
  void StartZELMButtonClick();
  void ZELMnoncollButtonClick();
  void Button1Click();
  void PNRtimerTimer();
  void ZELMTimerTimer();
  void JvCreateProcess1Terminate(int exitCode, bool normalExit);
  void Exportparameters1Click();
  void LoadRefMenuClick();
  void Loadsimulateddata1Click();
  void Loadsimulateddata2Click();
  void Loadfit1Click();
  void LoadData1Click();
  void BaseNameBoxKeyDown(int key);
  void ZELMpolButtonClick();
  void ZELMnonpolButtonClick();
  void ZELM1Dnonpol_ButtonClick();
  void ZELM1Dpol_ButtonClick();
  void TOF2DbuttonClick();
  void CalculateTOF2DClick();
  void CalculateTOF2DZeeman1Click();
  void CalculateTiTf2DZeeman1Click();
  void Zeeman1Click();
  void Profiles1Click();
  void Multifits1Click();
  void Open00DataFileHALDU1Click();
  // "simul" or "fit" chosen: the status of a zelm_FO run that has ended and
  // waits for "simul" to load its maps.
  void SimulFitRadioClick();
  // Reads a ".00" file into MeasuredCurves with CurrentParameters and stores
  // its curve as "Rexp"; a file the reader refuses leaves the curves as they
  // were.
  void ReadHalduDataFile(const std::filesystem::path& file);

  // The boxes of the tab "ZELM" and the experiment's wavelength, as read now.
  TZelmControls Controls() const;
  TZeemanBoxes ZeemanBoxes() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  std::filesystem::path Beside(const std::string& relative) const;
  void SetStatus(const QString& text);
  // Reads the layer table into CurrentMultiLayer with CurrentParameters.
  void ReadTable();
  // Makes `folder` beside the program current and starts `program` beside
  // the program there; a missing program is reported by its path. The
  // `results` (relative to the program folder) are the files the run will
  // write: what they are at the start is kept, so that the end of the run
  // takes only what the run wrote itself.
  void StartProgram(const std::string& program, const std::string& folder,
                    const std::vector<std::string>& results);
  // True while an outside program runs, during a start's wait before its
  // program starts, and while a finished zelm_FO run waits to load its maps
  // (for the poll's next tick or during its wait): a start then is refused.
  // A zelm_FO run that has ended while its poll is paused blocks nothing.
  bool OutsideRunUnderWay() const;
  // An outside program runs, or a start or a load of zelm_FO's maps waits.
  bool ProgramOrStartUnderWay() const;
  // A zelm_FO run has ended, "simul" is chosen and nothing else runs: the
  // poll's next tick waits and loads the maps ("Calculating" meanwhile).
  bool ZelmFoMapsAwaitTheirPoll() const;
  // The 2 s a start leaves the program's handshake before the program
  // starts; false when "STOP" cancelled the start meanwhile.
  bool WaitBeforeStart();
  // Refuses while an outside run is under way; otherwise shows "Calculating"
  // and runs `start` (reading the table, writing the input file, starting the
  // program). When it throws, nothing was started: the status goes back to
  // "idle" before the error goes on.
  void StartingOutsideRun(const std::function<void()>& start);
  // A result file as it was at a run's start.
  struct TResultStamp {
    std::string relative;
    bool exists = false;
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
  };
  // A run: its program (relative to the program folder) and its result
  // files as they were at its start and, once it has ended, at its end.
  struct TRun {
    std::string program;
    std::vector<TResultStamp> atStart;
    std::vector<TResultStamp> atEnd;
  };
  static TResultStamp StampOf(const std::filesystem::path& file, const std::string& relative);
  static bool SameStamp(const TResultStamp& a, const TResultStamp& b);
  // The files of `of` as they are now.
  std::vector<TResultStamp> Stamps(const std::vector<TResultStamp>& of) const;
  // True when `relative` was written by `run` (after its start) and, for an
  // ended run, has not changed since its end.
  bool WrittenByTheRun(const TRun& run, const std::string& relative) const;
  bool WrittenByTheRun(const std::string& relative) const {
    return WrittenByTheRun(run_, relative);
  }
  // The four zelm maps of `run`; the files it did not write are left out
  // (named in an error when `allDue`, i.e. the run ended normally).
  void LoadZelmMapsOfTheRun(const TRun& run, bool allDue);
  void LoadZelmMaps();
  void ShowZelmMapsInContourWindow();
  void ReadPnrFitIntoTable();
  // The pnr curves the last run wrote, loaded and plotted; a missing one is
  // named in an error when `allDue`.
  void LoadPnrCurvesAndPlot(bool allDue);
  void RunLibrary(int command);
  void RunZeeman(void (*map)(const TZeemanBoxes&, const class TMultiLayer&));

  TVeltraneWindow& w_;
  const QObject* baseNameBox_ = nullptr;
  // A start (with its wait) or the load after zelm_FO's completion line is
  // under way.
  bool startOrLoadUnderWay_ = false;
  // A start waits before its program starts, and "STOP" pressed then
  // cancelled it.
  bool startWaiting_ = false;
  bool startCancelled_ = false;
  // "STOP" ended the running program.
  bool stopPressed_ = false;
  // The wait before zelm_FO's maps load, and "STOP" pressed then cancelled
  // the load.
  bool loadWaiting_ = false;
  bool loadCancelled_ = false;
  // The last zelm_FO run has ended with its completion line; its poll has
  // not loaded its maps yet.
  bool zelmFoEnded_ = false;
  // How the last zelm_FO run's program ended, as the status tells it; empty
  // while it runs. The poll shows it once it has loaded the maps.
  QString zelmFoEnding_;
  // The last run, and the last zelm_FO run, whose maps its poll loads once
  // its completion line is there (other programs may have run meanwhile).
  TRun run_;
  TRun zelmFoRun_;
};
