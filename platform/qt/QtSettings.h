// The settings store of the desktop program on QSettings (INI format). Section
// and value names are matched without regard to case: a value written as
// "RepertoireManip" is read back as "repertoiremanip", and a later write keeps
// the spelling already in the file. "\" in a section name separates sub-keys
// as "/" does.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

#include "platform/Settings.h"

class QtSettings : public ISettings {
 public:
  // The program's own settings file (user scope, under the program's title).
  QtSettings();
  // Settings kept in the given INI file.
  explicit QtSettings(const QString& iniFile);

  bool Has(const std::string& section, const std::string& name) const override;
  std::string ReadString(const std::string& section, const std::string& name,
                         const std::string& def = std::string()) const override;
  void WriteString(const std::string& section, const std::string& name,
                   const std::string& value) override;

  // Writes pending changes to the file.
  void Sync() { settings_->sync(); }
  QString FileName() const { return settings_->fileName(); }

 private:
  // The stored key matching section/name without regard to case; empty when
  // there is none.
  QString FindKey(const std::string& section, const std::string& name) const;
  std::unique_ptr<QSettings> settings_;
};
