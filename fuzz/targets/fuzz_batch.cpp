// The batch reader: a batch file as the queue page opens it. Whatever it accepts loads
// into the queue.
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/error.h"
#include "client/dispensing/batchfile.h"
#include "fuzzcheck.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader takes a path, so the input is first written to a scratch file; the inner scope
    // closes the QFile so its bytes are on disk before reading.
    const QString path = lbfuzz::scratchFile(QStringLiteral("batch.xml"));
    {
        QFile out(path);
        lbfuzz::check(out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                          out.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size),
                      "cannot write the scratch file");
    }
    QByteArray packet;
    try {
        packet = lb::readBatchForQueue(path);
    } catch (const lb::Error& e) {
        // A refused batch is an accepted outcome, but its error must carry text.
        lbfuzz::check(!e.text().isEmpty(), "an error without text");
        return 0;
    }
    lb::DataSet queue(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    queue.open();
    try {
        // Any packet the reader returned must load, so a throw here fails the run.
        lb::replaceQueueEntries(queue, packet);
    } catch (const lb::Error& e) {
        lbfuzz::fail("an opened batch does not load into the queue", e.text());
    }
    // Every loaded entry must start with Started and Finished both false.
    for (queue.first(); !queue.eof(); queue.next())
        lbfuzz::check(!queue.asBoolean(QStringLiteral("Started")) && !queue.asBoolean(QStringLiteral("Finished")),
                      "an opened batch carries fill state");
    return 0;
}
