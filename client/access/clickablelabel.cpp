#include "client/access/clickablelabel.h"

#include <QMouseEvent>

namespace lb {

// After the base handling, emits clicked only when the left button is released inside the label's
// rectangle.
void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

}  // namespace lb
