#ifndef JPEGSEGMENTS_H
#define JPEGSEGMENTS_H

#include <QByteArray>

// The segments of a JPEG file one after the other, as libjpeg reads them: from the start of image on, each marker
// with the segment it starts, the entropy-coded data of a scan passed over (its stuffed bytes and restart markers
// too), and any bytes that stand between two segments where a marker belongs passed over as libjpeg does, which
// warns of them and reads on. The walk reads the bytes in place: they must outlive it. Plain class; any thread.
class JpegSegments
{
public:
    struct Segment
    {
        qsizetype offset = 0; // of its marker's first 0xFF, fill bytes included
        qsizetype body = 0; // after its marker and length: the first byte of what it holds
        qsizetype end = 0; // after its last byte; for a scan, after its header
        uchar marker = 0;

        qsizetype length() const { return end - offset; }
        qsizetype bodyLength() const { return end - body; }
        // A marker without a length: the start and end of image, restart markers, TEM.
        bool standsAlone() const { return end == body; }
    };

    // Walks jpeg when it starts with a start of image; otherwise there is no segment to walk.
    explicit JpegSegments(const QByteArray& jpeg);

    // The next segment, the first after the start of image on the first call. False when there is none: after
    // the end of image, or where the data ends before the next segment does (cut, or a length that runs past
    // it); segment is then left as it was.
    bool next(Segment* segment);

private:
    const uchar* m_data;
    qsizetype m_size;
    qsizetype m_at = 2;
    bool m_inScan = false;
    bool m_done = false;
};

#endif
