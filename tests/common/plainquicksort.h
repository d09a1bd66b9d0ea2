#ifndef PLAINQUICKSORT_H
#define PLAINQUICKSORT_H

#include <QList>

#include <numeric>

#include "browser/picturesort.h"

// The lists' quicksort step by step, as the reference the faster sort must match: pivot the first element, what
// comes before it goes left, swapped forward in the order found; then each part on its own. The smaller part is
// sorted by recursion and the larger one in the loop, so that sorted input of 100,000 entries does not exhaust the
// stack; the parts are disjoint, so the order comes out the same either way.
template <typename T, typename Less> void plainQuickSort(QList<T>& list, int low, int high, const Less& less)
{
    while (low < high) {
        const T pivot = list.at(low);
        int j = low;
        for (int i = low + 1; i <= high; ++i) {
            if (less(list.at(i), pivot)) {
                ++j;
                list.swapItemsAt(j, i);
            }
        }
        list.swapItemsAt(low, j);
        if (j - low < high - j) {
            plainQuickSort(list, low, j - 1, less);
            low = j + 1;
        } else {
            plainQuickSort(list, j + 1, high, less);
            high = j - 1;
        }
    }
}

// The indexes of keys in the order the plain algorithm leaves them, with PictureSort's order of two keys.
inline QList<int> plainKeyOrder(const QList<PictureSort::Key>& keys)
{
    QList<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    plainQuickSort(order, 0, int(order.size()) - 1, [&keys](int a, int b) {
        return keys.at(a) != PictureSort::NoKey && keys.at(b) != PictureSort::NoKey && keys.at(a) < keys.at(b);
    });
    return order;
}

#endif
