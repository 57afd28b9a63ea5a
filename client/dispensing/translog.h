#pragma once

// Tf_TransactionLog: the transaction log (page code 3), the status log page over
// TransactionMessages, the lines built from the server's transaction reports. Its b6
// leads back to the status log.

#include "client/dispensing/statuslog.h"

namespace lb {

class Tf_TransactionLog : public Tf_StatusLog {
    Q_OBJECT
public:
    explicit Tf_TransactionLog(QWidget* parent = nullptr);

protected:
    LogTexts logTexts() const override;
};

}  // namespace lb
