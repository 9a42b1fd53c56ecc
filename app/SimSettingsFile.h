// The settings file "Veltrane.par" of the simulation window: nine lines, each
// a folder or a file name in full, that give the window's file dialogs their
// start folders and names at the next start. Nothing else is kept in it.
#pragma once

#include <filesystem>
#include <string>

class ISettings;

// Start folder and file name of one file dialog of the window.
struct TFileDialogState {
  std::string InitialDir;
  std::string FileName;
};

// The dialogs whose places the settings file keeps.
struct TSimDialogStates {
  TFileDialogState DataFileOpen;    // measured data files
  TFileDialogState CurveSave;       // calculated curves
  TFileDialogState FitFileOpen;     // fit workbooks, open
  TFileDialogState FitFileSave;     // fit workbooks, save
  TFileDialogState LambdaSpectrum;  // wavelength spectra
  TFileDialogState ThetaSpectrum;   // angle spectra
};

// The file name of the settings file in the program folder.
inline constexpr const char* kSimSettingsFileName = "Veltrane.par";

// Sets the dialogs from the nine lines of `file`. A line that is missing (a
// short file, or no file at all) reads as empty. A folder that does not exist
// falls back to `startupFolder`, a file that does not exist to "*.*". Lines 4
// and 5 set the workbook open dialog, lines 6 and 7 the save dialog.
void ReadSimSettingsFile(const std::filesystem::path& file, const std::string& startupFolder,
                         TSimDialogStates& dialogs);

// Where the window's file dialogs start when no folder of theirs is
// remembered: the user's documents folder, or the home folder when there is
// none (never the program folder, which holds the default workbook).
std::string UserDocumentsFolder();

// Writes the nine lines (CR LF after each): data-file folder and name, curve
// folder, workbook save folder and name twice, wavelength and angle spectrum
// folders. Returns false when the file cannot be written.
bool WriteSimSettingsFile(const std::filesystem::path& file, const TSimDialogStates& dialogs);

// The reader that opened the remembered data file (line 2): the data-file
// reader of "Open Data File" or the ".00" reader of the HALDU reflectometer.
// The settings file does not say it (it keeps its nine lines, and a name's
// end does not tell a ".00" file); the program's settings store keeps it with
// the file's name.
enum class TDataFileReader { DataFile, Haldu };

// Notes in `settings` that `file` was opened by `reader`.
void WriteDataFileReader(ISettings& settings, const std::string& file, TDataFileReader reader);
// The reader noted for `file`; the data-file reader when none is noted for
// that name (settings of an older version, or a name changed since).
TDataFileReader ReadDataFileReader(const ISettings& settings, const std::string& file);
