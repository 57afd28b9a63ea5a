/*
 * Converts the settings' pipe-separated file filters into Qt's form, and shows Qt's file, input
 * and message dialogs on the parent widget, returning nothing when the user cancels.
 */
#include "client/shell/qtdialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace lb {

QString qtFileFilter(const QString& pipeFilter)
{
    if (pipeFilter.trimmed().isEmpty())
        return QString();
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts come in label and pattern pairs: "Text (*.txt)|*.txt|XML|*.xml;*.xsd" gives "Text
    // (*.txt)" unchanged and "XML (*.xml *.xsd)", joined as "Text (*.txt);;XML (*.xml *.xsd)".
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString label = parts[i].trimmed();
        // A trailing label without a pattern is kept as it stands.
        const QString pattern = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        if (!pattern.isEmpty() && !label.contains(QLatin1Char('(')))
            label += QStringLiteral(" (") + QString(pattern).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                     QLatin1Char(')');
        // An empty label, as from "||", is dropped along with its pattern.
        if (!label.isEmpty())
            filters << label;
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<QString> QtDialogs::runFileDialog(const FileDialogRequest& request, bool save)
{
    QFileDialog dialog(parent_, request.title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening accepts only an existing file; saving also accepts a new name.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Saving a batch over an existing file is the usual case; it is not asked about.
    if (save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.initialFolder.isEmpty())
        dialog.setDirectory(request.initialFolder);
    const QString filter = qtFileFilter(request.filter);
    if (!filter.isEmpty())
        dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // A cancel, or an accept with nothing selected, gives no result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

std::optional<QString> QtDialogs::openFile(const FileDialogRequest& request)
{
    return runFileDialog(request, false);
}

std::optional<QString> QtDialogs::saveFile(const FileDialogRequest& request)
{
    return runFileDialog(request, true);
}

std::optional<QString> QtDialogs::inputText(const QString& caption, const QString& prompt, const QString& initial)
{
    bool ok = false;
    // ok is false only on cancel, so an accepted empty text is returned as an empty string.
    const QString text = QInputDialog::getText(parent_, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void QtDialogs::message(const QString& text)
{
    QMessageBox::information(parent_, QString::fromLatin1(ApplicationTitle), text);
}

void QtDialogs::error(const QString& text)
{
    QMessageBox::critical(parent_, QString::fromLatin1(ApplicationTitle), text);
}

bool QtDialogs::question(const QString& text)
{
    // Cancel is the default, and only Ok gives true, so closing the box counts as no.
    return QMessageBox::question(parent_, QString::fromLatin1(ApplicationTitle), text,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

}  // namespace lb
