/*
 * Hands out the picture name filters from one static list made on first use; each filter object
 * keeps its own copy, taken when it is built.
 */
#include "browser/picturefilefilter.h"

PictureFileFilter::PictureFileFilter()
    : m_nameFilters(pictureNameFilters())
{
}

PictureFileFilter::~PictureFileFilter() = default;

QStringList PictureFileFilter::nameFilters() const
{
    return m_nameFilters;
}

const QStringList& PictureFileFilter::pictureNameFilters()
{
    // A function-local static: made once, on the first call, and that first call is safe from any
    // thread.
    static const QStringList filters { QStringLiteral("*.jpg"), QStringLiteral("*.png"), QStringLiteral("*.bmp"),
        QStringLiteral("*.jpeg"), QStringLiteral("*.JPG"), QStringLiteral("*.JPEG") };
    return filters;
}
