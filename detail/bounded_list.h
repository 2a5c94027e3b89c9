// A list of at most a fixed number of items, held in place: the decoders'
// results need no allocation.
#pragma once

#include <stddef.h>

namespace tarvix::detail {

template <typename Item, size_t capacity>
class BoundedList {
public:
    // False, and the list as it was, when it is full.
    bool add(const Item& item) {
        if (count_ == capacity) {
            return false;
        }
        items_[count_++] = item;
        return true;
    }
    void clear() { count_ = 0; }
    // Keeps the first count items.
    void truncate(size_t count) { count_ = count < count_ ? count : count_; }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Item& operator[](size_t at) { return items_[at]; }
    const Item& operator[](size_t at) const { return items_[at]; }
    Item* begin() { return items_; }
    Item* end() { return items_ + count_; }
    const Item* begin() const { return items_; }
    const Item* end() const { return items_ + count_; }

private:
    Item items_[capacity] = {};
    size_t count_ = 0;
};

}  // namespace tarvix::detail
