#pragma once

// The Qt implementation of the dialog seam: QFileDialog, QInputDialog and QMessageBox,
// titled with the application title "Remote Client" where the dialog has no title of
// its own.

#include "client/core/dialogs.h"

#include <QPointer>
#include <QWidget>

namespace lb {

inline constexpr const char* ApplicationTitle = "Remote Client";

// "Label (*.xml)|*.xml|All (*.*)|*.*" in the settings' form to Qt's "Label (*.xml);;All (*.*)".
// A label without a pattern in brackets gets the pattern of its pair appended.
QString qtFileFilter(const QString& pipeFilter);

class QtDialogs : public Dialogs {
public:
    // Dialogs are centred on the parent when there is one (the main window).
    void setParentWidget(QWidget* parent) { parent_ = parent; }

    std::optional<QString> openFile(const FileDialogRequest& request) override;
    std::optional<QString> saveFile(const FileDialogRequest& request) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                      const QString& initial) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool question(const QString& text) override;

private:
    std::optional<QString> runFileDialog(const FileDialogRequest& request, bool save);
    QPointer<QWidget> parent_;
};

}  // namespace lb
