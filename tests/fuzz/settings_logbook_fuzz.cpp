// The settings file (INI) and the logbook file as they are read back.
#include <memory>

#include "platform/Settings.h"
#include "spectra/LogbookFile.h"
#include "tests/fuzz/FuzzTarget.h"

VELTRANE_FUZZ_TARGET(settings_logbook) {
  fuzz::QuietServices();
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    const std::string file = fuzz::WriteInput("settings.ini", data + 1, size - 1);
    fuzz::Expect([&] {
      IniSettings settings(file);
      settings.ReadString("Veltrane", "logFile");
      settings.ReadFloat("Any", "value", 1.0);
      settings.ReadInt("Any", "count", 2);
      settings.ReadBool("Any", "flag", false);
    });
  } else {
    // The logbook "fuzzlog.txt" in the scratch folder, opened as the program does.
    fuzz::WriteInput("fuzzlog.txt", data + 1, size - 1);
    MemorySettings settings;
    TLogbook log(&settings);
    fuzz::Expect([&] {
      log.SetExperimentFolder(fuzz::ScratchFolder().string());
      log.OpenLogFile("fuzzlog");
      log.AppendLogLine("checked");
    });
  }
  return 0;
}
