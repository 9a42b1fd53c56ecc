/*
 * Keeps one logbook text file per experiment and a copy of its lines in memory. The folder and
 * base name live in a settings store. The process-wide instance from Logbook() serves the free
 * functions. OpenLogFile reloads the file and stamps an opening, and later AppendLogLine calls add
 * to it.
 */
#include "spectra/LogbookFile.h"

#include <fstream>
#include <system_error>

#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include "platform/TextLines.h"
#include "spectra/SpectrumError.h"

std::string LogbookDateLine() {
  const TDateTime now = Clock().Now();
  return DateText(now) + "  " + TimeText(now);
}

TLogbook::TLogbook(ISettings* settings) : settings_(settings) {}

ISettings& TLogbook::Settings() const { return settings_ ? *settings_ : AppSettings(); }

void TLogbook::Changed() {
  if (OnChanged) OnChanged();
}

void TLogbook::Initialise(const std::filesystem::path& programFolder) {
  ISettings& settings = Settings();
  // Only absent values are written, so a folder or base name stored by an earlier run is kept.
  if (!settings.Has(kSection, kFolderValue))
    settings.WriteString(kSection, kFolderValue, (programFolder / "MyData").string());
  if (!settings.Has(kSection, kFileValue)) settings.WriteString(kSection, kFileValue, "logFile");
  OpenLogFile(settings.ReadString(kSection, kFileValue));
}

void TLogbook::Initialise() { Initialise(paths::ProgramFolder()); }

std::string TLogbook::ExperimentFolder() const {
  return Settings().ReadString(kSection, kFolderValue);
}

void TLogbook::SetExperimentFolder(const std::string& folder) {
  Settings().WriteString(kSection, kFolderValue, folder);
}

// Lines() is cleared and listeners are told before the file is touched, so they see an empty view
// even when the file is missing.
void TLogbook::OpenLogFile(const std::string& base) {
  lines_.clear();
  Changed();
  const std::string folder = ExperimentFolder();
  std::error_code ec;
  // A failure to create the folder is ignored here; it surfaces as the write error of the first
  // AppendLogLine.
  std::filesystem::create_directory(folder, ec);  // one level; an existing folder is fine
  logFilePath_ = (std::filesystem::path(folder) / (base + ".txt")).string();
  baseName_ = base;
  Settings().WriteString(kSection, kFileValue, base);
  std::vector<std::string> existing;
  // A file that cannot be read leaves Lines() empty, and the appends below then create it.
  if (textlines::ReadTextFile(logFilePath_, existing)) {
    lines_ = std::move(existing);
    Changed();
  }
  AppendLogLine(LogbookDateLine());
  AppendLogLine("ouverture de " + logFilePath_);
}

void TLogbook::AppendLogLine(const std::string& line) {
  if (!logFilePath_.empty()) {
    std::ofstream out(logFilePath_, std::ios::binary | std::ios::app);
    if (out) out << textcodec::Utf8ToCp1252(line) << "\r\n";
    if (out) out.close();
    // This is checked after close, which flushes, so a late write failure also throws. It throws
    // before push_back, so Lines() gets no line the file lacks.
    if (!out) throw ESpectrumError("Cannot write to the logbook file \"" + logFilePath_ + "\"");
  }
  lines_.push_back(line);
  Changed();
}

void TLogbook::OpenChosenLogFile(const std::string& path) {
  // Example: "C:\data\run1.log" gives folder "C:\data" and base "run1". A bare "run1.log" uses
  // folder ".". Only the last dot is cut, so "a.b.txt" gives "a.b".
  const auto sep = path.find_last_of("/\\");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const std::string folder = sep == std::string::npos ? std::string(".") : path.substr(0, sep);
  const auto dot = name.rfind('.');
  SetExperimentFolder(folder);
  OpenLogFile(dot == std::string::npos ? name : name.substr(0, dot));
}

TLogbook& Logbook() {
  // Built on the first call, with AppSettings().
  static TLogbook logbook;
  return logbook;
}

void OpenLogFile(const std::string& base) { Logbook().OpenLogFile(base); }

void AppendLogLine(const std::string& line) { Logbook().AppendLogLine(line); }
