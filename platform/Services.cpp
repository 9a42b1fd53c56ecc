/*
 * Holds the program-wide message, dialog and clock services in static unique_ptr slots created on
 * first use. The recording defaults are what tests fill with queued answers and then inspect. Each
 * setter puts a new object into its slot, and nullptr brings back the default. The file also
 * builds the date and time texts that are written into files.
 */
#include "platform/Services.h"

#include <cstdio>
#include <ctime>

namespace {

// Moves the front answer into out; an empty queue leaves out as it was and reports a cancel.
bool TakeFront(std::vector<std::string>& queue, std::string& out) {
  if (queue.empty()) return false;
  out = queue.front();
  queue.erase(queue.begin());
  return true;
}

std::unique_ptr<IMessageService>& InstalledMessages() {
  static std::unique_ptr<IMessageService> s = std::make_unique<RecordingMessageService>();
  return s;
}

std::unique_ptr<IDialogService>& InstalledDialogs() {
  static std::unique_ptr<IDialogService> s = std::make_unique<RecordingDialogService>();
  return s;
}

std::unique_ptr<IClock>& InstalledClock() {
  static std::unique_ptr<IClock> c = std::make_unique<SystemClock>();
  return c;
}

}  // namespace

MsgButton RecordingMessageService::Show(MsgKind kind, const std::string& text,
                                        const std::string& caption) {
  texts.push_back(text);
  kinds.push_back(kind);
  captions.push_back(caption);
  // The text, kind and caption are recorded before the answer is chosen, so the three vectors stay
  // index-aligned; only a Confirmation takes an answer from the queue.
  if (kind != MsgKind::Confirmation) return MsgButton::Ok;
  if (answers.empty()) return MsgButton::Yes;
  const MsgButton answer = answers.front();
  answers.erase(answers.begin());
  return answer;
}

bool RecordingDialogService::OpenFile(const std::string& caption, const std::string&,
                                      std::string& file) {
  captions.push_back(caption);
  // The starting file is recorded before the queued answer overwrites it; the filter is not looked
  // at, and on cancel file keeps its starting text.
  starts.push_back(file);
  return TakeFront(files, file);
}

bool RecordingDialogService::SaveFile(const std::string& caption, const std::string&,
                                      std::string& file, ReplaceQuestion question) {
  captions.push_back(caption);
  starts.push_back(file);
  // Save dialogs also record whether they were asked to confirm a replace, so a test can check
  // each save's ReplaceQuestion against its starts and captions entry.
  replaceQuestions.push_back(question);
  return TakeFront(files, file);
}

bool RecordingDialogService::InputText(const std::string& caption, const std::string&,
                                       std::string& text) {
  captions.push_back(caption);
  return TakeFront(inputs, text);
}

IMessageService& Messages() { return *InstalledMessages(); }
IDialogService& Dialogs() { return *InstalledDialogs(); }

void SetMessageService(std::unique_ptr<IMessageService> s) {
  InstalledMessages() = s ? std::move(s) : std::make_unique<RecordingMessageService>();
}

std::unique_ptr<IMessageService> ExchangeMessageService(std::unique_ptr<IMessageService> s) {
  // Moving out of the slot leaves it empty only until SetMessageService fills it, so the previous
  // service reaches the caller intact and can be installed again later.
  std::unique_ptr<IMessageService> previous = std::move(InstalledMessages());
  SetMessageService(std::move(s));
  return previous;
}

void SetDialogService(std::unique_ptr<IDialogService> s) {
  InstalledDialogs() = s ? std::move(s) : std::make_unique<RecordingDialogService>();
}

std::string DateText(const TDateTime& t) {
  char buf[32];
  // Day first, each field padded with zeros; a day 5, month 3 gives "05/03/" followed by the
  // four-digit year.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.Day, t.Month, t.Year);
  return buf;
}

std::string TimeText(const TDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  return buf;
}

double SecondsOfDay(const TDateTime& t) {
  // 01:02:03 with 500 ms gives 3600 + 120 + 3 + 0.5 = 3723.5.
  return t.Hour * 3600.0 + t.Minute * 60.0 + t.Second + t.Millisecond / 1000.0;
}

TDateTime SystemClock::Now() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // localtime_r, the POSIX form that writes into a caller's struct, converts to the machine's
  // local zone.
  localtime_r(&secs, &local);
  TDateTime t;
  t.Year = local.tm_year + 1900;
  t.Month = local.tm_mon + 1;
  t.Day = local.tm_mday;
  t.Hour = local.tm_hour;
  t.Minute = local.tm_min;
  t.Second = local.tm_sec;
  // Before the epoch the remainder is negative, so 1000 is added to keep the field within 0..999.
  t.Millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
  return t;
}

IClock& Clock() { return *InstalledClock(); }

void SetClock(std::unique_ptr<IClock> clock) {
  InstalledClock() = clock ? std::move(clock) : std::make_unique<SystemClock>();
}
