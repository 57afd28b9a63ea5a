// The atomic writer: a file is replaced whole, and temporary files that an earlier save
// of the same file left behind go with the next save, while every other file stays.
#include "client/core/atomicfile.h"
#include "client/core/error.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using lb::isStaleTemporaryOf;
using lb::writeFileAtomically;

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

TEST(AtomicFile, OnlyTheWritersOwnTemporaryNamesOfTheSameFileCount)
{
    const struct {
        const char* name;
        bool stale;
    } cases[] = {
        {"batch.xml.IrLVYC", true},
        {"batch.xml.eIBzpv", true},
        {"batch.xml.backup", false},   // words someone gave a copy
        {"batch.xml.Backup", false},
        {"batch.xml.BACKUP", false},
        {"batch.xml.IrLVY", false},    // not six letters
        {"batch.xml.IrLVYCx", false},
        {"batch.xml.IrL1YC", false},
        {"batch.xml.IrL-YC", false},
        {"batch.xmlXIrLVYC", false},   // no dot
        {"batch.xml", false},
        {"abatch.xml.IrLVYC", false},  // another file's
        {"other.xml.IrLVYC", false},
        {"Batch.xml.IrLVYC", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isStaleTemporaryOf("batch.xml", c.name), c.stale) << c.name;
}

TEST(AtomicFile, ASaveRemovesTheTemporaryFilesAnEarlierSaveOfTheSameFileLeft)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    const QString batch = folder.filePath("batch.xml");
    put(batch, "old");
    // Leftovers named the way the writer names them (its name generator is Qt's), until
    // one of them has the mixed letters every name of the writer is told by.
    QStringList leftovers;
    const QRegularExpression shape("^batch\\.xml\\.[A-Za-z]{6}$");
    for (int i = 0; i < 50 && leftovers.isEmpty(); ++i) {
        QTemporaryFile made(folder.filePath("batch.xml.XXXXXX"));
        made.setAutoRemove(false);
        ASSERT_TRUE(made.open());
        made.write("a complete earlier batch");
        const QString name = QFileInfo(made.fileName()).fileName();
        ASSERT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
        if (isStaleTemporaryOf("batch.xml", name))
            leftovers << name;
        else
            made.remove();
    }
    ASSERT_FALSE(leftovers.isEmpty());
    leftovers << "batch.xml.IrLVYC";
    put(folder.filePath("batch.xml.IrLVYC"), "another one");
    // Files that are not the writer's leftovers of this file.
    const QStringList others = {"batch.xml.backup", "batch.xml.bak", "other.xml.IrLVYC", "LbRemote.ini",
                                "batch.xml.IrLVYCx"};
    for (const QString& name : others)
        put(folder.filePath(name), name.toLatin1());

    writeFileAtomically(batch, "new");

    EXPECT_EQ(contents(batch), "new");
    for (const QString& name : leftovers)
        EXPECT_FALSE(folder.exists(name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_EQ(contents(folder.filePath(name)), name.toLatin1()) << name.toStdString();
}

TEST(AtomicFile, AFailedSaveLeavesEverythingAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    // The target is a folder: the save cannot take its place.
    ASSERT_TRUE(folder.mkdir("batch.xml"));
    put(folder.filePath("batch.xml.IrLVYC"), "a complete earlier batch");
    try {
        writeFileAtomically(folder.filePath("batch.xml"), "new");
        ADD_FAILURE() << "no error";
    } catch (const lb::Error& e) {
        EXPECT_TRUE(e.text().startsWith("Cannot write the file ")) << e.text().toStdString();
    }
    EXPECT_EQ(contents(folder.filePath("batch.xml.IrLVYC")), "a complete earlier batch");
}
