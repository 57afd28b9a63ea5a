#pragma once

// Dialogs answered by a script instead of a person: each call takes the next queued
// answer (nothing queued = cancel) and is recorded, so a test can check what was asked.
// With whileOpen set, a dialog stays "open" in a real nested event loop, as a modal
// dialog does, until whileOpen returns: timers, socket events and queued calls are
// delivered meanwhile.

#include "client/core/dialogs.h"

#include <QEventLoop>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace lbtest {

class ScriptedDialogs : public lb::Dialogs {
public:
    struct Call {
        QString kind;  // "open", "save", "input", "message", "error", "question"
        lb::FileDialogRequest file;
        QString caption, prompt, initial, text;
    };

    QList<std::optional<QString>> openAnswers, saveAnswers, inputAnswers;
    QList<bool> questionAnswers;  // nothing queued = no
    QList<Call> calls;
    // Runs inside the open dialog's event loop; the dialog answers when it returns.
    std::function<void(const Call&)> whileOpen;

    std::optional<QString> openFile(const lb::FileDialogRequest& request) override
    {
        show({"open", request, {}, {}, {}, {}});
        return openAnswers.isEmpty() ? std::nullopt : openAnswers.takeFirst();
    }
    std::optional<QString> saveFile(const lb::FileDialogRequest& request) override
    {
        show({"save", request, {}, {}, {}, {}});
        return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
    }
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override
    {
        show({"input", {}, caption, prompt, initial, {}});
        return inputAnswers.isEmpty() ? std::nullopt : inputAnswers.takeFirst();
    }
    void message(const QString& text) override { show({"message", {}, {}, {}, {}, text}); }
    void error(const QString& text) override { show({"error", {}, {}, {}, {}, text}); }
    bool question(const QString& text) override
    {
        show({"question", {}, {}, {}, {}, text});
        return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
    }

    // Records the call and keeps the dialog open while whileOpen runs.
    void show(const Call& call)
    {
        calls.append(call);
        if (!whileOpen)
            return;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            whileOpen(call);
            loop.quit();
        });
        loop.exec();
    }

    QStringList texts(const QString& kind) const
    {
        QStringList out;
        for (const Call& c : calls)
            if (c.kind == kind)
                out << c.text;
        return out;
    }
};

}  // namespace lbtest
