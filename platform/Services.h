// Services a window asks for instead of talking to the desktop directly, so
// tests can answer for the user: message boxes, file/input dialogs, and the
// clock that gives the dates and times written into files.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Plain: one OK button and no icon.
enum class MsgKind { Information, Warning, Error, Confirmation, Plain };
enum class MsgButton { Ok, Cancel, Yes, No };

class IMessageService {
 public:
  virtual ~IMessageService() = default;
  // Shows a message; for Confirmation returns Yes or No, otherwise Ok.
  virtual MsgButton Show(MsgKind kind, const std::string& text,
                         const std::string& caption = std::string()) = 0;
};

// Whether a save dialog asks before it takes a file that exists: Ask for a
// save that replaces the file; DontAsk for a command that never replaces a
// file (it refuses an existing one, or writes into it) and says so itself.
enum class ReplaceQuestion { Ask, DontAsk };

class IDialogService {
 public:
  virtual ~IDialogService() = default;
  // File dialogs: false when cancelled. `filter` is "Text (*.txt)|*.txt" style or Qt style.
  virtual bool OpenFile(const std::string& caption, const std::string& filter,
                        std::string& file) = 0;
  virtual bool SaveFile(const std::string& caption, const std::string& filter, std::string& file,
                        ReplaceQuestion question = ReplaceQuestion::Ask) = 0;
  virtual bool InputText(const std::string& caption, const std::string& prompt,
                         std::string& text) = 0;
};

// Records every message and answers from queues; for tests.
class RecordingMessageService : public IMessageService {
 public:
  // Records kind, text and caption. A Confirmation takes the next answer
  // (Yes when none is queued); other kinds return Ok and take no answer.
  MsgButton Show(MsgKind kind, const std::string& text,
                 const std::string& caption = std::string()) override;
  std::vector<std::string> texts;
  std::vector<MsgKind> kinds;
  std::vector<std::string> captions;
  std::vector<MsgButton> answers;  // consumed front first; Yes when empty
};

// Records every dialog's caption and answers from queues; for tests.
class RecordingDialogService : public IDialogService {
 public:
  bool OpenFile(const std::string& caption, const std::string& filter, std::string& file) override;
  bool SaveFile(const std::string& caption, const std::string& filter, std::string& file,
                ReplaceQuestion question = ReplaceQuestion::Ask) override;
  bool InputText(const std::string& caption, const std::string& prompt, std::string& text) override;
  std::vector<std::string> files;   // answers of both file dialogs, front first; empty = cancel
  std::vector<std::string> inputs;  // answers consumed front first; empty = cancel
  std::vector<std::string> captions;
  std::vector<std::string> starts;  // the file or folder each file dialog started from
  std::vector<ReplaceQuestion> replaceQuestions;  // what each save dialog was asked to do
};

// The program-wide services (the Qt implementations are installed at start-up;
// the defaults record and answer Yes/cancel). Installing nullptr restores a
// recording default.
IMessageService& Messages();
IDialogService& Dialogs();
void SetMessageService(std::unique_ptr<IMessageService> s);
// Installs `s` as SetMessageService does and gives back the service it
// replaced, for a step that shows the messages of a call its own way and then
// puts that service back.
std::unique_ptr<IMessageService> ExchangeMessageService(std::unique_ptr<IMessageService> s);
void SetDialogService(std::unique_ptr<IDialogService> s);

// A local date and time.
struct TDateTime {
  int Year = 2000, Month = 1, Day = 1;   // Month 1..12, Day 1..31
  int Hour = 0, Minute = 0, Second = 0;  // 0..23, 0..59, 0..59
  int Millisecond = 0;                   // 0..999
};

// "dd/mm/yyyy" and "hh:mm:ss", the forms written into files.
std::string DateText(const TDateTime& t);
std::string TimeText(const TDateTime& t);
// Seconds since midnight, with the milliseconds.
double SecondsOfDay(const TDateTime& t);

class IClock {
 public:
  virtual ~IClock() = default;
  virtual TDateTime Now() const = 0;
};

// The system clock in local time.
class SystemClock : public IClock {
 public:
  TDateTime Now() const override;
};

// A clock that stands still until moved; for tests.
class FixedClock : public IClock {
 public:
  explicit FixedClock(const TDateTime& t) : now(t) {}
  TDateTime Now() const override { return now; }
  TDateTime now;
};

// The program-wide clock (the system clock unless a test installs another;
// installing nullptr restores it).
IClock& Clock();
void SetClock(std::unique_ptr<IClock> clock);
// Clock().Now().
inline TDateTime Now() { return Clock().Now(); }
