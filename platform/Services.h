// Services a window asks for instead of talking to the desktop directly, so
// tests can answer for the user: message boxes and file/input dialogs.
#pragma once

#include <memory>
#include <string>
#include <vector>

enum class MsgKind { Information, Warning, Error, Confirmation };
enum class MsgButton { Ok, Cancel, Yes, No };

class IMessageService {
 public:
  virtual ~IMessageService() = default;
  // Shows a message; for Confirmation returns Yes or No, otherwise Ok.
  virtual MsgButton Show(MsgKind kind, const std::string& text,
                         const std::string& caption = std::string()) = 0;
};

class IDialogService {
 public:
  virtual ~IDialogService() = default;
  // File dialogs: false when cancelled. `filter` is "Text (*.txt)|*.txt" style or Qt style.
  virtual bool OpenFile(const std::string& caption, const std::string& filter,
                        std::string& file) = 0;
  virtual bool SaveFile(const std::string& caption, const std::string& filter,
                        std::string& file) = 0;
  virtual bool InputText(const std::string& caption, const std::string& prompt,
                         std::string& text) = 0;
};

// Records every message and answers from queues; for tests.
class RecordingMessageService : public IMessageService {
 public:
  MsgButton Show(MsgKind kind, const std::string& text, const std::string& caption) override;
  std::vector<std::string> texts;
  std::vector<MsgKind> kinds;
  std::vector<MsgButton> answers;  // consumed front first; Yes when empty
};

class RecordingDialogService : public IDialogService {
 public:
  bool OpenFile(const std::string& caption, const std::string& filter, std::string& file) override;
  bool SaveFile(const std::string& caption, const std::string& filter, std::string& file) override;
  bool InputText(const std::string& caption, const std::string& prompt, std::string& text) override;
  std::vector<std::string> files;   // answers consumed front first; empty = cancel
  std::vector<std::string> inputs;  // answers consumed front first; empty = cancel
  std::vector<std::string> captions;
};

// The program-wide services (the Qt implementations are installed at start-up;
// the defaults record and answer Yes/cancel).
IMessageService& Messages();
IDialogService& Dialogs();
void SetMessageService(std::unique_ptr<IMessageService> s);
void SetDialogService(std::unique_ptr<IDialogService> s);
