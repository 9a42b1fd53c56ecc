/*
 * Reads and writes the nine-line settings file that places the window's file dialogs, checking
 * each remembered folder or file against the disk on reading. The settings store separately keeps
 * which reader opened the last data file, paired with that file's name.
 */
#include "app/SimSettingsFile.h"

#include <QDir>
#include <QStandardPaths>
#include <system_error>
#include <vector>

#include "platform/Settings.h"
#include "platform/TextLines.h"

namespace {

bool FolderExists(const std::string& name) {
  std::error_code ec;
  // The error_code overloads make a path that cannot be checked count as missing instead of
  // throwing, and an empty line is missing too.
  return !name.empty() && std::filesystem::is_directory(std::filesystem::path(name), ec);
}

bool FileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(std::filesystem::path(name), ec);
}

std::string FolderOr(const std::string& line, const std::string& fallback) {
  return FolderExists(line) ? line : fallback;
}

std::string FileOr(const std::string& line) { return FileExists(line) ? line : "*.*"; }

// Where the settings store keeps the remembered data file's reader.
constexpr const char* kDataFileSection = "DataFile";
constexpr const char* kDataFileName = "Name";
constexpr const char* kDataFileReader = "Reader";
constexpr const char* kHalduReader = "HALDU .00";
constexpr const char* kDataReader = "data file";

}  // namespace

void ReadSimSettingsFile(const std::filesystem::path& file, const std::string& startupFolder,
                         TSimDialogStates& dialogs) {
  std::vector<std::string> lines;
  // A missing file (the first start) reads as nine empty lines.
  if (!textlines::ReadTextFile(file, lines)) lines.clear();
  // Pads a short or missing file with empty lines and drops any lines past the ninth.
  lines.resize(9);
  dialogs.DataFileOpen.InitialDir = FolderOr(lines[0], startupFolder);
  dialogs.DataFileOpen.FileName = FileOr(lines[1]);
  dialogs.CurveSave.InitialDir = FolderOr(lines[2], startupFolder);
  dialogs.FitFileOpen.InitialDir = FolderOr(lines[3], startupFolder);
  dialogs.FitFileOpen.FileName = FileOr(lines[4]);
  dialogs.FitFileSave.InitialDir = FolderOr(lines[5], startupFolder);
  dialogs.FitFileSave.FileName = FileOr(lines[6]);
  dialogs.LambdaSpectrum.InitialDir = FolderOr(lines[7], startupFolder);
  dialogs.ThetaSpectrum.InitialDir = FolderOr(lines[8], startupFolder);
}

bool WriteSimSettingsFile(const std::filesystem::path& file, const TSimDialogStates& dialogs) {
  // Both workbook pairs take the save dialog's folder and name, so the next read gives the open
  // dialog what the save dialog last held.
  const std::vector<std::string> lines = {
      dialogs.DataFileOpen.InitialDir, dialogs.DataFileOpen.FileName,
      dialogs.CurveSave.InitialDir,    dialogs.FitFileSave.InitialDir,
      dialogs.FitFileSave.FileName,    dialogs.FitFileSave.InitialDir,
      dialogs.FitFileSave.FileName,    dialogs.LambdaSpectrum.InitialDir,
      dialogs.ThetaSpectrum.InitialDir};
  return textlines::WriteTextFile(file, lines);
}

std::string UserDocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The documents location can be empty or point to a folder that does not exist; either case
  // falls back to the home folder.
  if (!documents.isEmpty() && QDir(documents).exists()) return documents.toStdString();
  return QDir::homePath().toStdString();
}

void WriteDataFileReader(ISettings& settings, const std::string& file, TDataFileReader reader) {
  // Only one name is kept: each write replaces the name and reader noted before.
  settings.WriteString(kDataFileSection, kDataFileName, file);
  settings.WriteString(kDataFileSection, kDataFileReader,
                       reader == TDataFileReader::Haldu ? kHalduReader : kDataReader);
}

TDataFileReader ReadDataFileReader(const ISettings& settings, const std::string& file) {
  // A reader is found only for the last file written. For example, after A is opened with the
  // HALDU reader and then B with the data-file reader, A reads back as the data-file reader.
  if (settings.ReadString(kDataFileSection, kDataFileName) != file)
    return TDataFileReader::DataFile;
  return settings.ReadString(kDataFileSection, kDataFileReader) == kHalduReader
             ? TDataFileReader::Haldu
             : TDataFileReader::DataFile;
}
