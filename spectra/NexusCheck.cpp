#include "spectra/NexusCheck.h"

#include <sstream>

namespace {

TNexusCheckRunner& Runner() {
  static TNexusCheckRunner runner;
  return runner;
}

const char* KindWord(MsgKind kind) {
  switch (kind) {
    case MsgKind::Information:
      return "information";
    case MsgKind::Warning:
      return "warning";
    case MsgKind::Error:
      return "error";
    case MsgKind::Plain:
      return "plain";
    default:
      return "confirmation";
  }
}

bool KindFromWord(const std::string& word, MsgKind& kind) {
  for (MsgKind k : {MsgKind::Information, MsgKind::Warning, MsgKind::Error, MsgKind::Confirmation,
                    MsgKind::Plain}) {
    if (word == KindWord(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

void SetNexusCheckRunner(TNexusCheckRunner runner) { Runner() = std::move(runner); }

bool HasNexusCheckRunner() { return static_cast<bool>(Runner()); }

const char* NexusLayoutWord(NexusLayout layout) {
  return layout == NexusLayout::Signal ? "signal" : "lab";
}

bool NexusLayoutFromWord(const std::string& word, NexusLayout& layout) {
  if (word == "signal") {
    layout = NexusLayout::Signal;
    return true;
  }
  if (word == "lab") {
    layout = NexusLayout::Laboratory;
    return true;
  }
  return false;
}

std::string NexusCheckReportText(const TNexusCheckReport& report) {
  std::string text;
  for (const auto& [kind, message] : report.messages)
    text += std::string("message ") + KindWord(kind) + " " + Escape(message) + "\n";
  text += report.loaded ? "end loaded\n" : "end refused\n";
  return text;
}

bool ParseNexusCheckReport(const std::string& text, TNexusCheckReport& report) {
  report = TNexusCheckReport{};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "end loaded" || line == "end refused") {
      report.loaded = line == "end loaded";
      std::string rest;
      return !std::getline(in, rest);  // nothing after the end
    }
    const std::string prefix = "message ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    const std::size_t blank = line.find(' ', prefix.size());
    if (blank == std::string::npos) return false;
    MsgKind kind;
    std::string message;
    if (!KindFromWord(line.substr(prefix.size(), blank - prefix.size()), kind) ||
        !Unescape(line.substr(blank + 1), message))
      return false;
    report.messages.emplace_back(kind, message);
  }
  return false;  // no end line: the checker did not finish its report
}

namespace nexus_check {

Gate CheckBeforeReading(NexusLayout layout, const std::string& file) {
  const TNexusCheckRunner& runner = Runner();
  if (!runner) return Gate::Read;
  const TNexusCheckRun run = runner(layout, file);
  TNexusCheckReport report;
  if (!run.completed || !ParseNexusCheckReport(run.output, report)) {
    const std::string why = !run.completed ? run.problem : "its report is incomplete";
    Messages().Show(MsgKind::Error, "Cannot open file " + file +
                                        ": the file is damaged or not a NeXus file (the check "
                                        "of the file failed: " +
                                        why + ")");
    return Gate::Refused;
  }
  if (report.loaded) return Gate::Read;
  // The reader refused the file in the checker: show what it said, without
  // opening the file in this process.
  for (const auto& [kind, message] : report.messages) Messages().Show(kind, message);
  return Gate::Refused;
}

}  // namespace nexus_check
