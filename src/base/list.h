#pragma once
// Typed intrusive doubly linked list. An element carries a ListLink for each list it
// can be on; the list never allocates. Not locked: the owner says which lock guards it.

#include <cstddef>

namespace zel {

struct ListLink {
    ListLink* next = nullptr;
    ListLink* prev = nullptr;
    bool linked() const { return next != nullptr; }
};

template <typename T, ListLink T::*Link>
class List {
public:
    List() { clear(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // Forgets every element without touching them; for a list set up in zeroed memory.
    void clear()
    {
        head_.next = &head_;
        head_.prev = &head_;
        count_ = 0;
    }

    bool empty() const { return head_.next == &head_; }
    size_t size() const { return count_; }

    T* front() const { return empty() ? nullptr : owner(head_.next); }
    T* back() const { return empty() ? nullptr : owner(head_.prev); }
    T* next(T* item) const
    {
        ListLink* n = (item->*Link).next;
        return n == &head_ ? nullptr : owner(n);
    }

    void pushBack(T* item) { insertBefore(&head_, &(item->*Link)); }
    void pushFront(T* item) { insertBefore(head_.next, &(item->*Link)); }

    T* popFront()
    {
        T* item = front();
        if (item)
            remove(item);
        return item;
    }

    void remove(T* item)
    {
        ListLink& l = item->*Link;
        l.prev->next = l.next;
        l.next->prev = l.prev;
        l.next = l.prev = nullptr;
        --count_;
    }

    bool contains(const T* item) const
    {
        for (const ListLink* l = head_.next; l != &head_; l = l->next)
            if (l == &(item->*Link))
                return true;
        return false;
    }

    template <typename F>
    void forEach(F&& f) const
    {
        for (ListLink* l = head_.next; l != &head_;) {
            ListLink* n = l->next;  // f may unlink the element
            f(owner(l));
            l = n;
        }
    }

private:
    static T* owner(ListLink* l)
    {
        // The offset of the link within T, computed without a null object.
        alignas(T) static constexpr char probe[sizeof(T)] = {};
        const auto* base = reinterpret_cast<const T*>(probe);
        const auto offset = reinterpret_cast<const char*>(&(base->*Link)) - probe;
        return reinterpret_cast<T*>(reinterpret_cast<char*>(l) - offset);
    }
    void insertBefore(ListLink* at, ListLink* l)
    {
        l->next = at;
        l->prev = at->prev;
        at->prev->next = l;
        at->prev = l;
        ++count_;
    }

    ListLink head_;
    size_t count_ = 0;
};

} // namespace zel
