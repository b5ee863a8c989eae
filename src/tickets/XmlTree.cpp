/*
 * Converts workbook parts between bytes and the XmlNode tree, and gives the tree its small lookup
 * and edit helpers. ParseXml builds elements on an explicit stack with QXmlStreamReader. Each
 * finished element moves into its parent, and the outermost one moves into root. WriteXml walks
 * the tree recursively with QXmlStreamWriter. Namespace declarations are copied into attrs as
 * xmlns attributes, so the writer emits them as ordinary attributes under the same prefixes.
 */
#include "tickets/XmlTree.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace st::xlsx {

namespace {
// A start tag is refused once 64 elements are already open, so a parsed tree is at most 64 levels
// deep, which bounds the recursion in writeNode and innerText.
constexpr int kMaxDepth = 64;

// Text nodes become character data, which the writer escapes. Elements write their attributes in
// stored order and then their children, depth first.
void writeNode(QXmlStreamWriter &w, const XmlNode &n)
{
    if (!n.isElement()) {
        w.writeCharacters(n.text);
        return;
    }
    w.writeStartElement(n.name);
    for (const auto &[k, v] : n.attrs)
        w.writeAttribute(k, v);
    for (const XmlNode &c : n.children)
        writeNode(w, c);
    w.writeEndElement();
}
} // namespace

QString XmlNode::localName() const
{
    // Splits at the first colon only: "x:row" gives "row", and a name without a colon comes back
    // whole.
    const int colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

QString XmlNode::prefix() const
{
    const int colon = name.indexOf(QLatin1Char(':'));
    // Keeps the colon ("x:" for "x:row"), so callers can put it straight in front of a local name.
    return colon < 0 ? QString() : name.left(colon + 1);
}

QString XmlNode::attr(const QString &key) const
{
    // First match wins. A missing key and an empty value both give an empty string; hasAttr tells
    // them apart.
    for (const auto &[k, v] : attrs)
        if (k == key)
            return v;
    return {};
}

bool XmlNode::hasAttr(const QString &key) const
{
    for (const auto &a : attrs)
        if (a.first == key)
            return true;
    return false;
}

void XmlNode::setAttr(const QString &key, const QString &value)
{
    // An existing key keeps its position and only its value changes; a new key goes at the end.
    for (auto &a : attrs)
        if (a.first == key) {
            a.second = value;
            return;
        }
    attrs.emplace_back(key, value);
}

void XmlNode::removeAttr(const QString &key)
{
    // Removes every pair with that key, duplicates included.
    std::erase_if(attrs, [&](const auto &a) { return a.first == key; });
}

XmlNode *XmlNode::child(const QString &local)
{
    // Matches by local name, so "x:row" and "row" both match "row". Text children never match.
    for (XmlNode &c : children)
        if (c.is(local))
            return &c;
    return nullptr;
}

const XmlNode *XmlNode::child(const QString &local) const
{
    for (const XmlNode &c : children)
        if (c.is(local))
            return &c;
    return nullptr;
}

XmlNode &XmlNode::append(XmlNode node)
{
    // The returned reference points into children and holds only until that vector next grows.
    children.push_back(std::move(node));
    return children.back();
}

void XmlNode::removeChildren(const QString &local)
{
    // Removes every element child with that local name; text children stay.
    std::erase_if(children, [&](const XmlNode &c) { return c.is(local); });
}

QString XmlNode::innerText() const
{
    if (!isElement())
        return text;
    QString out;
    for (const XmlNode &c : children)
        out += c.innerText();
    return out;
}

bool ParseXml(const QByteArray &bytes, XmlNode &root, QString &error)
{
    QXmlStreamReader r(bytes);
    // Open elements, innermost on top.
    std::vector<XmlNode> stack;
    bool haveRoot = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        // Any DTD stops the parse before its declarations can take effect.
        case QXmlStreamReader::DTD:
            error = QStringLiteral("XML with a DTD is not accepted");
            return false;
        case QXmlStreamReader::StartElement: {
            // A second start tag after the root has closed.
            if (haveRoot && stack.empty()) {
                error = QStringLiteral("more than one root element");
                return false;
            }
            if (stack.size() >= size_t(kMaxDepth)) {
                error = QStringLiteral("XML nested too deeply");
                return false;
            }
            XmlNode n = XmlNode::element(r.qualifiedName().toString());
            // Namespace declarations go in before the ordinary attributes, and the writer keeps
            // that order.
            for (const auto &ns : r.namespaceDeclarations()) {
                const QString p = ns.prefix().toString();
                n.attrs.emplace_back(p.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + p,
                                     ns.namespaceUri().toString());
            }
            for (const auto &a : r.attributes())
                n.attrs.emplace_back(a.qualifiedName().toString(), a.value().toString());
            stack.push_back(std::move(n));
            break;
        }
        case QXmlStreamReader::EndElement: {
            XmlNode done = std::move(stack.back());
            stack.pop_back();
            // With no parent left open, the finished element becomes root.
            if (stack.empty()) {
                root = std::move(done);
                haveRoot = true;
            } else {
                stack.back().children.push_back(std::move(done));
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Character data outside the root is dropped. Inside it, every run, whitespace
            // included, is kept so a rewritten part reproduces it.
            if (!stack.empty())
                stack.back().children.push_back(XmlNode::textNode(r.text().toString()));
            break;
        default:
            break;
        }
    }
    if (r.hasError()) {
        error = r.errorString() + QStringLiteral(" (line %1)").arg(r.lineNumber());
        return false;
    }
    // Input with only a prolog, or no input at all.
    if (!haveRoot) {
        error = QStringLiteral("no root element");
        return false;
    }
    return true;
}

QByteArray WriteXml(const XmlNode &root)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    // Declares version 1.0 with standalone="yes".
    w.writeStartDocument(QStringLiteral("1.0"), true);
    writeNode(w, root);
    w.writeEndDocument();
    return out;
}

} // namespace st::xlsx
