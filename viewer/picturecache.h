#ifndef PICTURECACHE_H
#define PICTURECACHE_H

#include <QFileInfo>
#include <QImage>
#include <QSize>
#include <QStringList>

#include "fileops/fileidentity.h"
#include "viewer/imageloader.h"

// The loader's previous, current and next picture with their files, each fitted to one screen. A request runs in
// two halves: show() settles the picture to show, readAhead() then reads the neighbours it left to read, so that
// the picture can be shown before they are read. Not thread-safe: the loader thread alone uses it.
class PictureCache
{
public:
    struct Slot
    {
        QFileInfo file; // empty when the slot holds no picture
        QImage picture;
        // The file's identity when the picture was read; a picture about to be shown is read again when it
        // changed, and the save of its turns is asked for with it.
        FileIdentity identity;
        bool turned = false; // the picture was turned since it was read
        bool stale = false; // read again before it shows
    };

    // What a request still has to read after its picture was shown.
    struct Step
    {
        QImage picture;
        bool post = false;
        bool readNext = false;
        bool readPrevious = false;
    };

    // screenSize in device pixels; pictures read are marked with pixelRatio so that they show sharp.
    void setFitting(const QSize& screenSize, bool showScaled, qreal pixelRatio);
    QSize screenSize() const { return m_screenSize; }
    bool showScaled() const { return m_showScaled; }
    qreal pixelRatio() const { return m_pixelRatio; }

    // The commands that show a picture (all but None and the rotations).
    Step show(const ImageLoader::Request& request);
    void readAhead(const ImageLoader::Request& request, const Step& step);
    // Turns the current picture by a rotation code and returns it as turned, not fitted again.
    QImage rotate(int rotationCode);
    // Reads each slot again from its own file at the present fitting.
    void refit();
    // The turns of the current picture will not be saved: when it shows again it is read from its file.
    void dropTurnedPicture();
    // The same for the slots whose turned pictures are of the files at these absolute paths.
    void dropTurnedPictures(const QStringList& paths);

    const Slot& previous() const { return m_previous; }
    const Slot& current() const { return m_current; }
    const Slot& next() const { return m_next; }

    // Whether a slot's file is the request's file (same absolute path); an empty file matches nothing.
    static bool sameFile(const QFileInfo& slotFile, const QFileInfo& requestFile);

private:
    void load(Slot& slot, const QFileInfo& file) const;
    // Reads the slot again when its file changed since it was read.
    void refresh(Slot& slot) const;
    Step loadAll(const ImageLoader::Request& request);

    Slot m_previous;
    Slot m_current;
    Slot m_next;
    QSize m_screenSize;
    bool m_showScaled = true;
    qreal m_pixelRatio = 1.0;
};

#endif
