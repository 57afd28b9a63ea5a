/*
 * The status log page over TransactionMessages, with its captions and other-log link swapped
 * through logTexts.
 */
#include "client/dispensing/translog.h"

#include "client/core/data.h"
#include "client/shell/pagecodes.h"

namespace lb {

Tf_TransactionLog::Tf_TransactionLog(QWidget* parent) : Tf_StatusLog(parent)
{
    setObjectName(QStringLiteral("f_TransactionLog"));
    // The base constructor already called showList, where virtual calls reach only the base
    // logTexts. This call switches to TransactionMessages and applies this class's captions.
    showList(dm ? &dm->Messages.TransactionMessages : nullptr);
}

Tf_StatusLog::LogTexts Tf_TransactionLog::logTexts() const
{
    return {PageCode::StatusLog, TextId::StatusLog, QStringLiteral("Status Messages"), TextId::TransactionLog, QStringLiteral("Transaction Log")};
}

}  // namespace lb
