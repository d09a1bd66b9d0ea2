#include "browser/jpegsegments.h"

#include <cstring>

JpegSegments::JpegSegments(const QByteArray& jpeg)
    : m_data(reinterpret_cast<const uchar*>(jpeg.constData()))
    , m_size(jpeg.size())
{
    m_done = m_size < 4 || m_data[0] != 0xFF || m_data[1] != 0xD8;
}

bool JpegSegments::next(Segment* segment)
{
    if (m_done)
        return false;
    // The next marker: a 0xFF, any fill bytes of 0xFF, then its code. A zero after them is a stuffed byte (in a
    // scan) or a stray one; in a scan a restart marker stands between its intervals.
    qsizetype at = m_at;
    qsizetype start = -1;
    while (start < 0) {
        const void* found = at < m_size ? std::memchr(m_data + at, 0xFF, size_t(m_size - at)) : nullptr;
        if (!found) {
            m_done = true;
            return false;
        }
        const qsizetype first = static_cast<const uchar*>(found) - m_data;
        at = first;
        while (at < m_size && m_data[at] == 0xFF)
            ++at;
        if (at >= m_size) {
            m_done = true;
            return false;
        }
        const uchar code = m_data[at];
        if (code == 0x00 || (m_inScan && code >= 0xD0 && code <= 0xD7))
            ++at;
        else
            start = first;
    }
    const uchar marker = m_data[at++];
    m_inScan = false;
    Segment found;
    found.offset = start;
    found.marker = marker;
    found.body = at;
    found.end = at;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
        m_done = marker == 0xD9;
    } else {
        if (at + 2 > m_size) {
            m_done = true;
            return false;
        }
        const qsizetype length = (qsizetype(m_data[at]) << 8) | m_data[at + 1];
        if (length < 2 || at + length > m_size) {
            m_done = true;
            return false;
        }
        found.body = at + 2;
        found.end = at + length;
        m_inScan = marker == 0xDA;
    }
    m_at = found.end;
    *segment = found;
    return true;
}
