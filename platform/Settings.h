// The settings store (the registry of the original): sections and value names,
// both matched without regard to (ASCII) case; a later write keeps the spelling
// already stored. QSettings in the program, an INI file in tests (IniSettings).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

class ISettings {
 public:
  virtual ~ISettings() = default;
  virtual bool Has(const std::string& section, const std::string& name) const = 0;
  virtual std::string ReadString(const std::string& section, const std::string& name,
                                 const std::string& def = std::string()) const = 0;
  virtual void WriteString(const std::string& section, const std::string& name,
                           const std::string& value) = 0;
  // Typed reads give `def` when the value is missing or is not of the type.
  // Numbers use "." whatever the locale; floats are written so that they read
  // back exactly; booleans are written "true"/"false" and read "true", "1",
  // "yes", "on" / "false", "0", "no", "off" in any case.
  double ReadFloat(const std::string& section, const std::string& name, double def) const;
  long long ReadInt(const std::string& section, const std::string& name, long long def) const;
  bool ReadBool(const std::string& section, const std::string& name, bool def) const;
  void WriteFloat(const std::string& section, const std::string& name, double v);
  void WriteInt(const std::string& section, const std::string& name, long long v);
  void WriteBool(const std::string& section, const std::string& name, bool v);
};

// Settings kept in memory only (the default before start-up installs the
// program's store).
class MemorySettings : public ISettings {
 public:
  bool Has(const std::string& section, const std::string& name) const override;
  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& def = std::string()) const override;
  void WriteString(const std::string& section, const std::string& name,
                   const std::string& value) override;

 protected:
  struct Value {
    std::string name;  // spelling as first stored
    std::string value;
  };
  struct Section {
    std::string name;                     // spelling as first stored
    std::map<std::string, Value> values;  // by lower-case name
  };
  std::map<std::string, Section> sections_;  // by lower-case section name
};

// Settings kept in an INI file ("[Section]" lines, "Name=value" lines; "\",
// line ends and "=" in names escaped with "\"), read when constructed (a
// missing file is empty) and written back, UTF-8 with CR LF, on every change.
class IniSettings : public MemorySettings {
 public:
  explicit IniSettings(std::filesystem::path file);
  void WriteString(const std::string& section, const std::string& name,
                   const std::string& value) override;
  const std::filesystem::path& File() const { return file_; }

 private:
  void Load();
  void Save() const;
  std::filesystem::path file_;
};

// The program-wide settings (set at start-up; tests install an IniSettings).
// Until one is installed a MemorySettings answers; installing nullptr restores it.
ISettings& AppSettings();
void SetAppSettings(std::unique_ptr<ISettings> settings);
