#pragma once

// The program's dialogs as the main window hands them out: every dialog goes through to
// the dialogs underneath (the Qt ones, or a test's script), and while any of them is
// open the main window knows it. A modal dialog runs a nested event loop, so timers and
// socket events are delivered while the handler that opened it still waits for its
// answer; the main window holds page switches back until the last dialog has closed.

#include "client/core/dialogs.h"

#include <functional>

namespace lb {

class ModalDialogs : public Dialogs {
public:
    explicit ModalDialogs(Dialogs& inner) : inner_(inner) {}

    bool isOpen() const { return open_ > 0; }
    // Runs each time the last open dialog has closed (still inside the handler that
    // opened it).
    void setClosedHandler(std::function<void()> handler) { closed_ = std::move(handler); }

    std::optional<QString> openFile(const FileDialogRequest& request) override;
    std::optional<QString> saveFile(const FileDialogRequest& request) override;
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool question(const QString& text) override;

private:
    // Counts the dialog as open while `show` runs, also when it throws.
    template <class Show>
    auto whileOpen(Show show) -> decltype(show());

    Dialogs& inner_;
    int open_ = 0;
    std::function<void()> closed_;
};

}  // namespace lb
