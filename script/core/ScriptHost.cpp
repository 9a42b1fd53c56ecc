/*
 * Gives the window-less host its services: error boxes through the message service, a steady-clock
 * reading in seconds, a 5 ms sleep, the program's logbook and the sequences folder from the
 * settings. The test host's logbook append either records each line or throws when `logFails` is
 * set.
 */
#include "script/core/ScriptHost.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "spectra/LogbookFile.h"

std::filesystem::path SequencesFolderSetting() {
  const std::string folder = AppSettings().ReadString("Parser", "SequencesFolder");
  // An empty setting falls back to the folder beside the program.
  if (folder.empty()) return paths::BesideProgram("sequences");
  return paths::FromNativeName(folder);
}

void ProgramScriptHost::ShowError(const std::string& message) {
  Messages().Show(MsgKind::Error, message);
}

void ProgramScriptHost::ShowParserError(const std::string& title) {
  Messages().Show(MsgKind::Plain, "erreur", title);
}

double ProgramScriptHost::MonotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ProgramScriptHost::SleepBriefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void ProgramScriptHost::AppendLogLine(const std::string& line) { ::AppendLogLine(line); }

std::filesystem::path ProgramScriptHost::SequencesFolder() const {
  return SequencesFolderSetting();
}

void RecordingScriptHost::AppendLogLine(const std::string& line) {
  if (logFails) throw std::runtime_error("Cannot write the logbook");
  logLines.push_back(line);
}
