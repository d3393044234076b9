#pragma once

#include <QtGlobal>

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

struct _xmlNode;
class CXmlTree;

// Kinds of node, with the numbering of the DOM that the book files were first written with.
enum class EXmlNodeType
{
    None = 0,
    Element = 1,
    Attribute = 2,
    Text = 3,
    CData = 4,
    EntityReference = 5,
    ProcessingInstruction = 7,
    Comment = 8,
    Document = 9,
    DocumentType = 10,
};

// A handle to one node of a CXmlDomDoc. Copies are cheap and share the node. A handle keeps the tree it
// points into alive: a node removed from its document stays valid (detached) until the last handle into that
// tree and the document holding the tree are gone, and a reload leaves handles into the old tree valid, but
// the document then treats them as foreign (CXmlDomDoc::IsNodeOf is false and its operations act on them as
// on a null node). A default-constructed handle is null.
class CXmlNode
{
public:
    CXmlNode() = default;

    bool IsNull() const { return m_pNode == nullptr; }
    explicit operator bool() const { return m_pNode != nullptr; }
    void Reset()
    {
        m_pTree.reset();
        m_pNode = nullptr;
    }

    friend bool operator==(const CXmlNode& a, const CXmlNode& b) { return a.m_pNode == b.m_pNode; }
    friend bool operator!=(const CXmlNode& a, const CXmlNode& b) { return a.m_pNode != b.m_pNode; }

private:
    friend class CXmlAccess;
    std::shared_ptr<CXmlTree> m_pTree;
    _xmlNode* m_pNode = nullptr;
};

// The nodes a selection found, in document order. Holds its tree alive like a CXmlNode.
class CXmlNodeList
{
public:
    CXmlNodeList() = default;

    qsizetype size() const { return static_cast<qsizetype>(m_nodes.size()); }
    qsizetype GetLength() const { return size(); }
    bool empty() const { return m_nodes.empty(); }
    CXmlNode operator[](qsizetype index) const;
    CXmlNode GetItem(qsizetype index) const { return (*this)[index]; }
    void clear()
    {
        m_nodes.clear();
        m_pTree.reset();
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CXmlNode;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = CXmlNode;

        const_iterator() = default;
        CXmlNode operator*() const { return (*m_pList)[m_nIndex]; }
        const_iterator& operator++()
        {
            ++m_nIndex;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_nIndex;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a.m_nIndex == b.m_nIndex;
        }
        friend bool operator!=(const const_iterator& a, const const_iterator& b)
        {
            return a.m_nIndex != b.m_nIndex;
        }

    private:
        friend class CXmlNodeList;
        const_iterator(const CXmlNodeList* list, qsizetype index) : m_pList(list), m_nIndex(index) {}
        const CXmlNodeList* m_pList = nullptr;
        qsizetype m_nIndex = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    friend class CXmlAccess;
    std::shared_ptr<CXmlTree> m_pTree;
    std::vector<_xmlNode*> m_nodes;
};
