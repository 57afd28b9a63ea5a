#pragma once

// The save prompt at exit for a queue with unsaved changes: the save dialog is offered
// until the queue is saved or the operator lets it go. A save that fails is put to the
// operator with its reason through the same dialogs (the main window, whose error box
// shows other errors, is gone by then), and the queue is given up only when the operator
// says so. Nothing is saved without the operator choosing a file.

#include "client/core/dialogs.h"

#include <QString>
#include <functional>

namespace lb {

// `save` writes the queue to the chosen file and raises an error when it cannot. True
// when the queue was saved.
bool offerQueueSave(Dialogs& dialogs, const QString& title, const std::function<void(const QString&)>& save);

}  // namespace lb
