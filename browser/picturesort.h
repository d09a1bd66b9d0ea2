#ifndef PICTURESORT_H
#define PICTURESORT_H

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>
#include <limits>

// The quicksort of the program's picture lists, over elements known by keys: element a comes before b exactly
// when key a is less than key b and neither is NoKey. The plain algorithm takes the first element as pivot, swaps
// each element that comes before it forward in the order found, puts the pivot after them and sorts the part
// before it, then the part after it. It is not stable, and where equal or missing keys end up is part of the
// order the program shows, so this gives exactly its order; at no more than a few times its cost on any list,
// and in n log n where the plain algorithm needs n squared steps: on lists in order, with equal keys, without
// keys, and with several dated series listed one after the other (two cameras' pictures by name).
// All functions are static and may be called from any thread.
class PictureSort
{
public:
    PictureSort() = delete;

    using Key = qint64;
    static constexpr Key NoKey = std::numeric_limits<Key>::max();

    // Where the sort changes its ways. The defaults are measured; other values give the same order (the tests
    // use them to reach every way on short lists).
    struct Tuning
    {
        // Parts up to this size are sorted in arrays by the plain algorithm, without looking at their runs.
        int smallPart = 32;
        // Parts up to this size are never held in a tree: partitions by runs gain too little on them.
        int smallTree = 1024;
        // About how many elements the plain partition compares in the time that a partition by runs takes for one
        // run and one level of the tree.
        int runCost = 20;
        // Making the trees of a part and writing them back costs about as much as a few plain partitions of it, so
        // parts go into trees only after this many partitions in a row had few runs.
        int sparseBeforeTrees = 6;
    };

    // The indexes of the elements in sorted order; an empty list when ended() returned true first (it is asked
    // now and then, every few milliseconds of work).
    static QList<int> order(const QList<Key>& keys, const std::function<bool()>& ended = {});
    static QList<int> order(const QList<Key>& keys, const std::function<bool()>& ended, const Tuning& tuning);
    // Keys that order as the dates do (QDateTime's order); a null date has NoKey.
    static QList<Key> dateKeys(const QList<QDateTime>& dates);
    // Keys that order as the names do (QString's order, case-sensitive); equal names have equal keys.
    static QList<Key> nameKeys(const QStringList& names);

    // The order of the picture lists, for elements of any type: dateOf(element) gives an element's comment date
    // (null for none), nameOf(element) its file name; only what the sorting method needs is asked.
    // Whether a comes before b: method 0 (Property::SortByCommentDate) by comment date, only when both have one;
    // 1 (Property::SortByFileName) by file name, case-sensitive; any other method never.
    template <typename T, typename DateOf, typename NameOf>
    static bool lessThan(const T& a, const T& b, int sortingMethod, DateOf dateOf, NameOf nameOf);
    // Sorts list[first..last] (both included) in place by lessThan, in the order of order(), asking for each
    // element's key once; not stable. Returns false, the list left as it was, when ended() returned true first.
    template <typename T, typename DateOf, typename NameOf>
    static bool sort(QList<T>& list, int first, int last, int sortingMethod, DateOf dateOf, NameOf nameOf,
        const std::function<bool()>& ended = {});
};

template <typename T, typename DateOf, typename NameOf>
bool PictureSort::lessThan(const T& a, const T& b, int sortingMethod, DateOf dateOf, NameOf nameOf)
{
    switch (sortingMethod) {
    case 0: {
        const QDateTime first = dateOf(a);
        const QDateTime second = dateOf(b);
        return !first.isNull() && !second.isNull() && first < second;
    }
    case 1:
        return nameOf(a) < nameOf(b);
    default:
        return false;
    }
}

template <typename T, typename DateOf, typename NameOf>
bool PictureSort::sort(QList<T>& list, int first, int last, int sortingMethod, DateOf dateOf, NameOf nameOf,
    const std::function<bool()>& ended)
{
    // Any other method orders nothing, so the list stays as it is.
    if (first >= last || (sortingMethod != 0 && sortingMethod != 1))
        return true;
    // The keys that lessThan compares.
    QList<Key> keys;
    if (sortingMethod == 0) {
        QList<QDateTime> dates;
        dates.reserve(last - first + 1);
        for (int i = first; i <= last; ++i)
            dates << dateOf(list.at(i));
        keys = dateKeys(dates);
    } else {
        QStringList names;
        names.reserve(last - first + 1);
        for (int i = first; i <= last; ++i)
            names << nameOf(list.at(i));
        keys = nameKeys(names);
    }
    const QList<int> sorted = order(keys, ended);
    if (sorted.isEmpty())
        return false;
    const QList<T> unsorted = list.mid(first, last - first + 1);
    for (qsizetype k = 0; k < sorted.size(); ++k)
        list[first + k] = unsorted.at(sorted.at(k));
    return true;
}

#endif
