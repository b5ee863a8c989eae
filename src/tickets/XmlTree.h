#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace st::xlsx {

// A small mutable XML tree for the parts of a workbook. Names are kept as
// written (prefix included) and namespace declarations are ordinary
// attributes, so a part written back keeps the prefixes other programs expect.
struct XmlNode {
    enum class Kind { Element, Text };
    Kind kind = Kind::Element;
    QString name; // qualified element name
    std::vector<std::pair<QString, QString>> attrs;
    QString text; // Text nodes only
    std::vector<XmlNode> children;

    static XmlNode element(const QString &name) { XmlNode n; n.name = name; return n; }
    static XmlNode textNode(const QString &text)
    {
        XmlNode n;
        n.kind = Kind::Text;
        n.text = text;
        return n;
    }

    bool isElement() const { return kind == Kind::Element; }
    // The local part of the name ("x:row" -> "row").
    QString localName() const;
    bool is(const QString &local) const { return isElement() && localName() == local; }

    QString attr(const QString &name) const;
    bool hasAttr(const QString &name) const;
    void setAttr(const QString &name, const QString &value);
    void removeAttr(const QString &name);

    // First child element with that local name, or nullptr.
    XmlNode *child(const QString &local);
    const XmlNode *child(const QString &local) const;
    // Appends and returns the new child.
    XmlNode &append(XmlNode node);
    void removeChildren(const QString &local);
    // Every Text below this node, in order.
    QString innerText() const;
    // The prefix of this element's name with ':' ("x:"), or empty.
    QString prefix() const;
};

// Parses a part. DTDs are refused (no entity tricks), and so is nesting
// deeper than a workbook ever needs. False with a reason on any error.
bool ParseXml(const QByteArray &bytes, XmlNode &root, QString &error);
QByteArray WriteXml(const XmlNode &root);

} // namespace st::xlsx
