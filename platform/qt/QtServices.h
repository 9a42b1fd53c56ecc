// The desktop implementations of the message and dialog services: Qt message
// boxes, file dialogs and the text input box.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "platform/Services.h"

class QMessageBox;
class QWidget;

class QtMessageService : public IMessageService {
 public:
  // An empty caption shows the program's title.
  MsgButton Show(MsgKind kind, const std::string& text, const std::string& caption) override;
};

// File dialogs start from the given file name (or its folder) when one is
// given, otherwise from the current folder. A confirmed dialog makes the
// chosen file's folder the process's current folder, as the dialogs of the
// original program did; a cancelled one changes nothing.
class QtDialogService : public IDialogService {
 public:
  bool OpenFile(const std::string& caption, const std::string& filter, std::string& file) override;
  // DontAsk leaves out the toolkit's question whether to replace a file that
  // exists.
  bool SaveFile(const std::string& caption, const std::string& filter, std::string& file,
                ReplaceQuestion question = ReplaceQuestion::Ask) override;
  bool InputText(const std::string& caption, const std::string& prompt, std::string& text) override;
};

// The box of MsgKind::Plain: one OK button, no icon, the text, and the
// title; wide enough for the whole title to show in its title bar.
std::unique_ptr<QMessageBox> MakePlainMessageBox(QWidget* parent, const QString& title,
                                                 const QString& text);

// Converts a "Text (*.txt)|*.txt|All|*.*" filter (description, pattern
// pairs) into Qt's "Text (*.txt);;All (*.*)"; a filter without "|" is
// already in Qt's form and is returned as it is. Patterns separated by ";"
// become blank-separated.
QString ToQtFilter(const std::string& filter);

// The extension a save dialog adds to a bare name: that of the first pattern
// of the filter when it is a plain "*.ext" ("1D" for "*.1D|*.1D"), else "".
QString DefaultSuffixOf(const std::string& filter);

// Makes the folder of `file` the process's current folder.
void SetCurrentFolderFromFile(const QString& file);

// Installs the Qt message and dialog services as the program-wide ones.
void InstallQtServices();
