// The logbook file: a running record of an experiment, one text file in the
// experiment folder that is only ever appended to. The folder and the base name
// persist in the settings (section "QNL_programs", values "RepertoireManip" and
// "currentfile"). Every line is written with its own open, write and close, in
// Windows-1252 with CR LF. The logbook window shows `Lines()` and listens to
// `OnChanged`.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class ISettings;

// The date line of an opening: "dd/mm/yyyy  hh:mm:ss" of the program clock.
std::string LogbookDateLine();

class TLogbook {
 public:
  static constexpr const char* kSection = "QNL_programs";
  static constexpr const char* kFolderValue = "RepertoireManip";
  static constexpr const char* kFileValue = "currentfile";

  // Uses AppSettings() unless a settings store is given.
  explicit TLogbook(ISettings* settings = nullptr);

  // The creation of the logbook: writes the defaults that are absent
  // (programFolder/MyData and "logFile"), then opens the stored logbook.
  void Initialise(const std::filesystem::path& programFolder);
  // The same with the folder of the running program.
  void Initialise();

  // Switches to <experiment folder>/<base>.txt: creates the folder (one
  // level), stores base as "currentfile", loads the file's lines, then appends
  // the date line and "ouverture de <path>". Throws ESpectrumError when the
  // file cannot be written.
  void OpenLogFile(const std::string& base);

  // Appends one line to the file (creating it when needed) and to Lines().
  // Throws ESpectrumError when the file cannot be written; the line is then
  // neither in the file nor in Lines(). Before any logbook has been opened
  // the line is only kept in Lines().
  void AppendLogLine(const std::string& line);

  // A logbook chosen through a file dialog: the folder of `path` becomes the
  // experiment folder and its base name (with ".txt") the logbook.
  void OpenChosenLogFile(const std::string& path);

  // The experiment folder ("RepertoireManip") and its update.
  std::string ExperimentFolder() const;
  void SetExperimentFolder(const std::string& folder);

  const std::string& LogFilePath() const { return logFilePath_; }
  const std::string& BaseName() const { return baseName_; }
  const std::vector<std::string>& Lines() const { return lines_; }

  // Called after every change of Lines() (a cleared and reloaded text, or
  // an appended line).
  std::function<void()> OnChanged;

 private:
  ISettings& Settings() const;
  void Changed();

  ISettings* settings_;
  std::string logFilePath_;
  std::string baseName_;
  std::vector<std::string> lines_;
};

// The logbook of the run (the logbook window's).
TLogbook& Logbook();
// Forward to Logbook().
void OpenLogFile(const std::string& base);
void AppendLogLine(const std::string& line);
