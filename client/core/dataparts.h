#pragma once

// The owners the data module delegates to, reached directly: the server connection (bytes
// fed in as if received), the fills with the queue entries they started, and the journal's
// recorder. For the data module's own wiring and for tests that drive one owner inside a
// whole data module; pages never include this, they use Tdm's public members.

#include "client/core/connection/serverconnection.h"
#include "client/core/data.h"
#include "client/core/fills/queuefills.h"
#include "client/core/journal/dispenserecorder.h"

namespace lb {

struct DataModuleParts {
    ServerConnection& connection;
    QueueFills& fills;
    DispenseRecorder& recorder;
};

// The owners of that data module; valid while it exists.
DataModuleParts dataModuleParts(Tdm& data);

}  // namespace lb
