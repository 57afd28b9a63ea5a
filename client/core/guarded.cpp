/*
 * Turns a captured exception back into the operator's text by rethrowing it and catching it by
 * type.
 */
#include "client/core/guarded.h"

#include "client/core/error.h"

namespace lb {

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

}  // namespace lb
