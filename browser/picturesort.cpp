#include "browser/picturesort.h"

#include <QHash>
#include <QPair>
#include <QtAlgorithms>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace {

using Key = PictureSort::Key;
constexpr Key noKey = PictureSort::NoKey;
constexpr Key msecsPerDay = 24 * 60 * 60 * 1000;

// The number of binary digits of size: about the depth of a balanced tree of size elements.
int bitWidth(int size)
{
    return 32 - int(qCountLeadingZeroBits(quint32(size)));
}

// What the plain partition does. It partitions list[first..last] around the pivot P = list[first] with j = first:
// for i = first + 1 .. last, when list[i] comes before P, j grows by one and list[j] and list[i] swap; at the end
// list[first] and list[j] swap. Call the elements after the pivot that come before it the lesser ones, the others
// the rest. Before each step, positions first + 1 .. j hold the lesser elements met so far in the order met, and
// j + 1 .. i - 1 the rest met so far, as one block (positions from i on were never touched):
//  - one of the rest at i joins the block at its end, and nothing moves;
//  - a lesser one at i swaps with position j + 1: it follows the lesser ones met so far, and the first element of
//    the block, if there is one, goes to position i, the end of the block (with the block empty, it swaps with
//    itself).
// So the block is a queue: one of the rest joins at its back, and each lesser element moves its front to its
// back; r lesser elements in a row turn a block of q elements by r mod q places. The last swap puts the last lesser
// element first and the pivot after the others. The outcome is: the last lesser element, the other lesser ones in
// the order found, the pivot, then the queue.
//
// The elements after the pivot come in runs, of lesser ones and of the rest. A partition that takes one run at a
// time, each as a whole piece of a balanced tree (a treap by position that knows the least and greatest key under
// each node, so that the end of a run is found without looking at each element), appends the rest's runs to the
// queue and turns the queue for the lesser ones, gives the same permutation as the swaps in time that grows with
// the number of runs, not of elements. Both parts of a partition are again sorted on their own, as by the plain
// algorithm, so the final order is the plain one. Folders give few runs (their lists are nearly in order, or made
// of a few series in order); where runs are many, the plain partition of an array is cheaper and is used instead:
// a partition by runs gives up once its runs have cost about what the plain partition costs, and goes on from the
// same point in the arrays. Moving a part into a tree or out of it is linear too, so no partition costs more than a
// small multiple of the plain one.
class QuickSortOrder
{
public:
    QuickSortOrder(const QList<Key>& keys, const std::function<bool()>& ended, const PictureSort::Tuning& tuning)
        : m_tuning(tuning)
        , m_nodes(keys.size() + 1)
        , m_key(keys.begin(), keys.end())
        , m_element(keys.size())
        , m_ended(ended)
    {
        std::iota(m_element.begin(), m_element.end(), 0);
        // Node 0 is the empty tree; node e + 1 holds element e.
        m_nodes[0].least = noKey;
        m_nodes[0].greatest = std::numeric_limits<Key>::min();
        quint64 state = 0x9e3779b97f4a7c15ULL;
        for (qsizetype e = 0; e < keys.size(); ++e) {
            Node& node = m_nodes[e + 1];
            node.key = keys.at(e);
            // splitmix64: fixed, well spread priorities, so the trees' shapes are those of random trees.
            state += 0x9e3779b97f4a7c15ULL;
            quint64 z = state;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            node.priority = quint32(z ^ (z >> 31));
        }
    }

    // The indexes of the elements in sorted order; empty when ended first.
    QList<int> run()
    {
        if (!sort())
            return QList<int>();
        return QList<int>(m_element.begin(), m_element.end());
    }

private:
    struct Node
    {
        int left = 0;
        int right = 0;
        int size = 0;
        quint32 priority = 0;
        Key key = noKey;
        Key least = noKey; // of the subtree
        Key greatest = noKey;
    };
    // A part still to be sorted: positions offset .. offset + size - 1. With root 0 it is held in m_key and
    // m_element at those positions, else by the tree under root.
    struct Part
    {
        int offset = 0;
        int size = 0;
        int root = 0;
        int sparse = 0; // how many partitions in a row, down to this part, had few runs
    };

    // Work between two questions whether the sort was ended, in elements of the plain partition.
    static constexpr qint64 workBetweenQuestions = qint64(1) << 18;

    // The most runs for which the partition by runs is cheaper than the plain one, on a part of size elements.
    int runBudget(int size) const { return size / (std::max(1, m_tuning.runCost) * (bitWidth(size) + 1)); }

    bool sort()
    {
        std::vector<Part> pending;
        Part part { 0, int(m_key.size()), 0 };
        for (;;) {
            for (;;) {
                if (part.root != 0 && part.size <= std::max(1, m_tuning.smallTree)) {
                    flatten(part);
                    continue;
                }
                if (part.size <= 1)
                    break;
                if (part.root == 0 && part.size <= m_tuning.smallPart) {
                    plainSort(part.offset, part.offset + part.size - 1);
                    break;
                }
                if (m_ended && m_work >= workBetweenQuestions) {
                    m_work = 0;
                    if (m_ended())
                        return false;
                }
                Part before;
                Part after;
                if (part.root == 0) {
                    partitionArray(part, before, after);
                } else {
                    partitionTree(part, before, after);
                }
                // The smaller part is sorted first, so at most log n parts wait.
                if (before.size > after.size)
                    std::swap(before, after);
                pending.push_back(after);
                part = before;
            }
            if (pending.empty())
                return true;
            part = pending.back();
            pending.pop_back();
        }
    }

    // The plain partition of an array; the parts go into trees when it, and the partitions down to it, had few runs.
    void partitionArray(const Part& part, Part& before, Part& after)
    {
        const int first = part.offset;
        const int last = part.offset + part.size - 1;
        const int j = partitionPlain(first, last, first, first + 1);
        m_work += part.size;
        const int sparse = m_runs <= runBudget(part.size) ? part.sparse + 1 : 0;
        before = Part { first, j - first, 0, sparse };
        after = Part { j + 1, last - j, 0, sparse };
        if (sparse >= m_tuning.sparseBeforeTrees) {
            for (Part* side : { &before, &after }) {
                if (side->size > m_tuning.smallTree)
                    side->root = build(*side);
            }
        }
    }

    // The plain partition of list[first..last] in the arrays, from the state it has when it comes to element
    // from with the lesser elements up to j (from first + 1 and first at the start); returns where the pivot ends
    // and leaves the number of runs from there in m_runs.
    int partitionPlain(int first, int last, int j, int from)
    {
        const Key pivot = m_key[first];
        int runs = 1;
        // Nothing comes before an element without key (and its key is the greatest, so nothing is less).
        if (pivot != noKey && from <= last) {
            bool previous = m_key[from] < pivot;
            for (int i = from; i <= last; ++i) {
                const bool lesser = m_key[i] < pivot;
                runs += lesser != previous;
                previous = lesser;
                if (lesser) {
                    ++j;
                    std::swap(m_key[j], m_key[i]);
                    std::swap(m_element[j], m_element[i]);
                }
            }
        }
        std::swap(m_key[first], m_key[j]);
        std::swap(m_element[first], m_element[j]);
        m_runs = runs;
        return j;
    }

    void plainSort(int first, int last)
    {
        while (first < last) {
            const int j = partitionPlain(first, last, first, first + 1);
            if (j - first < last - j) {
                plainSort(first, j - 1);
                first = j + 1;
            } else {
                plainSort(j + 1, last);
                last = j - 1;
            }
        }
    }

    // The partition by runs of a part held in a tree. When the runs turn out to be many, it writes what it has
    // done into the arrays, which then hold the plain partition's state at that element, and goes on there.
    void partitionTree(const Part& part, Part& before, Part& after)
    {
        int pivotNode = 0;
        int rest = 0;
        split(part.root, 1, pivotNode, rest);
        const Key pivot = m_nodes[pivotNode].key;
        const int count = part.size - 1;
        int lesser = 0;
        int queue = 0;
        int runs = 0;
        if (pivot == noKey || m_nodes[rest].least >= pivot) {
            queue = rest;
            rest = 0;
        }
        const int budget = runBudget(part.size);
        for (bool inLesser = find(rest, pivot, true) == 0; rest != 0; inLesser = !inLesser) {
            if (runs++ == budget) {
                // lesser, queue, rest stand where the plain partition has them when it comes to rest.
                const int lesserEnd = part.offset + m_nodes[lesser].size;
                const int restStart = lesserEnd + 1 + m_nodes[queue].size;
                m_key[part.offset] = pivot;
                m_element[part.offset] = pivotNode - 1;
                flatten(lesser, part.offset + 1);
                flatten(queue, lesserEnd + 1);
                flatten(rest, restStart);
                const int j = partitionPlain(part.offset, part.offset + part.size - 1, lesserEnd, restStart);
                m_work += part.size;
                before = Part { part.offset, j - part.offset, 0 };
                after = Part { j + 1, part.offset + part.size - 1 - j, 0 };
                return;
            }
            int length = find(rest, pivot, !inLesser);
            if (length < 0)
                length = m_nodes[rest].size;
            int run = 0;
            split(rest, length, run, rest);
            if (inLesser) {
                lesser = merge(lesser, run);
                const int queued = m_nodes[queue].size;
                if (queued > 0 && length % queued != 0) {
                    int front = 0;
                    int back = 0;
                    split(queue, length % queued, front, back);
                    queue = merge(back, front);
                }
            } else {
                queue = merge(queue, run);
            }
        }
        const int lesserCount = m_nodes[lesser].size;
        if (lesserCount > 1) {
            int others = 0;
            int lastLesser = 0;
            split(lesser, lesserCount - 1, others, lastLesser);
            lesser = merge(lastLesser, others);
        }
        const int pivotPosition = part.offset + lesserCount;
        m_key[pivotPosition] = pivot;
        m_element[pivotPosition] = pivotNode - 1;
        m_work += qint64(runs + 1) * m_tuning.runCost * bitWidth(part.size);
        before = Part { part.offset, lesserCount, lesser };
        after = Part { pivotPosition + 1, count - lesserCount, queue };
    }

    // The first position in the tree whose key is less than pivot (lesser) or not (!lesser), or -1.
    int find(int tree, Key pivot, bool lesser) const
    {
        int position = 0;
        if (lesser ? m_nodes[tree].least >= pivot : m_nodes[tree].greatest < pivot)
            return -1;
        // Some element under tree is wanted: go to the first one.
        for (;;) {
            const Node& node = m_nodes[tree];
            const Node& left = m_nodes[node.left];
            if (lesser ? left.least < pivot : left.greatest >= pivot) {
                tree = node.left;
            } else if ((node.key < pivot) == lesser) {
                return position + left.size;
            } else {
                position += left.size + 1;
                tree = node.right;
            }
        }
    }

    void pull(int tree)
    {
        Node& node = m_nodes[tree];
        const Node& left = m_nodes[node.left];
        const Node& right = m_nodes[node.right];
        node.size = 1 + left.size + right.size;
        node.least = std::min(node.key, std::min(left.least, right.least));
        node.greatest = std::max(node.key, std::max(left.greatest, right.greatest));
    }

    // The first count elements of tree go to front, the others to back.
    void split(int tree, int count, int& front, int& back)
    {
        if (tree == 0) {
            front = back = 0;
            return;
        }
        Node& node = m_nodes[tree];
        const int leftSize = m_nodes[node.left].size;
        if (leftSize < count) {
            split(node.right, count - leftSize - 1, node.right, back);
            front = tree;
        } else {
            split(node.left, count, front, node.left);
            back = tree;
        }
        pull(tree);
    }

    int merge(int front, int back)
    {
        if (front == 0)
            return back;
        if (back == 0)
            return front;
        if (m_nodes[front].priority > m_nodes[back].priority) {
            m_nodes[front].right = merge(m_nodes[front].right, back);
            pull(front);
            return front;
        }
        m_nodes[back].left = merge(front, m_nodes[back].left);
        pull(back);
        return back;
    }

    // The tree of a part held in the arrays, in linear time (the tree of the priorities, built left to right).
    int build(const Part& part)
    {
        m_path.clear();
        for (int position = part.offset; position < part.offset + part.size; ++position) {
            const int tree = m_element[position] + 1;
            Node& node = m_nodes[tree];
            node.left = node.right = 0;
            int below = 0;
            while (!m_path.empty() && m_nodes[m_path.back()].priority < node.priority) {
                below = m_path.back();
                m_path.pop_back();
                pull(below);
            }
            node.left = below;
            if (!m_path.empty())
                m_nodes[m_path.back()].right = tree;
            m_path.push_back(tree);
        }
        const int root = m_path.empty() ? 0 : m_path.front();
        while (!m_path.empty()) {
            pull(m_path.back());
            m_path.pop_back();
        }
        m_work += part.size;
        return root;
    }

    void flatten(Part& part)
    {
        flatten(part.root, part.offset);
        part.root = 0;
    }

    // Writes the elements of a tree into the arrays from position on, in order.
    void flatten(int tree, int position)
    {
        const int start = position;
        m_path.clear();
        while (tree != 0 || !m_path.empty()) {
            while (tree != 0) {
                m_path.push_back(tree);
                tree = m_nodes[tree].left;
            }
            tree = m_path.back();
            m_path.pop_back();
            m_key[position] = m_nodes[tree].key;
            m_element[position] = tree - 1;
            ++position;
            tree = m_nodes[tree].right;
        }
        m_work += position - start;
    }

    const PictureSort::Tuning m_tuning;
    std::vector<Node> m_nodes;
    std::vector<Key> m_key; // by position, for the parts held in the arrays
    std::vector<int> m_element; // the element at each position
    std::vector<int> m_path;
    int m_runs = 0;
    const std::function<bool()>& m_ended;
    qint64 m_work = 0;
};

// Ranks of the values at indexes by less: equal values (neither less than the other) share a rank; other values
// have NoKey.
template <typename T, typename Less> QList<Key> rank(const QList<T>& values, const QList<int>& indexes, Less less)
{
    QList<Key> ranks(values.size(), noKey);
    QList<int> sorted = indexes;
    const auto lessAt = [&](int a, int b) { return less(values.at(a), values.at(b)); };
    // A stable sort stays within the list even where less is not a strict weak order (QDateTime's need not be
    // across a change of a zone's offset); the ranks are then only as good as less.
    if (!std::is_sorted(sorted.begin(), sorted.end(), lessAt))
        std::stable_sort(sorted.begin(), sorted.end(), lessAt);
    Key next = 0;
    for (qsizetype k = 0; k < sorted.size(); ++k) {
        if (k > 0 && lessAt(sorted.at(k - 1), sorted.at(k)))
            ++next;
        ranks[sorted.at(k)] = next;
    }
    return ranks;
}

} // namespace

QList<int> PictureSort::order(const QList<Key>& keys, const std::function<bool()>& ended)
{
    return order(keys, ended, Tuning());
}

QList<int> PictureSort::order(const QList<Key>& keys, const std::function<bool()>& ended, const Tuning& tuning)
{
    return QuickSortOrder(keys, ended, tuning).run();
}

QList<PictureSort::Key> PictureSort::dateKeys(const QList<QDateTime>& dates)
{
    // QDateTime compares two dates of one kind (the same time spec and daylight-saving status) by their
    // wall-clock times, and others by their instants. Wall-clock times are cheap to read; an instant of a local
    // time costs a time-zone conversion.
    QList<Key> wallClock(dates.size(), NoKey);
    QList<int> dated;
    bool allValid = true;
    bool oneKind = true;
    const QDateTime* firstDated = nullptr;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        const QDateTime& date = dates.at(i);
        if (date.isNull())
            continue;
        dated << int(i);
        if (!date.isValid()) {
            allValid = false;
            continue;
        }
        wallClock[i] = date.date().toJulianDay() * msecsPerDay + date.time().msecsSinceStartOfDay();
        if (!firstDated)
            firstDated = &date;
        oneKind = oneKind && (date.timeSpec() == Qt::LocalTime || date.timeSpec() == Qt::UTC)
            && date.timeSpec() == firstDated->timeSpec() && date.isDaylightTime() == firstDated->isDaylightTime();
    }
    if (allValid && oneKind)
        return wallClock;
    if (allValid) {
        // Instants order every two dates as QDateTime does when, within each kind, wall-clock time and instant are
        // the same distance apart; they can differ only across a change of a zone's offset, or between dates at
        // fixed offsets from UTC.
        QList<Key> instants(dates.size(), NoKey);
        QHash<QPair<int, bool>, Key> offsets;
        bool sameOffsets = true;
        for (int i : std::as_const(dated)) {
            const QDateTime& date = dates.at(i);
            instants[i] = date.toMSecsSinceEpoch();
            const QPair<int, bool> kind(int(date.timeSpec()), date.isDaylightTime());
            const Key offset = wallClock.at(i) - instants.at(i);
            const auto known = offsets.constFind(kind);
            if (known == offsets.cend())
                offsets.insert(kind, offset);
            else
                sameOffsets = sameOffsets && *known == offset;
        }
        if (sameOffsets)
            return instants;
    }
    return rank(dates, dated, [](const QDateTime& a, const QDateTime& b) { return a < b; });
}

QList<PictureSort::Key> PictureSort::nameKeys(const QStringList& names)
{
    QList<int> all(names.size());
    std::iota(all.begin(), all.end(), 0);
    return rank(names, all, [](const QString& a, const QString& b) { return a < b; });
}
