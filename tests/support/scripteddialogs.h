#pragma once

// Dialogs answered by a script instead of a person: each call takes the next queued
// answer (nothing queued = cancel) and is recorded, so a test can check what was asked.

#include "client/core/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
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

    std::optional<QString> openFile(const lb::FileDialogRequest& request) override
    {
        calls.append({"open", request, {}, {}, {}, {}});
        return openAnswers.isEmpty() ? std::nullopt : openAnswers.takeFirst();
    }
    std::optional<QString> saveFile(const lb::FileDialogRequest& request) override
    {
        calls.append({"save", request, {}, {}, {}, {}});
        return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
    }
    std::optional<QString> inputText(const QString& caption, const QString& prompt,
                                     const QString& initial) override
    {
        calls.append({"input", {}, caption, prompt, initial, {}});
        return inputAnswers.isEmpty() ? std::nullopt : inputAnswers.takeFirst();
    }
    void message(const QString& text) override { calls.append({"message", {}, {}, {}, {}, text}); }
    void error(const QString& text) override { calls.append({"error", {}, {}, {}, {}, text}); }
    bool question(const QString& text) override
    {
        calls.append({"question", {}, {}, {}, {}, text});
        return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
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
