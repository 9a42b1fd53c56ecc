#include "platform/qt/WindowPlacement.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QWidget>
#include <QWindowStateChangeEvent>
#include <memory>
#include <optional>

#include "platform/qt/VeltraneApplication.h"

namespace {

constexpr const char* kGroup = "Placement";
constexpr const char* kKeeperName = "WindowPlacementKeeper";
constexpr Qt::WindowStates kStateMask =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

QString KeyOf(const QWidget* window, const QString& key) {
  QString k = key.isEmpty() ? window->objectName() : key;
  if (k.isEmpty()) k = QString::fromLatin1(window->metaObject()->className());
  k.replace(QLatin1Char('/'), QLatin1Char('_'));
  k.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return k;
}

bool IsNormal(Qt::WindowStates state) { return !(state & kStateMask); }

// The child-window frame around a form; nullptr when it has none (also while
// that frame is being destroyed, when it is no longer a QMdiSubWindow).
QMdiSubWindow* ChildFrameOf(const QWidget* form) {
  return qobject_cast<QMdiSubWindow*>(form->parentWidget());
}

// Attached to a kept form: waits for the frame's adoption to restore the
// saved placement, then follows the child-window frame's state and its
// rectangle while it is normal.
class PlacementKeeper : public QObject {
 public:
  PlacementKeeper(QWidget* form, const QString& iniFile, const QString& key)
      : QObject(form), form_(form), iniFile_(iniFile), key_(key) {
    setObjectName(QString::fromLatin1(kKeeperName));
    form->installEventFilter(this);
  }

  void Reset(const QString& iniFile, const QString& key) {
    iniFile_ = iniFile;
    key_ = key;
    pending_ = true;
  }

  // Restores the waiting placement once and follows the frame from now on.
  void Adopted(QMdiSubWindow* frame) {
    Follow(frame);
    if (pending_) {
      pending_ = false;
      WindowPlacement(iniFile_).Restore(form_, key_);
    }
    Take(frame);
  }

  // The state and normal rectangle last seen; nothing before a frame was
  // followed.
  bool Followed() const { return followed_; }
  Qt::WindowStates State() const { return state_; }
  const QRect& Normal() const { return normal_; }

  void Follow(QMdiSubWindow* frame) {
    if (frame_ != frame) {
      if (frame_ != nullptr) frame_->removeEventFilter(this);
      frame_ = frame;
      frame->installEventFilter(this);
    }
    Take(frame);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == form_ && event->type() == QEvent::ParentChange) {
      if (QMdiSubWindow* frame = ChildFrameOf(form_)) Follow(frame);
    } else if (frame_ != nullptr && watched == frame_) {
      // While the frame is inside its destructor it is no longer a child-window
      // frame (only its QWidget part is left): nothing to follow then.
      const auto* frame = qobject_cast<const QMdiSubWindow*>(watched);
      if (frame == nullptr) return false;
      switch (event->type()) {
        case QEvent::WindowStateChange: {
          // Seen before the frame acts on the change: while it leaves the
          // normal state, its rectangle is still the normal one.
          const auto* change = static_cast<const QWindowStateChangeEvent*>(event);
          if (IsNormal(change->oldState())) normal_ = frame->geometry();
          state_ = frame->windowState() & kStateMask;
          break;
        }
        case QEvent::Move:
        case QEvent::Resize:
          if (IsNormal(frame->windowState())) normal_ = frame->geometry();
          break;
        default:
          break;
      }
    }
    return false;
  }

 private:
  void Take(const QMdiSubWindow* frame) {
    state_ = frame->windowState() & kStateMask;
    if (IsNormal(state_)) normal_ = frame->geometry();
    followed_ = true;
  }

  QWidget* form_;
  // Kept as a plain QObject: comparing or using it never casts an object that
  // is being destroyed to the frame's class.
  QPointer<QObject> frame_;
  QString iniFile_;
  QString key_;
  bool pending_ = true;
  bool followed_ = false;
  Qt::WindowStates state_ = Qt::WindowNoState;
  QRect normal_;
};

PlacementKeeper* KeeperOf(const QWidget* form) {
  return dynamic_cast<PlacementKeeper*>(
      form->findChild<QObject*>(QString::fromLatin1(kKeeperName), Qt::FindDirectChildrenOnly));
}

std::unique_ptr<QSettings> OpenSettings(const QString& iniFile) {
  if (iniFile.isEmpty()) {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QString::fromUtf8(kApplicationTitle),
                                       QString::fromUtf8(kApplicationTitle));
  }
  return std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
}

void WriteRect(QSettings& settings, const QRect& r) {
  settings.setValue(QStringLiteral("Left"), r.left());
  settings.setValue(QStringLiteral("Top"), r.top());
  settings.setValue(QStringLiteral("Width"), r.width());
  settings.setValue(QStringLiteral("Height"), r.height());
}

std::optional<QRect> ReadRect(const QSettings& settings) {
  if (!settings.contains(QStringLiteral("Width"))) return std::nullopt;
  bool ok[4] = {false, false, false, false};
  const int left = settings.value(QStringLiteral("Left")).toInt(&ok[0]);
  const int top = settings.value(QStringLiteral("Top")).toInt(&ok[1]);
  const int width = settings.value(QStringLiteral("Width")).toInt(&ok[2]);
  const int height = settings.value(QStringLiteral("Height")).toInt(&ok[3]);
  if (!(ok[0] && ok[1] && ok[2] && ok[3] && width > 0 && height > 0)) return std::nullopt;
  return QRect(left, top, width, height);
}

}  // namespace

WindowPlacement::WindowPlacement() = default;

WindowPlacement::WindowPlacement(const QString& iniFile) : iniFile_(iniFile) {}

void WindowPlacement::Save(const QWidget* window, const QString& key) const {
  if (window == nullptr) return;
  auto settings = OpenSettings(iniFile_);
  settings->beginGroup(QString::fromLatin1(kGroup));
  settings->beginGroup(KeyOf(window, key));
  const PlacementKeeper* keeper = KeeperOf(window);
  const QMdiSubWindow* frame = ChildFrameOf(window);
  if (frame != nullptr || (keeper != nullptr && keeper->Followed())) {
    // A child window: the normal rectangle of its child-window frame in the
    // work area, and the frame's state. Without a live frame (the form's
    // destructor during the frame's teardown) what the keeper followed last.
    Qt::WindowStates state = Qt::WindowNoState;
    std::optional<QRect> normal;
    if (frame != nullptr) {
      state = frame->windowState() & kStateMask;
      if (IsNormal(state))
        normal = frame->geometry();
      else if (keeper != nullptr && keeper->Followed() && keeper->Normal().isValid())
        normal = keeper->Normal();
    } else {
      state = keeper->State();
      if (keeper->Normal().isValid()) normal = keeper->Normal();
    }
    // A minimised or maximised frame whose normal rectangle is not known
    // keeps the rectangle saved before.
    if (normal) {
      settings->remove(QString());
      WriteRect(*settings, *normal);
    }
    settings->setValue(QStringLiteral("State"), static_cast<int>(state));
  } else {
    settings->remove(QString());
    if (window->isWindow()) {
      settings->setValue(QStringLiteral("Geometry"), window->saveGeometry());
    } else {
      // A plain child widget: its normal rectangle relative to the parent.
      WriteRect(*settings,
                window->normalGeometry().isValid() ? window->normalGeometry() : window->geometry());
    }
    settings->setValue(QStringLiteral("State"), static_cast<int>(window->windowState()));
  }
  settings->endGroup();
  settings->endGroup();
  settings->sync();
}

bool WindowPlacement::Restore(QWidget* window, const QString& key) const {
  if (window == nullptr) return false;
  auto settings = OpenSettings(iniFile_);
  settings->beginGroup(QString::fromLatin1(kGroup));
  settings->beginGroup(KeyOf(window, key));
  const Qt::WindowStates state =
      static_cast<Qt::WindowStates>(settings->value(QStringLiteral("State"), 0).toInt()) &
      kStateMask;
  bool restored = false;
  if (QMdiSubWindow* frame = ChildFrameOf(window)) {
    if (const std::optional<QRect> r = ReadRect(*settings)) {
      // The rectangle is the frame's normal one: set it in the normal state,
      // then go to the saved state.
      if (!IsNormal(frame->windowState()))
        frame->setWindowState(frame->windowState() & ~kStateMask);
      frame->setGeometry(*r);
      if (!IsNormal(state)) frame->setWindowState(frame->windowState() | state);
      restored = true;
    }
  } else {
    if (window->isWindow() && settings->contains(QStringLiteral("Geometry"))) {
      restored = window->restoreGeometry(settings->value(QStringLiteral("Geometry")).toByteArray());
    } else if (!window->isWindow()) {
      if (const std::optional<QRect> r = ReadRect(*settings)) {
        window->setGeometry(*r);
        restored = true;
      }
    }
    if (restored && settings->contains(QStringLiteral("State"))) window->setWindowState(state);
  }
  settings->endGroup();
  settings->endGroup();
  return restored;
}

void WindowPlacement::Keep(QWidget* form, const QString& key) const {
  if (form == nullptr) return;
  if (PlacementKeeper* keeper = KeeperOf(form))
    keeper->Reset(iniFile_, key);
  else
    new PlacementKeeper(form, iniFile_, key);
  if (ChildFrameOf(form) != nullptr) AdoptedByFrame(form);
}

void WindowPlacement::AdoptedByFrame(QWidget* form) {
  if (form == nullptr) return;
  PlacementKeeper* keeper = KeeperOf(form);
  QMdiSubWindow* frame = ChildFrameOf(form);
  if (keeper != nullptr && frame != nullptr) keeper->Adopted(frame);
}
