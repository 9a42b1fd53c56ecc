// What the script executor needs from the window that hosts it: the line
// timer, the caption and status texts, the error boxes, the variables list,
// the event pump and the clock of delay, the logbook and the folder of
// included scripts. The window implements it over Qt; tests implement it with
// a fake clock and record what the executor asked for.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class IScriptHost {
 public:
  virtual ~IScriptHost() = default;

  // The 200 ms line timer (on: the executor takes one statement per tick).
  virtual void SetTimerActive(bool on) = 0;
  virtual bool TimerActive() const = 0;
  // The window caption and the status label.
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetStatus(const std::string& status) = 0;
  // An error that escaped a statement or "Execute": the standard error box,
  // shown once (the timer is already off).
  virtual void ShowError(const std::string& message) = 0;
  // The parser-error box: text "erreur", title `title` (at most 31
  // characters), one OK button, no icon.
  virtual void ShowParserError(const std::string& title) = 0;
  // Rebuilds the variables list (visible or not).
  virtual void RefreshVariablesList() = 0;
  // Handles pending events (windows repaint, buttons work) while delay waits.
  virtual void ProcessEvents() = 0;
  // Seconds of a monotonic clock, and a short sleep between two looks at it.
  virtual double MonotonicSeconds() = 0;
  virtual void SleepBriefly() = 0;
  // One line at the end of the logbook; throws when it cannot be written.
  virtual void AppendLogLine(const std::string& line) = 0;
  // The folder of the scripts that "inc=name" includes.
  virtual std::filesystem::path SequencesFolder() const = 0;
};

// The folder of included and edited scripts: the setting "SequencesFolder"
// (section "Parser"), by default the folder "sequences" beside the program.
std::filesystem::path SequencesFolderSetting();

// The program's services without a window: the standard error box and the
// parser-error box through the message service, the steady clock, the
// program's logbook and the settings. The timer, caption, status, list and
// event pump are left to the window.
class ProgramScriptHost : public IScriptHost {
 public:
  void ShowError(const std::string& message) override;
  void ShowParserError(const std::string& title) override;
  double MonotonicSeconds() override;
  void SleepBriefly() override;
  void AppendLogLine(const std::string& line) override;
  std::filesystem::path SequencesFolder() const override;
};

// A host for tests: records every request, answers from its fields, and
// runs on a fake clock that SleepBriefly advances by `sleepStep` seconds.
class RecordingScriptHost : public IScriptHost {
 public:
  void SetTimerActive(bool on) override { timerActive = on; }
  bool TimerActive() const override { return timerActive; }
  void SetCaption(const std::string& c) override { caption = c; }
  void SetStatus(const std::string& s) override { status = s; }
  void ShowError(const std::string& message) override {
    timerWhenShown.push_back(timerActive);
    errors.push_back(message);
  }
  void ShowParserError(const std::string& title) override { parserErrors.push_back(title); }
  void RefreshVariablesList() override { ++refreshCount; }
  void ProcessEvents() override {
    ++pumpCount;
    if (onProcessEvents) onProcessEvents();
  }
  double MonotonicSeconds() override { return clock; }
  void SleepBriefly() override { clock += sleepStep; }
  void AppendLogLine(const std::string& line) override;
  std::filesystem::path SequencesFolder() const override { return sequencesFolder; }

  bool timerActive = false;
  std::string caption = "Parser";
  std::string status = "Paused";
  std::vector<std::string> errors;
  std::vector<bool> timerWhenShown;  // the timer's state as each error was shown
  std::vector<std::string> parserErrors;
  std::vector<std::string> logLines;
  bool logFails = false;  // AppendLogLine throws, as a logbook that cannot be written
  int refreshCount = 0;
  int pumpCount = 0;
  double clock = 1000.0;
  double sleepStep = 0.01;
  std::function<void()> onProcessEvents;  // the "user" acting while delay waits
  std::filesystem::path sequencesFolder;
};
