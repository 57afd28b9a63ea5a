#pragma once

#include <QString>
#include <optional>

namespace lb {

// The one seam through which every dialog of the client is shown, so that tests can
// answer dialogs without a modal loop. The shell provides the Qt implementation;
// tests use a scripted one.
struct FileDialogRequest {
    QString title;
    QString initialFolder;  // empty: the platform's default
    QString fileName;       // proposed name, may be empty
    QString filter;         // in the "Label (*.ext)|*.ext" form of the settings
    QString defaultSuffix;  // added to a name typed without extension
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen file's full path, or nothing when the operator cancels.
    virtual std::optional<QString> openFile(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> saveFile(const FileDialogRequest& request) = 0;
    // One-line input: the entered text, or nothing when cancelled.
    virtual std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                             const QString& initial) = 0;
    virtual void message(const QString& text) = 0;  // an information box
    virtual void error(const QString& text) = 0;    // the application's error box
    // A confirmation (OK or Cancel); true when the operator confirms.
    virtual bool question(const QString& text) = 0;
};

}  // namespace lb
