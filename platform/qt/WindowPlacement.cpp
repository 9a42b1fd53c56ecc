#include "platform/qt/WindowPlacement.h"

#include <QSettings>
#include <QWidget>
#include <memory>

#include "platform/qt/VeltraneApplication.h"

namespace {

constexpr const char* kGroup = "Placement";

QString KeyOf(const QWidget* window, const QString& key) {
  QString k = key.isEmpty() ? window->objectName() : key;
  if (k.isEmpty()) k = QString::fromLatin1(window->metaObject()->className());
  k.replace(QLatin1Char('/'), QLatin1Char('_'));
  k.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return k;
}

}  // namespace

WindowPlacement::WindowPlacement() = default;

WindowPlacement::WindowPlacement(const QString& iniFile) : iniFile_(iniFile) {}

static std::unique_ptr<QSettings> OpenSettings(const QString& iniFile) {
  if (iniFile.isEmpty()) {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QString::fromUtf8(kApplicationTitle),
                                       QString::fromUtf8(kApplicationTitle));
  }
  return std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
}

void WindowPlacement::Save(const QWidget* window, const QString& key) const {
  if (window == nullptr) return;
  auto settings = OpenSettings(iniFile_);
  settings->beginGroup(QString::fromLatin1(kGroup));
  settings->beginGroup(KeyOf(window, key));
  settings->remove(QString());
  if (window->isWindow()) {
    settings->setValue(QStringLiteral("Geometry"), window->saveGeometry());
  } else {
    // A child window (inside the frame's work area): its normal rectangle
    // relative to the parent and its state.
    const QRect r =
        window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry();
    settings->setValue(QStringLiteral("Left"), r.left());
    settings->setValue(QStringLiteral("Top"), r.top());
    settings->setValue(QStringLiteral("Width"), r.width());
    settings->setValue(QStringLiteral("Height"), r.height());
  }
  settings->setValue(QStringLiteral("State"), static_cast<int>(window->windowState()));
  settings->endGroup();
  settings->endGroup();
  settings->sync();
}

bool WindowPlacement::Restore(QWidget* window, const QString& key) const {
  if (window == nullptr) return false;
  auto settings = OpenSettings(iniFile_);
  settings->beginGroup(QString::fromLatin1(kGroup));
  settings->beginGroup(KeyOf(window, key));
  bool restored = false;
  if (window->isWindow() && settings->contains(QStringLiteral("Geometry"))) {
    restored = window->restoreGeometry(settings->value(QStringLiteral("Geometry")).toByteArray());
  } else if (!window->isWindow() && settings->contains(QStringLiteral("Width"))) {
    bool ok[4] = {false, false, false, false};
    const int left = settings->value(QStringLiteral("Left")).toInt(&ok[0]);
    const int top = settings->value(QStringLiteral("Top")).toInt(&ok[1]);
    const int width = settings->value(QStringLiteral("Width")).toInt(&ok[2]);
    const int height = settings->value(QStringLiteral("Height")).toInt(&ok[3]);
    if (ok[0] && ok[1] && ok[2] && ok[3] && width > 0 && height > 0) {
      window->setGeometry(left, top, width, height);
      restored = true;
    }
  }
  if (restored && settings->contains(QStringLiteral("State"))) {
    const int state = settings->value(QStringLiteral("State")).toInt() &
                      (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    window->setWindowState(static_cast<Qt::WindowStates>(state));
  }
  settings->endGroup();
  settings->endGroup();
  return restored;
}
