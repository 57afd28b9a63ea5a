// The program's end with an unsaved queue, in the program's order: the page and the main
// window go first, then the data module offers to save the queue. A save that fails then
// must still reach the operator, with its reason, although the window and the error box it
// shows other errors in are gone.
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/dataset.h"
#include "client/shell/guard.h"
#include "tests/shell/shellfixture.h"

#include <QFile>

namespace {

using lbtest::ShellFixture;

class ProgramEnd : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        reportError = [](const QString& text) { lb::reportError(text); };  // as the program wires it
    }

    void unsavedQueue()
    {
        create();
        lb::DataSet& queue = *data->DispenseQueue;
        queue.append();
        queue.setValue(QStringLiteral("Grade"), QStringLiteral("SAE 30"));
        queue.setValue(QStringLiteral("Reel"), 3);
        queue.setValue(QStringLiteral("Qty"), 12.5);
        queue.post();
        data->QueueModified = true;
    }

    void end()
    {
        window.reset();
        data.reset();
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const auto& call : dialogs.calls)
            out << call.kind;
        return out;
    }
};

TEST_F(ProgramEnd, AFailedSaveIsPutToTheOperatorWithItsReasonAndTheQueueIsSavedOnTheSecondTry)
{
    unsavedQueue();
    const QString unwritable = path(QStringLiteral("no/such/folder/night.xml"));
    dialogs.saveAnswers << unwritable << path(QStringLiteral("night.xml"));
    dialogs.questionAnswers << true;
    end();

    EXPECT_EQ(kinds(), (QStringList{"save", "question", "save"}));
    const QStringList asked = dialogs.texts(QStringLiteral("question"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("The queue was not saved ("))) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("night.xml"))) << "the reason names the file: "
                                                                  << asked[0].toStdString();
    lb::DataSet back(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    back.loadFromFile(path(QStringLiteral("night.xml")));
    ASSERT_EQ(back.recordCount(), 1);
    EXPECT_EQ(back.valueAt(0, "Grade").toString(), QStringLiteral("SAE 30"));
}

TEST_F(ProgramEnd, TheQueueIsGivenUpOnlyWhenTheOperatorSaysSo)
{
    unsavedQueue();
    dialogs.saveAnswers << path(QStringLiteral("no/such/folder/night.xml"));
    dialogs.questionAnswers << false;
    end();
    EXPECT_EQ(kinds(), (QStringList{"save", "question"}));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("night.xml"))));
}

}  // namespace
