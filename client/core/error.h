#pragma once

#include <QString>
#include <stdexcept>

namespace lb {

// Every failure of the client's layers (socket, data set, conversion, file) is raised
// as an Error carrying the text the operator is shown.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

}  // namespace lb
