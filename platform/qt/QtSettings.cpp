/*
 * Keeps the program's settings through QSettings in INI form, with sections and value names
 * matched without regard to case. FindKey walks the section path one level at a time through the
 * groups that exist, matching each level case-insensitively, and returns the key in its stored
 * spelling; Has and ReadString go through it. WriteString reuses that spelling when the key exists
 * and otherwise keeps the stored spelling of the levels that exist and the given spelling for the
 * rest. Every walk closes each group it opened, so the QSettings object is back at its top level
 * between calls.
 */
#include "platform/qt/QtSettings.h"

#include <QStringList>

#include "platform/qt/VeltraneApplication.h"

namespace {

// Section paths use "/" between levels; "\" is accepted as well and leading
// or doubled separators are dropped.
QStringList SectionPath(const std::string& section) {
  QString s = QString::fromStdString(section);
  s.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Empty parts are dropped, so "\\View\\\\Window/" gives "View" and "Window".
  return s.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString NameOf(const std::string& name) {
  QString n = QString::fromStdString(name);
  // Separators inside a value name would open a sub-key.
  n.replace(QLatin1Char('\\'), QLatin1Char('_'));
  n.replace(QLatin1Char('/'), QLatin1Char('_'));
  return n;
}

// Returns the first case-insensitive match in list order, in its stored spelling; empty when none
// matches.
QString Match(const QStringList& candidates, const QString& wanted) {
  for (const QString& c : candidates) {
    if (c.compare(wanted, Qt::CaseInsensitive) == 0) return c;
  }
  return QString();
}

}  // namespace

// Organisation and application are both the program title, and UserScope places the file among the
// user's settings.
QtSettings::QtSettings()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QString::fromUtf8(kApplicationTitle),
                                            QString::fromUtf8(kApplicationTitle))) {}

QtSettings::QtSettings(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

QString QtSettings::FindKey(const std::string& section, const std::string& name) const {
  const QString wanted = NameOf(name);
  // An empty name never names a key.
  if (wanted.isEmpty()) return QString();
  QStringList resolved;
  QSettings& s = *settings_;
  // Counts the groups entered so the same number is closed below, even when the walk breaks off at
  // a missing level.
  int opened = 0;
  bool found = true;
  for (const QString& level : SectionPath(section)) {
    const QString group = Match(s.childGroups(), level);
    if (group.isEmpty()) {
      found = false;
      break;
    }
    s.beginGroup(group);
    ++opened;
    resolved << group;
  }
  QString key;
  // Keys are looked up only when every level of the path was found.
  if (found) key = Match(s.childKeys(), wanted);
  for (int i = 0; i < opened; ++i) s.endGroup();
  if (key.isEmpty()) return QString();
  resolved << key;
  // Stored "View/Window/Width" is found for section "view\\window" and name "WIDTH" and returned
  // as "View/Window/Width".
  return resolved.join(QLatin1Char('/'));
}

bool QtSettings::Has(const std::string& section, const std::string& name) const {
  return !FindKey(section, name).isEmpty();
}

std::string QtSettings::ReadString(const std::string& section, const std::string& name,
                                   const std::string& def) const {
  const QString key = FindKey(section, name);
  if (key.isEmpty()) return def;
  return settings_->value(key).toString().toStdString();
}

void QtSettings::WriteString(const std::string& section, const std::string& name,
                             const std::string& value) {
  QString key = FindKey(section, name);
  if (key.isEmpty()) {
    // Keep the spelling of the sections that exist already.
    QStringList resolved;
    QSettings& s = *settings_;
    int opened = 0;
    bool existing = true;
    for (const QString& level : SectionPath(section)) {
      // Once a level is missing no deeper level can exist, so the lookups stop and the remaining
      // levels keep the given spelling.
      QString group = existing ? Match(s.childGroups(), level) : QString();
      if (group.isEmpty()) {
        existing = false;
        group = level;
      } else {
        s.beginGroup(group);
        ++opened;
      }
      resolved << group;
    }
    // The groups were opened only to list their children; they are closed before setValue, which
    // takes the full path.
    for (int i = 0; i < opened; ++i) s.endGroup();
    resolved << NameOf(name);
    key = resolved.join(QLatin1Char('/'));
  }
  settings_->setValue(key, QString::fromStdString(value));
}
