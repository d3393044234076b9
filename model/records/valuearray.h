#pragma once

#include <stdexcept>
#include <vector>

// A growable array of records held by value, with the operations the record lists share.
template <class T> class CValueArray
{
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }
    const T& GetAt(int index) const { return m_items.at(static_cast<size_t>(index)); }
    T& ElementAt(int index) { return m_items.at(static_cast<size_t>(index)); }
    const T& operator[](int index) const { return GetAt(index); }
    T& operator[](int index) { return ElementAt(index); }

    // Appends a copy; the index of the new element.
    int Add(const T& item)
    {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    void SetAt(int index, const T& item) { m_items.at(static_cast<size_t>(index)) = item; }
    // Grows the array to index + 1 elements (new ones default-made) when needed, then copies the record to
    // the index. A negative index throws std::invalid_argument.
    void SetAtGrow(int index, const T& item)
    {
        if (index < 0)
            throw std::invalid_argument("negative array index");
        if (index >= GetSize())
            m_items.resize(static_cast<size_t>(index) + 1);
        m_items[static_cast<size_t>(index)] = item;
    }
    void InsertAt(int index, const T& item)
    {
        if (index < 0 || index > GetSize())
            throw std::invalid_argument("array index out of range");
        m_items.insert(m_items.begin() + index, item);
    }
    void RemoveAt(int index)
    {
        if (index < 0 || index >= GetSize())
            throw std::invalid_argument("array index out of range");
        m_items.erase(m_items.begin() + index);
    }
    void RemoveAll() { m_items.clear(); }
    // New elements are default-made; a negative size throws std::invalid_argument.
    void SetSize(int size)
    {
        if (size < 0)
            throw std::invalid_argument("negative array size");
        m_items.resize(static_cast<size_t>(size));
    }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }

private:
    std::vector<T> m_items;
};
