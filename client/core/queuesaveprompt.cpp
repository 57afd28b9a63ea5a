/*
 * Offers the save dialog for an XML file and runs save guarded, catching its failure text. On
 * failure it asks whether to try again with the text placed in the QueueNotSaved message. A yes
 * reopens the dialog; success, cancel or no ends the loop.
 */
#include "client/core/queuesaveprompt.h"

#include "client/core/guarded.h"
#include "client/core/texts.h"

namespace lb {

bool offerQueueSave(Dialogs& dialogs, const QString& title, const std::function<void(const QString&)>& save)
{
    const FileDialogRequest request{title, {}, {}, QStringLiteral("Data Files (*.xml)|*.xml"), QStringLiteral("xml")};
    while (const std::optional<QString> path = dialogs.saveFile(request)) {
        bool saved = false;
        QString failure;
        runGuarded([&](const QString& text) { failure = text; },
                   [&] {
                       save(*path);
                       saved = true;
                   });
        // saved is set only after save returns, so a failure leaves it false and leads to the
        // question.
        if (saved)
            return true;
        if (!dialogs.question(placeFirst(LookupText(TextId::QueueNotSaved), QStringLiteral("%s"), failure)))
            return false;
    }
    return false;
}

}  // namespace lb
