#pragma once

#include <memory>
#include <vector>

// An ordered list that owns the records it points to. Copying copies the records (the copy shares none);
// Take hands a record to the caller without deleting it, for moving it to another list.
template <class T> class COwningList
{
public:
    COwningList() = default;
    ~COwningList() = default;
    COwningList(const COwningList& other) { CopyFrom(other); }
    COwningList& operator=(const COwningList& other)
    {
        if (this != &other)
        {
            DeleteAll();
            CopyFrom(other);
        }
        return *this;
    }
    COwningList(COwningList&&) noexcept = default;
    COwningList& operator=(COwningList&&) noexcept = default;

    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }
    // The record at an index (the index must be valid).
    T* GetAt(int index) const { return m_items.at(static_cast<size_t>(index)).get(); }
    T* operator[](int index) const { return GetAt(index); }

    // Appends a record and takes it over; the index of the new element.
    int Add(std::unique_ptr<T> item)
    {
        m_items.push_back(std::move(item));
        return GetSize() - 1;
    }
    // Appends a copy of a record; the new record.
    T* AddCopy(const T& item)
    {
        m_items.push_back(std::make_unique<T>(item));
        return m_items.back().get();
    }
    void InsertAt(int index, std::unique_ptr<T> item)
    {
        m_items.insert(m_items.begin() + index, std::move(item));
    }
    // Replaces the record at an index; the old one is deleted.
    void SetAt(int index, std::unique_ptr<T> item)
    {
        m_items.at(static_cast<size_t>(index)) = std::move(item);
    }
    // Removes the element at an index and hands its record to the caller.
    std::unique_ptr<T> Take(int index)
    {
        std::unique_ptr<T> item = std::move(m_items.at(static_cast<size_t>(index)));
        m_items.erase(m_items.begin() + index);
        return item;
    }
    // Removes the element at an index and deletes its record.
    void RemoveAt(int index) { Take(index); }
    // Index of a record held by the list; -1 when it holds none such.
    int Find(const T* item) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }
    // Deletes every record, last first, and releases the capacity.
    void DeleteAll()
    {
        while (!m_items.empty())
            m_items.pop_back();
        m_items.shrink_to_fit();
    }
    void RemoveAll() { DeleteAll(); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    void CopyFrom(const COwningList& other)
    {
        m_items.reserve(other.m_items.size());
        for (const std::unique_ptr<T>& item : other.m_items)
            m_items.push_back(std::make_unique<T>(*item));
    }

    std::vector<std::unique_ptr<T>> m_items;
};
