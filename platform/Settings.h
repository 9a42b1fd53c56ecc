// The settings store (the registry of the original): sections and value names,
// names matched without regard to case. QSettings in the program, an INI file
// in tests (IniSettings).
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
  double ReadFloat(const std::string& section, const std::string& name, double def) const;
  long long ReadInt(const std::string& section, const std::string& name, long long def) const;
  bool ReadBool(const std::string& section, const std::string& name, bool def) const;
  void WriteFloat(const std::string& section, const std::string& name, double v);
  void WriteInt(const std::string& section, const std::string& name, long long v);
  void WriteBool(const std::string& section, const std::string& name, bool v);
};

// Settings kept in an INI file (written back on every change).
class IniSettings : public ISettings {
 public:
  explicit IniSettings(std::filesystem::path file);
  bool Has(const std::string& section, const std::string& name) const override;
  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& def = std::string()) const override;
  void WriteString(const std::string& section, const std::string& name,
                   const std::string& value) override;

 private:
  void Load();
  void Save() const;
  std::filesystem::path file_;
  std::map<std::string, std::map<std::string, std::string>> values_;  // lower-case keys
  std::map<std::string, std::string> displayNames_;
};

// The program-wide settings (set at start-up; tests install an IniSettings).
ISettings& AppSettings();
void SetAppSettings(std::unique_ptr<ISettings> settings);
