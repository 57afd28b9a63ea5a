#pragma once

// How a data packet's elements nest, as far as where the packet ends depends on it: the
// kinds of the elements the reader knows, and the one liberty it takes with nesting. The
// packet reader and the message framer both follow it, so that the framer ends a packet
// exactly where the reader ends it.

#include <QByteArrayView>

namespace lb::packet {

enum class Element : unsigned char { DataPacket, Metadata, Fields, Field, Params, RowData, Row, Other };

// The kind of an element by its parent's kind and its name.
inline Element childKind(Element parent, QByteArrayView name)
{
    switch (parent) {
    case Element::DataPacket:
        if (name == QByteArrayView("METADATA"))
            return Element::Metadata;
        if (name == QByteArrayView("ROWDATA"))
            return Element::RowData;
        return Element::Other;
    case Element::Metadata:
        if (name == QByteArrayView("FIELDS"))
            return Element::Fields;
        if (name == QByteArrayView("PARAMS"))
            return Element::Params;
        return Element::Other;
    case Element::Fields:
        return name == QByteArrayView("FIELD") ? Element::Field : Element::Other;
    case Element::RowData:
        // A packet holds rows by the hundred thousand: three bytes compared in place.
        return name.size() == 3 && name[0] == 'R' && name[1] == 'O' && name[2] == 'W' ? Element::Row : Element::Other;
    default:
        return Element::Other;
    }
}

// One old writer closes a self-closed PARAMS a second time: "<PARAMS/></PARAMS>". That
// end tag, when it is the next tag after the self-closed one, closes nothing and is
// skipped. Told every start tag and every end tag, in order.
class StrayEndTag {
public:
    void started(Element kind, bool selfClosed) { afterSelfClosedParams_ = selfClosed && kind == Element::Params; }
    // True for the end tag that is skipped. The element open then is always the METADATA
    // that holds that PARAMS, so the tag cannot close an open element.
    bool ended(QByteArrayView name)
    {
        const bool stray = afterSelfClosedParams_ && name == QByteArrayView("PARAMS");
        afterSelfClosedParams_ = false;
        return stray;
    }

private:
    bool afterSelfClosedParams_ = false;
};

}  // namespace lb::packet
