#pragma once

// Internal to model/xml: the text CXmlDomDoc writes for a node. Only sources of this folder include it.

#include <QByteArray>

#include <libxml/tree.h>

#include <cstring>
#include <functional>
#include <vector>

// Writes a node as libxml2 serialises it without formatting (UTF-8, no declaration), with one change: the
// children of element-only content are separated by CR LF, before the first, between any two and after the
// last. An element is element-only when it holds no text, CDATA or entity reference and, in a text document,
// its DTD declares element content or (without a declaration) it is neither a paragraph nor an inline element
// and holds no inline element. Mixed content and everything inside it are written as they are.
// Elements and the nodes of their content are written here while the tree is walked; any other node (the
// DTD and its declarations, an attribute or namespace node on its own) is handed to libxml2's own writer.
class CXmlWriter
{
public:
    // Appends to out (complete once the writer is gone); a text document (bMixedDocument) applies the
    // text-document rule above.
    CXmlWriter(xmlDocPtr doc, bool bMixedDocument, QByteArray& out);
    ~CXmlWriter();
    CXmlWriter(const CXmlWriter&) = delete;
    CXmlWriter& operator=(const CXmlWriter&) = delete;

    void Write(xmlNodePtr node);
    // Hands the text written so far to sink whenever it reaches chunk bytes, so that a large document is
    // never held as one text; what is left at the end is in out. The sink must outlive the writer; once it
    // fails it is not called again.
    void SpillInto(const std::function<bool(const QByteArray&)>& sink, qsizetype chunk)
    {
        m_pSink = &sink;
        m_nChunk = chunk;
    }
    // Lays a text document out for reading and editing as source, where a line break must never change what
    // the document says: the line breaks go only between the children of an element whose DTD declares
    // element content, the DTD being the one the document was read with or else the program's own DTD its
    // document type names. An element the DTD does not declare, one in another namespace than the document
    // element's, and every element of a document without such a DTD get none. An element-only document is
    // written as above.
    void SetSourceLayout();
    // Attributes without a prefix of these names are left out of what is written and gathered into dropped,
    // for the caller to take out of the tree. The names must outlive the writer.
    void DropAttributes(const std::vector<const char*>& names, std::vector<xmlAttrPtr>& dropped)
    {
        m_pDropNames = &names;
        m_pDropped = &dropped;
    }
    // Attributes without a prefix of names (on any element) and of elementNames (on elements of the local
    // name element only) are left out of what is written; the tree keeps them. The names must outlive the
    // writer.
    void LeaveOutAttributes(const std::vector<const char*>& names, const char* element,
                            const std::vector<const char*>& elementNames)
    {
        m_pDropNames = &names;
        m_pElementDropName = element;
        m_pElementDropNames = &elementNames;
    }

private:
    bool IsElementOnly(xmlNodePtr element) const;
    bool IsDeclaredElementOnly(xmlNodePtr element) const;
    bool IsLeftOut(xmlNodePtr element, xmlAttrPtr attr) const;
    void WriteStartTag(xmlNodePtr element);
    void WriteEndTag(xmlNodePtr element);
    void WriteAttribute(xmlAttrPtr attr);
    void WriteNamespaces(xmlNsPtr ns);
    void WriteContentNode(xmlNodePtr node);
    void WriteQualifiedName(xmlNodePtr node);
    void WriteText(const xmlChar* text);
    void WriteAttributeText(const xmlChar* text, bool bNonAsciiAsReferences);
    void WriteCData(const xmlChar* text);
    void WriteEntityReference(const xmlChar* name);
    void WriteThroughLibxml(xmlNodePtr node);
    void Put(const char* bytes, qsizetype n)
    {
        if (m_nUsed + n > m_nCapacity)
            Grow(n);
        std::memcpy(m_pData + m_nUsed, bytes, static_cast<size_t>(n));
        m_nUsed += n;
    }
    template <qsizetype N> void Put(const char (&literal)[N]) { Put(literal, N - 1); }
    void Put(char c)
    {
        if (m_nUsed + 1 > m_nCapacity)
            Grow(1);
        m_pData[m_nUsed++] = c;
    }
    void Put(const xmlChar* text)
    {
        Put(reinterpret_cast<const char*>(text), std::strlen(reinterpret_cast<const char*>(text)));
    }
    void Grow(qsizetype n);

    xmlDocPtr m_pDoc;
    bool m_bMixed;
    // Source layout of a text document (SetSourceLayout).
    bool m_bSource = false;
    const xmlDtd* m_pIntSubset = nullptr; // the declarations of the document's own DTD subset
    const xmlDtd* m_pExtSubset = nullptr; // and of the external DTD
    const xmlNs* m_pRootNs = nullptr;     // the namespace of the document element
    // The text is written straight into the array, which is kept larger than the text until the end.
    QByteArray& m_out;
    char* m_pData = nullptr;
    qsizetype m_nUsed = 0;
    qsizetype m_nCapacity = 0;
    const std::vector<const char*>* m_pDropNames = nullptr;
    std::vector<xmlAttrPtr>* m_pDropped = nullptr;
    const char* m_pElementDropName = nullptr;
    const std::vector<const char*>* m_pElementDropNames = nullptr;
    const std::function<bool(const QByteArray&)>* m_pSink = nullptr;
    qsizetype m_nChunk = 0;
};
