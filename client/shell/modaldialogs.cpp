/*
 * Passes each dialog through to the inner dialogs inside whileOpen, which counts the dialog as
 * open while it runs. A dialog opened from within another one's nested event loop raises the count
 * to 2, and the closed handler runs only when the outer one returns.
 */
#include "client/shell/modaldialogs.h"

namespace lb {

template <class Show>
auto ModalDialogs::whileOpen(Show show) -> decltype(show())
{
    struct Open {
        ModalDialogs& self;
        explicit Open(ModalDialogs& s) : self(s) { ++self.open_; }
        // The count drops in a destructor, so it falls back even when the inner dialog throws.
        ~Open()
        {
            // The handler runs only when the count reaches zero and one is set.
            if (--self.open_ == 0 && self.closed_)
                self.closed_();
        }
    } open(*this);
    return show();
}

std::optional<QString> ModalDialogs::openFile(const FileDialogRequest& request)
{
    return whileOpen([&] { return inner_.openFile(request); });
}

std::optional<QString> ModalDialogs::saveFile(const FileDialogRequest& request)
{
    return whileOpen([&] { return inner_.saveFile(request); });
}

std::optional<QString> ModalDialogs::inputText(const QString& caption, const QString& prompt,
                                               const QString& initial)
{
    return whileOpen([&] { return inner_.inputText(caption, prompt, initial); });
}

void ModalDialogs::message(const QString& text)
{
    whileOpen([&] { inner_.message(text); });
}

void ModalDialogs::error(const QString& text)
{
    whileOpen([&] { inner_.error(text); });
}

bool ModalDialogs::question(const QString& text)
{
    return whileOpen([&] { return inner_.question(text); });
}

}  // namespace lb
