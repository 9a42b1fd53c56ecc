/*
 * Keeps settings as sections of name/value pairs, looked up case-insensitively while remembering
 * the first spelling of each name. Typed reads and writes are built on the string ones.
 * IniSettings loads its file when constructed and rewrites the whole file after every WriteString.
 * Names and values are escaped so that a saved line reads back as the same pair. The program-wide
 * instance is an in-memory store until another is installed.
 */
#include "platform/Settings.h"

#include <fstream>
#include <limits>
#include <system_error>

#include "platform/NumberText.h"
#include "platform/TextLines.h"

namespace {

// Only ASCII A to Z are lowered; other bytes, UTF-8 included, stay as they are, so only ASCII
// letters match regardless of case.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  // Only blanks and tabs are trimmed; a text made only of them gives "".
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  const std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string Escape(const std::string& s, bool isName) {
  // A name line must not read back as a comment or a section heading.
  const bool lead = isName && !s.empty() && (s[0] == ';' || s[0] == '#' || s[0] == '[');
  return (lead ? "\\" : "") + textlines::EscapeLineEnds(s, isName ? "=" : "");
}

// Lenient: an escape it does not know is the character escaped.
std::string Unescape(const std::string& s) {
  std::string out;
  textlines::UnescapeLineEnds(s, out, false);
  return out;
}

// Position of the first "=" not escaped by "\".
std::size_t FindEquals(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A "\" skips the character after it, so in "a\=b=c" the separator is the second "=", giving
    // the name "a\=b".
    if (line[i] == '\\')
      ++i;
    else if (line[i] == '=')
      return i;
  }
  return std::string::npos;
}

std::unique_ptr<ISettings>& Installed() {
  static std::unique_ptr<ISettings> settings = std::make_unique<MemorySettings>();
  return settings;
}

}  // namespace

double ISettings::ReadFloat(const std::string& section, const std::string& name, double def) const {
  // Has is checked first, so an absent key gives def rather than the result of parsing an empty
  // text.
  if (!Has(section, name)) return def;
  const std::string text = Trim(ReadString(section, name));
  // WriteFloat writes the special values as the run time's texts.
  if (text == "NAN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "INF") return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  double v = 0.0;
  return numtext::TryParseDouble(text, v) ? v : def;
}

long long ISettings::ReadInt(const std::string& section, const std::string& name,
                             long long def) const {
  if (!Has(section, name)) return def;
  long long v = 0;
  // The text is not trimmed here because TryParseInt itself allows surrounding blanks; an
  // out-of-range number gives def.
  return numtext::TryParseInt(ReadString(section, name), v) ? v : def;
}

bool ISettings::ReadBool(const std::string& section, const std::string& name, bool def) const {
  if (!Has(section, name)) return def;
  // Words are matched after trimming and lowering, so " YES " reads true, while "2" or an empty
  // value gives def.
  const std::string s = Lower(Trim(ReadString(section, name)));
  if (s == "true" || s == "1" || s == "yes" || s == "on") return true;
  if (s == "false" || s == "0" || s == "no" || s == "off") return false;
  return def;
}

void ISettings::WriteFloat(const std::string& section, const std::string& name, double v) {
  // Shortest gives the fewest digits that read back as exactly v, so a write followed by ReadFloat
  // returns the same double.
  WriteString(section, name, numtext::Shortest(v));
}

void ISettings::WriteInt(const std::string& section, const std::string& name, long long v) {
  WriteString(section, name, std::to_string(v));
}

void ISettings::WriteBool(const std::string& section, const std::string& name, bool v) {
  WriteString(section, name, v ? "true" : "false");
}

bool MemorySettings::Has(const std::string& section, const std::string& name) const {
  const auto s = sections_.find(Lower(section));
  return s != sections_.end() && s->second.values.count(Lower(name)) != 0;
}

std::string MemorySettings::ReadString(const std::string& section, const std::string& name,
                                       const std::string& def) const {
  const auto s = sections_.find(Lower(section));
  if (s == sections_.end()) return def;
  const auto v = s->second.values.find(Lower(name));
  return v == s->second.values.end() ? def : v->second.value;
}

void MemorySettings::WriteString(const std::string& section, const std::string& name,
                                 const std::string& value) {
  // operator[] creates the section on the first write; writing "Window" and then "WINDOW" keeps
  // "Window" as the spelling that is saved.
  Section& s = sections_[Lower(section)];
  if (s.name.empty()) s.name = section;
  Value& v = s.values[Lower(name)];
  if (v.name.empty()) v.name = name;
  v.value = value;
}

// A missing or unreadable file leaves the store empty; later writes then create the file.
IniSettings::IniSettings(std::filesystem::path file) : file_(std::move(file)) { Load(); }

void IniSettings::WriteString(const std::string& section, const std::string& name,
                              const std::string& value) {
  MemorySettings::WriteString(section, name, value);
  // Every single write rewrites the whole file.
  Save();
}

void IniSettings::Load() {
  // Loading replaces what is held; it does not merge with it.
  sections_.clear();
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::string line;
  std::string section;
  while (textlines::ReadLine(in, line)) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    // A heading needs "[" first and "]" last after trimming; pairs that come before any heading go
    // into the section named "".
    if (t[0] == '[' && t.back() == ']') {
      section = Unescape(t.substr(1, t.size() - 2));
      Section& s = sections_[Lower(section)];
      if (s.name.empty()) s.name = section;
      continue;
    }
    // The "=" is searched in the untrimmed line; only the name is trimmed, so blanks at either end
    // of a value survive the round trip.
    const std::size_t eq = FindEquals(line);
    if (eq == std::string::npos) continue;
    // The base WriteString is called so that loading does not save the file again after each line.
    MemorySettings::WriteString(section, Unescape(Trim(line.substr(0, eq))),
                                Unescape(line.substr(eq + 1)));
  }
}

void IniSettings::Save() const {
  // Written beside the file and renamed over it when complete.
  std::filesystem::path temp = file_;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    // When the temporary file cannot be opened or written, the file on disk is left as it was and
    // the change lives only in memory.
    if (!out) return;
    for (const auto& [key, s] : sections_) {
      out << '[' << Escape(s.name, false) << "]\r\n";
      for (const auto& [k, v] : s.values)
        out << Escape(v.name, true) << '=' << Escape(v.value, false) << "\r\n";
      out << "\r\n";
    }
    out.flush();
    if (!out) return;
  }
  std::error_code ec;
  // When the rename fails, the temporary file is removed and the old file stays in place.
  std::filesystem::rename(temp, file_, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

ISettings& AppSettings() { return *Installed(); }

void SetAppSettings(std::unique_ptr<ISettings> settings) {
  // Passing nullptr installs a fresh, empty in-memory store, so the values held before are gone.
  Installed() = settings ? std::move(settings) : std::make_unique<MemorySettings>();
}
