// The program's dialogs as the operator meets them: the real Qt dialogs, answered by a
// timer that finds the open dialog and acts on it as a person would.
#include "client/shell/qtdialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `act` on the modal dialog of type D as soon as it is open.
template <class D>
void whenOpen(std::function<void(D*)> act)
{
    // The timer has no parent and deletes itself once it finds the dialog. Polling is needed
    // because the dialog call blocks the test until the dialog is answered, so the answer must
    // come from the event loop.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // qobject_cast gives null for any other modal widget or none, so the polling goes on until
        // a D is open.
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // The timer is stopped before act so it cannot fire again for the same dialog.
            poll->stop();
            poll->deleteLater();
            act(d);
        }
    });
    poll->start();
}

// An empty file of that name in the folder: its path, or nothing when it cannot be made.
QString emptyFile(const QTemporaryDir& dir, const QString& name)
{
    const QString path = QDir(dir.path()).filePath(name);
    QFile f(path);
    // Returns an empty QString when the file cannot be created; callers assert it is not empty.
    return f.open(QIODevice::WriteOnly) ? path : QString();
}

TEST(QtDialogs, TheInputDialogShowsCaptionPromptAndInitialTextAndReturnsWhatIsTyped)
{
    lb::QtDialogs dialogs;
    QString title, label, initial;
    // The answer is set up before the call because inputText does not return until the dialog is
    // closed.
    whenOpen<QInputDialog>([&](QInputDialog* d) {
        title = d->windowTitle();
        label = d->labelText();
        initial = d->textValue();
        d->setTextValue(QStringLiteral("120"));
        d->accept();
    });
    const auto entered = dialogs.inputText(QStringLiteral("Automatic Logout Delay"),
                                           QStringLiteral("Enter logout period (seconds)"), QStringLiteral("30"));
    EXPECT_EQ(entered, QStringLiteral("120"));
    EXPECT_EQ(title, QStringLiteral("Automatic Logout Delay"));
    EXPECT_EQ(label, QStringLiteral("Enter logout period (seconds)"));
    EXPECT_EQ(initial, QStringLiteral("30"));
}

TEST(QtDialogs, ACancelledInputGivesNothing)
{
    lb::QtDialogs dialogs;
    // Rejecting the dialog makes inputText return nullopt rather than the initial text.
    whenOpen<QInputDialog>([](QInputDialog* d) { d->reject(); });
    EXPECT_EQ(dialogs.inputText(QStringLiteral("c"), QStringLiteral("p"), QStringLiteral("1")), std::nullopt);
}

TEST(QtDialogs, TheErrorBoxCarriesTheApplicationTitleAndTheText)
{
    lb::QtDialogs dialogs;
    QString title, text;
    whenOpen<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    dialogs.error(QStringLiteral("Socket error"));
    // The title comes from QtDialogs itself; the caller passes only the message.
    EXPECT_EQ(title, QStringLiteral("Remote Client"));
    EXPECT_EQ(text, QStringLiteral("Socket error"));
}

TEST(QtDialogs, AQuestionIsConfirmedOnlyByOk)
{
    struct Case {
        QMessageBox::StandardButton pressed;
        bool confirmed;
    };
    for (const Case& c : {Case{QMessageBox::Ok, true}, Case{QMessageBox::Cancel, false}}) {
        lb::QtDialogs dialogs;
        QString title, text;
        whenOpen<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            // button() is asked for Ok or Cancel, so the box must offer both for the click to
            // land.
            box->button(c.pressed)->click();
        });
        EXPECT_EQ(dialogs.question(QStringLiteral("Delete record?")), c.confirmed) << c.pressed;
        EXPECT_EQ(title, QStringLiteral("Remote Client"));
        EXPECT_EQ(text, QStringLiteral("Delete record?"));
    }
}

TEST(QtDialogs, SavingOverAnExistingFileIsNotAskedAbout)
{
    QTemporaryDir dir;
    const QString existing = emptyFile(dir, QStringLiteral("Batch.xml"));
    ASSERT_FALSE(existing.isEmpty());
    lb::QtDialogs dialogs;
    bool asksBeforeOverwriting = true;
    whenOpen<QFileDialog>([&](QFileDialog* d) {
        // If the overwrite prompt were left on, accepting an existing file would open a second box
        // that nothing answers.
        asksBeforeOverwriting = !d->testOption(QFileDialog::DontConfirmOverwrite);
        d->selectFile(existing);
        // The cast reaches accept through the public QDialog slot. Virtual dispatch still runs
        // QFileDialog's own accept, as the Save button would.
        static_cast<QDialog*>(d)->accept();  // the Save button
    });
    lb::FileDialogRequest request;
    request.title = QStringLiteral("Save Batch Fills");
    request.initialFolder = dir.path();
    request.defaultSuffix = QStringLiteral("xml");
    const auto chosen = dialogs.saveFile(request);
    EXPECT_FALSE(asksBeforeOverwriting);
    ASSERT_TRUE(chosen.has_value());
    // The chosen path is converted from native separators so it compares with the path built by
    // QDir.
    EXPECT_EQ(QDir::fromNativeSeparators(*chosen), existing);
}

TEST(QtDialogs, TheOpenDialogStartsInTheFolderWithTheNameAndAddsTheDefaultExtension)
{
    QTemporaryDir dir;
    ASSERT_FALSE(emptyFile(dir, QStringLiteral("manual.htm")).isEmpty());
    lb::QtDialogs dialogs;
    QString title, folder, suffix;
    whenOpen<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        folder = d->directory().absolutePath();
        suffix = d->defaultSuffix();
        // The name is given without an extension, so the dialog's default suffix must add ".htm"
        // to make "manual.htm".
        d->selectFile(QStringLiteral("manual"));  // typed without its extension
        static_cast<QDialog*>(d)->accept();      // the Open button
    });
    lb::FileDialogRequest request;
    request.title = QStringLiteral("Locate help files");
    request.initialFolder = dir.path();
    request.fileName = QStringLiteral("index.htm");
    request.defaultSuffix = QStringLiteral("htm");
    const auto chosen = dialogs.openFile(request);
    EXPECT_EQ(title, QStringLiteral("Locate help files"));
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(suffix, QStringLiteral("htm"));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QDir::fromNativeSeparators(*chosen), QDir(dir.path()).filePath(QStringLiteral("manual.htm")));
}

TEST(QtFileFilter, SettingsFiltersBecomeQtFilters)
{
    // The filter is pairs of description and patterns separated by '|'. A description that already
    // holds its patterns is kept alone, pairs are joined with ";;", and a blank filter gives an
    // empty string.
    EXPECT_EQ(lb::qtFileFilter(QStringLiteral("Data Files (*.xml)|*.xml")), QStringLiteral("Data Files (*.xml)"));
    EXPECT_EQ(lb::qtFileFilter(QStringLiteral("Data Files (*.xml)|*.xml|All (*.*)|*.*")),
              QStringLiteral("Data Files (*.xml);;All (*.*)"));
    // The description has no parentheses, so the patterns are appended with ';' turned into a
    // space: "Batches|*.xml;*.bak" gives "Batches (*.xml *.bak)".
    EXPECT_EQ(lb::qtFileFilter(QStringLiteral("Batches|*.xml;*.bak")), QStringLiteral("Batches (*.xml *.bak)"));
    EXPECT_EQ(lb::qtFileFilter(QStringLiteral("  ")), QString());
}

}  // namespace
