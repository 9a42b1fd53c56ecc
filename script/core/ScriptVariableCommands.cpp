// The commands that act on the interpreter itself: the text and table values
// of script variables, pause, delay and the logbook line.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/NumberText.h"
#include "script/core/ScriptHandlers.h"

// setString[@name, t2, ..., t10]: the variable's text := texts 2 to 10 joined.
int cmdSetString(ScriptCall& call) {
  tvaripar& slot = call.VariableSlot(1);
  slot.StringValue = call.JoinedTexts(2, 10);
  return 0;
}

namespace {
// The longest table of a script variable (128 MB).
constexpr long double kMaxTabLength = 1 << 24;
}  // namespace

// setTab[@name, start, v3, ..., v10]: element start + k - 3 := number k for
// every position k whose text is not empty; the table grows as needed.
// Positions that fall below element 0 are skipped.
int cmdSetTab(ScriptCall& call) {
  tvaripar& slot = call.VariableSlot(1);
  const long double startValue = call.Number(2);
  if (std::isnan(startValue)) call.Refuse(2, "début", "NAN");
  const long double rounded = std::nearbyint(startValue);
  if (std::fabs(rounded) > std::numeric_limits<std::int32_t>::max() - 8)
    call.Refuse(2, "début", numtext::General(static_cast<double>(startValue)));
  const long long start = static_cast<long long>(rounded);
  // The table's new length, checked before anything is allocated.
  long long length = static_cast<long long>(slot.Tab.size());
  for (int k = 3; k <= 10; ++k)
    if (call.HasText(k)) length = std::max(length, start + (k - 3) + 1);
  call.CheckSize(2, "début", static_cast<long double>(length), "éléments", kMaxTabLength,
                 sizeof(double));
  for (int k = 3; k <= 10; ++k) {
    if (!call.HasText(k)) continue;
    const long long index = start + (k - 3);
    if (index < 0) continue;
    const auto at = static_cast<std::size_t>(index);
    if (at + 1 > slot.Tab.size()) slot.Tab.resize(at + 1, 0.0);
    slot.Tab[at] = static_cast<double>(call.Number(k));
  }
  return 0;
}

// pause: the timer off; "Continue" resumes with the next statement.
int cmdPause(ScriptCall& call) {
  call.Host().SetTimerActive(false);
  return 0;
}

// delay[seconds]: waits with the timer off while events are handled, then
// turns the timer on (only when the wait ended normally).
int cmdDelay(ScriptCall& call) {
  const long double seconds = call.Number(1);
  if (std::isnan(seconds) || std::isinf(seconds))
    call.Refuse(1, "secondes", numtext::General(static_cast<double>(seconds)));
  IScriptHost& host = call.Host();
  host.SetTimerActive(false);
  const double start = host.MonotonicSeconds();
  for (;;) {
    host.ProcessEvents();
    if (host.MonotonicSeconds() - start > seconds) break;
    host.SleepBriefly();
  }
  host.SetTimerActive(true);
  return 0;
}

// addcomment[t1, ..., t10]: one logbook line, texts 1 to 10 joined.
int cmdAddcomment(ScriptCall& call) {
  call.Host().AppendLogLine(call.JoinedTexts(1, 10));
  return 0;
}
