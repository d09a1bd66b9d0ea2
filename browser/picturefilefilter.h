#ifndef PICTUREFILEFILTER_H
#define PICTUREFILEFILTER_H

#include <QStringList>

// The picture name filters: a file is a picture exactly when its name matches one of them.
class PictureFileFilter
{
public:
    PictureFileFilter();
    ~PictureFileFilter();

    // "*.jpg", "*.png", "*.bmp", "*.jpeg", "*.JPG", "*.JPEG", in this order, for QDir listings.
    QStringList nameFilters() const;

    // The same six filters without an object; every listing of pictures uses this one list.
    static const QStringList& pictureNameFilters();

private:
    QStringList m_nameFilters;
};

#endif
