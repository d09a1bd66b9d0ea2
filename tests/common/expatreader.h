#ifndef EXPATREADER_H
#define EXPATREADER_H

// Comment files as a reader that shares no code with Qt sees them: expat, the parser behind Python's xml.etree and
// many other programs, linked into the test. Header-only; test programs link expat.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <expat.h>

namespace ExpatReader {

// One child element of the root.
struct Element
{
    QString name;
    QStringList attributes; // "name=value", in the order written
    QString text; // every character of its text and its descendants', entities expanded
};

struct Document
{
    QString error; // empty when the bytes are a well-formed XML document
    QString root;
    QStringList rootAttributes;
    QList<Element> children;

    // Each child as "Name=text", or "Name[a=b c=d]=text" when it has attributes.
    QStringList fields() const
    {
        QStringList result;
        for (const Element& element : children) {
            const QString attributes = element.attributes.isEmpty()
                ? QString()
                : QLatin1Char('[') + element.attributes.join(QLatin1Char(' ')) + QLatin1Char(']');
            result << element.name + attributes + QLatin1Char('=') + element.text;
        }
        return result;
    }
};

namespace Detail {

struct State
{
    Document document;
    int depth = 0;
};

inline QStringList attributeList(const XML_Char** attributes)
{
    QStringList result;
    for (int i = 0; attributes[i]; i += 2)
        result << QString::fromUtf8(attributes[i]) + QLatin1Char('=') + QString::fromUtf8(attributes[i + 1]);
    return result;
}

inline void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* state = static_cast<State*>(data);
    ++state->depth;
    if (state->depth == 1) {
        state->document.root = QString::fromUtf8(name);
        state->document.rootAttributes = attributeList(attributes);
    } else if (state->depth == 2) {
        state->document.children.append({ QString::fromUtf8(name), attributeList(attributes), QString() });
    }
}

inline void XMLCALL endElement(void* data, const XML_Char*)
{
    --static_cast<State*>(data)->depth;
}

inline void XMLCALL characters(void* data, const XML_Char* text, int length)
{
    auto* state = static_cast<State*>(data);
    if (state->depth >= 2)
        state->document.children.last().text += QString::fromUtf8(text, length);
}

}

// Parses bytes (a decompressed comment file) in the encoding their byte-order mark or declaration names, UTF-8
// otherwise.
inline Document parse(const QByteArray& bytes)
{
    Detail::State state;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, Detail::startElement, Detail::endElement);
    XML_SetCharacterDataHandler(parser, Detail::characters);
    if (XML_Parse(parser, bytes.constData(), int(bytes.size()), 1) == XML_STATUS_ERROR) {
        state.document.error = QStringLiteral("%1 at line %2")
                                   .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))))
                                   .arg(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return state.document;
}

} // namespace ExpatReader

#endif
