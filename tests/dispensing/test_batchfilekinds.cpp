// Batch files that are no batch: a pipe, a device, a folder, a file far larger than any
// batch. Opened on the queue page and loaded at start (-f) alike, each is refused at once
// with a text that names the file and says why, without waiting for a writer and without
// reading more than the limit; a plain batch, one behind a link and one as large as the
// limit still load.
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/core/datasets/datasetfile.h"
#include "client/core/error.h"
#include "client/dispensing/batchfile.h"
#include "tests/core/datamodulefixture.h"
#include "tests/support/readguards.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <sys/stat.h>

namespace {

using lb::DataSet;
using lb::Error;
using lb::Tdm;
using lbtest::MemoryCeiling;
using lbtest::peakMemoryKiB;
using lbtest::PipeRelease;

class BatchFileKinds : public lbtest::DataModule {
protected:
    struct Unfit {
        const char* what;
        QString file;
        const char* why;  // in the refusal's text
    };

    QString fifo, folder, huge, oneOver, plain, linked, atLimit;

    void SetUp() override
    {
        lbtest::DataModule::SetUp();
        fifo = path(QStringLiteral("pipe.xml"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        folder = path(QStringLiteral("folder.xml"));
        ASSERT_TRUE(QDir().mkdir(folder));
        huge = sparse(QStringLiteral("huge.xml"), qint64(1) << 30);

        DataSet batch(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
        batch.open();
        for (int reel = 1; reel <= 3; ++reel) {
            batch.append();
            batch.setValue(QStringLiteral("Grade"), QStringLiteral("SAE30"));
            batch.setValue(QStringLiteral("Reel"), reel);
            batch.setValue(QStringLiteral("Qty"), 10.0 * reel);
            batch.post();
        }
        const QByteArray packet = batch.toPacket();
        plain = path(QStringLiteral("plain.xml"));
        writeFile(QStringLiteral("plain.xml"), packet);
        linked = path(QStringLiteral("linked.xml"));
        ASSERT_TRUE(QFile::link(QStringLiteral("plain.xml"), linked));
        // Blanks after the packet's end are no content: a sound batch exactly as large as
        // the limit, and one byte more.
        const QByteArray padded = packet + QByteArray(lb::LargestDataSetFile - packet.size(), ' ');
        writeFile(QStringLiteral("limit.xml"), padded);
        atLimit = path(QStringLiteral("limit.xml"));
        writeFile(QStringLiteral("over.xml"), padded + ' ');
        oneOver = path(QStringLiteral("over.xml"));
    }

    QString sparse(const QString& name, qint64 size)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        return file.fileName();
    }

    std::vector<Unfit> unfit() const
    {
        return {{"a pipe", fifo, "it is no plain file"},
                {"a device that never ends", QStringLiteral("/dev/zero"), "it is no plain file"},
                {"a folder", folder, "it is no plain file"},
                {"1 GiB", huge, "it is larger than 16 MiB"},
                {"one byte over the limit", oneOver, "it is larger than 16 MiB"}};
    }

    // Runs a read of the file, letting go of a pipe at the deadline: it must not have
    // waited for a writer, nor have taken memory for the whole file.
    void expectRefusedAtOnce(const Unfit& c, const std::function<void()>& read, const char* where)
    {
        SCOPED_TRACE(std::string(where) + ": " + c.what);
        const long peakBefore = peakMemoryKiB();
        const MemoryCeiling ceiling(512L * 1024);
        PipeRelease release(fifo);
        read();
        EXPECT_FALSE(release.finish()) << "the read waited for a writer of the pipe";
        EXPECT_LT(peakMemoryKiB() - peakBefore, 256L * 1024) << "the whole file was read";
    }
};

TEST_F(BatchFileKinds, OpeningOnTheQueuePageRefusesWhatIsNoBatchAndOpensEveryBatch)
{
    for (const Unfit& c : unfit()) {
        expectRefusedAtOnce(c, [&] {
            try {
                lb::readBatchForQueue(c.file);
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_TRUE(e.text().contains(QDir::toNativeSeparators(c.file))) << e.text().toStdString();
                EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.why))) << e.text().toStdString();
            }
        }, "Open");
    }
    for (const QString& file : {plain, linked, atLimit}) {
        SCOPED_TRACE(file.toStdString());
        DataSet opened(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
        opened.open();
        opened.loadFromPacket(lb::readBatchForQueue(file));
        ASSERT_EQ(opened.recordCount(), 3);
        EXPECT_EQ(opened.valueAt(2, "Reel").toInt(), 3);
        EXPECT_DOUBLE_EQ(opened.valueAt(2, "Qty").toDouble(), 30.0);
    }
}

TEST_F(BatchFileKinds, TheStartUpLoadRefusesWhatIsNoBatchAndLoadsEveryBatch)
{
    for (const Unfit& c : unfit()) {
        expectRefusedAtOnce(c, [&] {
            errors.clear();
            Tdm& t = create({QStringLiteral("Lb_Clnt"), QStringLiteral("-f"), c.file});
            EXPECT_EQ(t.DispenseQueue->recordCount(), 0);
            ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
            EXPECT_TRUE(errors[0].contains(QDir::toNativeSeparators(c.file))) << errors[0].toStdString();
            EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.why))) << errors[0].toStdString();
            tdm.reset();
        }, "start");
    }
    for (const QString& file : {plain, linked, atLimit}) {
        SCOPED_TRACE(file.toStdString());
        errors.clear();
        Tdm& t = create({QStringLiteral("Lb_Clnt"), QStringLiteral("-f"), file});
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        ASSERT_EQ(t.DispenseQueue->recordCount(), 3);
        EXPECT_EQ(t.DispenseQueue->valueAt(2, "Reel").toInt(), 3);
        tdm.reset();
    }
}

}  // namespace
